#pragma once

#include <QString>

#include <functional>

// The web links that are shared: a web-app base, "/#" and a route of the app, so that the web app opens the
// same page.
class DeepLinkUtils {
public:
    // The base links start with: the stored share base, else the stored web-app base, else the built-in
    // production or staging web-app base.
    static QString currentBaseUrl();

    static QString generateEpisodeLink(const QString &id);
    static QString generateVideoLink(const QString &id);
    static QString generatePodcastLink(const QString &id);
    static QString generateAlbumLink(const QString &id);
    static QString generateLivestreamLink(const QString &id);
    static QString generateTodayUpdateLink();

    // The form the share-link service takes: "<share base>/open.html?r=<route, URI-component encoded>", for
    // links on the stored share base; any other link unchanged.
    static QString toGreenLinkSafeLink(const QString &link);
    // True when the URL's host is the host of currentBaseUrl().
    static bool isOwnShareLink(const QString &url);

    // Whether the app runs in a browser: never here; replaceable so that callers can be tested both ways.
    static std::function<bool()> &isWebRuntime();
    // Always false: links always go through the share-link service.
    static bool bypassesGreenLink();

private:
    // The stored base of a key, trimmed, without trailing "/"; a staging base counts as empty while production
    // content links are in use.
    static QString _cachedContentBase(const QString &key);
};
