/*
 * Opens an episode in the place its type calls for: the audio player, the video route, the web
 * page, the image preview or the system browser. navigateToEpisode holds the switch, and
 * navigateToEpisodeList uses opensOwnPage to decide between that switch and starting a playback
 * queue, so the two groupings of types have to stay in step. Addresses come from one order of
 * preference, which the article, image and browser branches share. Pages and launches are started
 * without waiting for them.
 */
#include "utils/episode_navigation_utils.h"

#include "bean/audio_bean.h"
#include "navigate/navigate_utils.h"
#include "route/app_router.h"
#include "route/router.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/playback_engine.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/optional_text.h"
#include "utils/url_launcher_utils.h"

#include <QVariant>

namespace {

std::optional<QString> resolved(const std::optional<QString> &fullUrl) {
    return CdnBaseUrlResolver::instance().resolve(fullUrl);
}

// The episode's own address: its full address on the current CDN base, else its url, else its external one.
std::optional<QString> episodeAddress(const AudioBean &episode) {
    // The order goes by presence: a url that is set but empty is still returned and the external
    // address is not tried, so callers must handle an empty result.
    if (std::optional<QString> address = resolved(episode.fullUrl))
        return address;
    if (episode.url)
        return episode.url;
    return episode.externalUrl;
}

bool isImageAttachment(const AttachmentsBean &attachment) {
    // The type alone is enough; otherwise the ending of the full address decides.
    if (attachment.resourceType == 5)
        return true;
    const QString fullUrl = attachment.fullUrl.value_or(QString());
    for (const char *suffix : {".jpg", ".jpeg", ".png", ".webp", ".gif"}) {
        // The match is case-sensitive and needs the address to end in the suffix: "a.jpg" counts,
        // "a.JPG" and "a.jpg?w=200" do not.
        if (fullUrl.endsWith(QLatin1String(suffix), Qt::CaseSensitive))
            return true;
    }
    return false;
}
} // namespace

QString EpisodeNavigationUtils::imageAddress(const AudioBean &episode) {
    for (const AttachmentsBean &attachment : episode.attachments) {
        if (!isImageAttachment(attachment))
            continue;
        // An image attachment without a usable address is passed over, so a later one can still
        // supply the picture.
        const QString candidate = resolved(attachment.fullUrl).value_or(attachment.url.value_or(QString()));
        if (!candidate.isEmpty())
            return candidate;
    }
    // May be empty when the episode has no address either; the preview is then opened with an
    // empty text.
    return episodeAddress(episode).value_or(QString());
}

bool EpisodeNavigationUtils::opensOwnPage(const AudioBean &episode) {
    // Must agree with the switch in navigateToEpisode: a type that returns true here is opened
    // alone from a list, while the others start the whole list as a queue. With no default case,
    // compilers can warn when a new type is not handled.
    switch (episode.episodeType) {
    case EpisodeTypeEnum::video:
    case EpisodeTypeEnum::article:
    case EpisodeTypeEnum::image:
    case EpisodeTypeEnum::other:
        return true;
    case EpisodeTypeEnum::audio:
    case EpisodeTypeEnum::unknown:
        break;
    }
    return false;
}

void EpisodeNavigationUtils::navigateToEpisode(QWidget *context, const AudioBean &episode) {
    // An episode without an id is treated as the end of the list, hence the "no more episodes"
    // toast instead of an error.
    if (!episode.id || episode.id->isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("没有更多节目"));
        return;
    }
    debugPrint(QStringLiteral("=== EpisodeNavigationUtils.navigateToEpisode ==="));
    debugPrint(QStringLiteral("Episode Name: ") + orNull(episode.name));
    debugPrint(QStringLiteral("Episode ID: ") + *episode.id);
    debugPrint(QStringLiteral("Episode Type: ") + toString(episode.episodeType));
    debugPrint(QStringLiteral("Episode Type Value: ") + QString::number(int(episode.episodeType)));
    debugPrint(QStringLiteral("Full URL: ") + orNull(episode.fullUrl));
    debugPrint(QStringLiteral("URL: ") + orNull(episode.url));
    debugPrint(QStringLiteral("External URL: ") + orNull(episode.externalUrl));
    debugPrint(QStringLiteral("=================================="));

    switch (episode.episodeType) {
    case EpisodeTypeEnum::unknown:
    case EpisodeTypeEnum::audio:
        AppUtils::instance().jumpAndPlayAudio(episode);
        return;
    case EpisodeTypeEnum::video: {
        // Not awaited: the video page may open while the audio is still stopping.
        if (PlaybackEngine *engine = AppUtils::instance().playerService)
            startDetached(engine->stop());
        // The router around the calling widget is preferred; a null context, or a widget without a
        // router, falls back to the app's own.
        Router *router = context ? Router::of(context) : nullptr;
        if (!router)
            router = AppRouter::router();
        if (!router) {
            debugPrint(QStringLiteral("EpisodeNavigationUtils: no router to open the video page"));
            return;
        }
        // The episode travels by value inside the QVariant, so the page does not depend on the
        // caller's object staying alive.
        startDetached(router->push(QStringLiteral("/play/video"), QVariant::fromValue(episode)));
        return;
    }
    case EpisodeTypeEnum::article: {
        debugPrint(QStringLiteral(">>> Navigating to WebPage for article"));
        // A missing address does not stop the page from opening; it is passed on as an empty
        // string.
        const QString address = episodeAddress(episode).value_or(QString());
        debugPrint(QStringLiteral(">>> WebPage URL: ") + address);
        startDetached(NavigatorProxy::instance().pushNamed(
            QStringLiteral("/web"),
            QVariantMap{{QStringLiteral("webTitle"), episode.name.value_or(QStringLiteral("文章"))},
                        {QStringLiteral("webUrl"), address}}));
        return;
    }
    case EpisodeTypeEnum::other:
        startDetached(_openInExternalBrowser(episode));
        return;
    case EpisodeTypeEnum::image: {
        debugPrint(QStringLiteral("EpisodeNavigationUtils: Navigating to ImagePreviewPage"));
        const QString address = imageAddress(episode);
        startDetached(NavigatorProxy::instance().pushNamed(
            QStringLiteral("/images/preview"),
            QVariantMap{{QStringLiteral("text"), address}, {QStringLiteral("id"), episode.id.value_or(QString())}}));
        return;
    }
    }
}

// Takes the episode by value because the coroutine can resume after the caller's reference has
// gone.
QCoro::Task<> EpisodeNavigationUtils::_openInExternalBrowser(AudioBean episode) {
    const std::optional<QString> address = episodeAddress(episode);
    // Covers both no address and a present but empty one, which episodeAddress can return.
    if (!address || address->isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("没有可用的链接"));
        co_return;
    }
    if (!co_await UrlLauncherUtils::tryLaunchUrl(*address))
        AppUtils::instance().showToast(QStringLiteral("无法打开链接"));
}

void EpisodeNavigationUtils::navigateToEpisodeList(QWidget *context, const QList<AudioBean> &episodes,
                                                   qsizetype index) {
    if (episodes.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("没有更多节目"));
        return;
    }
    // The clamp picks the item whose type decides what happens: in a list of 3, index -1 looks at
    // the first and 9 at the last. The empty check must come first, as the upper bound would
    // otherwise be -1, below the lower one, which std::clamp does not allow.
    const AudioBean &item = episodes.at(std::clamp<qsizetype>(index, 0, episodes.size() - 1));
    // Only an item with a page of its own opens; no queue is built for it.
    if (opensOwnPage(item))
        navigateToEpisode(context, item);
    else
        AppUtils::instance().startNewPlayback(episodes, index);
}
