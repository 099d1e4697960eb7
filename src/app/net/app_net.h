#pragma once

#include <QString>

// Stand-in: the HTTP request pipeline replaces this with the full client (requests, retries,
// headers, error toasts). Only the base-URL choice that start-up needs is here.
class AppNet {
public:
    static AppNet &instance();

    QString baseUrl() const { return _baseUrl; }
    // Sets the client's base URL directly.
    void setBaseUrl(const QString &url) { _baseUrl = url; }

    // The base URL becomes the stored override when there is one, else the resolver's selected
    // API base, else the production API base.
    void applyApiBase();

private:
    AppNet();
    QString _baseUrl;
};
