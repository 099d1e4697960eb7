/*
 * Turns ids into in-app paths and opens them on the router nearest to the given widget. The open
 * functions build a path and hand it to one shared push, which picks the router and does not wait
 * for the page. Opening a channel item chooses the path by the item's type; an episode is first
 * fetched, and an album category opened outside a channel goes through the app's navigator
 * instead. No state is kept between calls.
 */
#include "utils/channel_navigation_utils.h"

#include "bean/channel_bean.h"
#include "navigate/navigate_utils.h"
#include "repository/channel_repository.h"
#include "route/app_router.h"
#include "route/router.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>

namespace {
// The router of the context's page stack; the app's router when the context has none.
Router *routerOf(QWidget *context) {
    // A null context is allowed and goes straight to the app's router.
    if (Router *router = context ? Router::of(context) : nullptr)
        return router;
    return AppRouter::router();
}

void push(QWidget *context, const QString &location, const QVariant &arguments = {}) {
    Router *router = routerOf(context);
    // Without any router the request is dropped with a debug line; the caller is not told.
    if (!router) {
        debugPrint(QStringLiteral("ChannelNavigationUtils: no router for ") + location);
        return;
    }
    startDetached(router->push(location, arguments));
}
} // namespace

// Encoding the slash keeps an id within one path segment: "a/b" becomes "a%2Fb" and cannot be read
// as two. The result is pure ASCII, so the Latin-1 conversion loses nothing.
QString ChannelNavigationUtils::encodeComponent(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

QString ChannelNavigationUtils::sectionPath(const QString &channelId, const QString &categoryId) {
    return QStringLiteral("/channel/") + encodeComponent(channelId) + QStringLiteral("/section/") +
           encodeComponent(categoryId);
}

QString ChannelNavigationUtils::channelPath(const QString &channelId) {
    return QStringLiteral("/channel/") + encodeComponent(channelId);
}

QString ChannelNavigationUtils::livestreamPath(const QString &livestreamId) {
    return QStringLiteral("/livestream/") + encodeComponent(livestreamId);
}

void ChannelNavigationUtils::openLivestream(QWidget *context, const QString &livestreamId) {
    push(context, livestreamPath(livestreamId));
}

void ChannelNavigationUtils::openSection(QWidget *context, const QString &channelId, const QString &categoryId) {
    push(context, sectionPath(channelId, categoryId));
}

void ChannelNavigationUtils::openChannelList(QWidget *context, const QString &channelId, const QString &channelName) {
    // The name travels as an argument beside the path, so it needs no encoding.
    push(context, channelPath(channelId), QVariantMap{{QStringLiteral("name"), channelName}});
}

// The item and the channel id are taken by value because the coroutine may outlive the caller's
// own objects while it waits for the episode.
QCoro::Task<> ChannelNavigationUtils::navigateToItem(QWidget *context, ChannelItemBean item, QString channelId) {
    switch (item.type) {
    case ChannelItemType::podcast:
        push(context, QStringLiteral("/podcast/") + encodeComponent(item.itemId));
        co_return;
    case ChannelItemType::episode: {
        // Must be created before the wait: the raw pointer cannot show that the widget was deleted
        // meanwhile, whereas the QPointer turns null.
        QPointer<QWidget> mounted(context);
        const std::optional<AudioBean> episode = co_await ChannelRepository().getEpisodeById(item.itemId);
        // Comes before the check on the page, so the toast appears even if that page has closed.
        if (!episode) {
            AppUtils::instance().showToast(QStringLiteral("内容暂不可用"));
            co_return;
        }
        // The page that asked may be gone by the time the episode arrives.
        if (context && !mounted)
            co_return;
        // The guard is null here only when no context was given to begin with.
        EpisodeNavigationUtils::navigateToEpisode(mounted, *episode);
        co_return;
    }
    case ChannelItemType::album:
        push(context, QStringLiteral("/album/") + encodeComponent(item.itemId));
        co_return;
    case ChannelItemType::albumCategory:
        // A section path needs both ids. With no channel id, the item's own id and title are
        // passed to the collection page instead.
        if (!channelId.isEmpty()) {
            openSection(context, channelId, item.itemId);
        } else {
            NavigateUtils::getInstance(context);
            startDetached(NavigatorProxy::instance().pushNamed(
                QStringLiteral("/program/collectionRec"),
                QVariantMap{{QStringLiteral("podcastId"), item.itemId}, {QStringLiteral("podcastName"), item.title}}));
        }
        co_return;
    case ChannelItemType::livestream:
        push(context, livestreamPath(item.itemId));
        co_return;
    }
}
