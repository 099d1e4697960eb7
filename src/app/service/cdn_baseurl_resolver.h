#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Stand-in: the CDN base-URL resolver replaces this. It knows no candidate configuration, so
// it selects no API base, and its refresh reports that nothing was fetched.
class CdnBaseUrlResolver {
public:
    static CdnBaseUrlResolver &instance();

    QCoro::Task<> bootstrapFromCache();
    QCoro::Task<> refresh();
    QCoro::Task<> refreshIfNoConfig();
    bool hasConfig() const { return false; }
    std::optional<QString> selectedApiBase() const { return std::nullopt; }
    bool isApiCandidate(const QString &) const { return false; }
    void reportApiSuccess(const QString &) {}
    void reportApiFailure(const QString &) {}

private:
    CdnBaseUrlResolver() = default;
};
