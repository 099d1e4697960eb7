/*
 * Builds the links under which content is shared, and recognises and rewrites such links. The link
 * builders append a fragment route to one base address, chosen anew on each call from the stored
 * preferences, with a built-in address as the last resort. A change in those preferences therefore
 * shows in the next link.
 */
#include "deep_link_utils.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "repository/setting_repository.h"

#include <QUrl>

// Returns a reference, so assigning to it replaces the check for the whole process. An empty
// function must not be assigned, as calling it would throw.
std::function<bool()> &DeepLinkUtils::isWebRuntime() {
    static std::function<bool()> check = [] { return false; };
    return check;
}

QString DeepLinkUtils::_cachedContentBase(const QString &key) {
    QString base = UserData::instance().getStringValue(key).trimmed();
    // Paths are appended with their own leading slash, so trailing ones would double it.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // An empty result tells callers to try the next source, so a stored staging address cannot
    // leak into links that should use production.
    if (SettingRepository::usesProductionContentUrls() && SettingRepository::isStagingUrl(base))
        return {};
    return base;
}

QString DeepLinkUtils::currentBaseUrl() {
    isWebRuntime()(); // consulted, as a browser build would; it changes nothing here
    const QString share = _cachedContentBase(PrefKeys::shareBaseUrl);
    if (!share.isEmpty())
        return share;
    const QString webApp = _cachedContentBase(PrefKeys::webAppUrl);
    if (!webApp.isEmpty())
        return webApp;
    return QString::fromUtf8(SettingRepository::usesProductionContentUrls() ? BuildSettings::kWebAppBase
                                                                            : BuildSettings::kStagingWebAppBase);
}

QString DeepLinkUtils::generateEpisodeLink(const QString &id) {
    return currentBaseUrl() + QStringLiteral("/#/episode/") + id;
}

QString DeepLinkUtils::generateVideoLink(const QString &id) {
    // Form encoding of the query value: unreserved characters stay, a space becomes "+".
    QByteArray value = QUrl::toPercentEncoding(id, QByteArrayLiteral(" "));
    // The space was spared above so that it alone becomes "+"; a real plus is already "%2B" by
    // now. "a b+c" ends as "a+b%2Bc".
    value.replace(' ', '+');
    return currentBaseUrl() + QStringLiteral("/#/play/video?episodeId=") + QString::fromLatin1(value);
}

QString DeepLinkUtils::generatePodcastLink(const QString &id) {
    return currentBaseUrl() + QStringLiteral("/#/podcast/") + id;
}

QString DeepLinkUtils::generateAlbumLink(const QString &id) {
    return currentBaseUrl() + QStringLiteral("/#/album/") + id;
}

QString DeepLinkUtils::generateLivestreamLink(const QString &id) {
    return currentBaseUrl() + QStringLiteral("/#/livestream/") + id;
}

QString DeepLinkUtils::generateTodayUpdateLink() {
    return currentBaseUrl() + QStringLiteral("/#/home/updateToday");
}

QString DeepLinkUtils::toGreenLinkSafeLink(const QString &link) {
    // Only the stored share address counts here, not the fallbacks of currentBaseUrl, so without
    // it the link comes back unchanged.
    const QString shareBase = _cachedContentBase(PrefKeys::shareBaseUrl);
    if (shareBase.isEmpty())
        return link;
    const QString prefix = shareBase + QStringLiteral("/#/");
    if (!link.startsWith(prefix))
        return link;
    // Skips "/#" but keeps the slash after it: "/#/episode/7" behind the base gives "/episode/7",
    // which is then encoded as "%2Fepisode%2F7".
    const QString route = link.mid(shareBase.size() + 2);
    // Only the unreserved characters survive; "!", "'", "(", ")" and "*" are encoded too.
    const QByteArray encoded = QUrl::toPercentEncoding(route);
    return shareBase + QStringLiteral("/open.html?r=") + QString::fromLatin1(encoded);
}

bool DeepLinkUtils::isOwnShareLink(const QString &url) {
    const QString host = QUrl(url).host();
    // Compares hosts only, so scheme, port and path play no part; a text without a host is never a
    // match.
    return !host.isEmpty() && host == QUrl(currentBaseUrl()).host();
}

bool DeepLinkUtils::bypassesGreenLink() {
    isWebRuntime()();
    return false;
}
