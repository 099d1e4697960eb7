/*
 * Maps locations to the page widgets that show them and owns the one router built on that map. A
 * RouteState brings path parameters, query values and an optional arguments object in extra; small
 * helpers turn these into the map, record or strings a page constructor takes. The lambdas in the
 * table create a page when its builder runs, not when the table is made. initialize() has to run
 * before router() yields a router, and a second call throws until resetForTests() has cleared the
 * shared pointer.
 */
#include "route/app_router.h"

#include "bean/audio_bean.h"
#include "screen/channel/channel_page.h"
#include "screen/channel/channel_section_page.h"
#include "screen/episode/article_viewer_page.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/update_today_page.h"
#include "screen/livestream/livestream_detail_page.h"
#include "screen/livestream/livestream_list_page.h"
#include "screen/livestream/my_favorite_livestreams_page.h"
#include "screen/login/edit_pwd_page.h"
#include "screen/login/favorite_tags_page.h"
#include "screen/login/find_pwd_page.h"
#include "screen/login/finder_first_page.h"
#include "screen/login/login_page.h"
#include "screen/login/rec_sub_program_page.h"
#include "screen/login/register_page.h"
#include "screen/mine/account_deletion_page.h"
#include "screen/mine/download_manager_page.h"
#include "screen/mine/edit_email_page.h"
#include "screen/mine/edit_profile_page.h"
#include "screen/mine/feed_chat_page.h"
#include "screen/mine/feedback_history_page.h"
#include "screen/mine/my_collect_page.h"
#include "screen/mine/my_feedback_page.h"
#include "screen/mine/my_msg_page.h"
#include "screen/mine/my_service_page.h"
#include "screen/mine/my_subscription_page.h"
#include "screen/mine/question_page.h"
#include "screen/mine/recently_play_page.h"
#include "screen/mine/setting_page.h"
#include "screen/mine/share_app_page.h"
#include "screen/no_exits_page.h"
#include "screen/play/audio_playing_page.h"
#include "screen/play/video_playing_page.h"
#include "screen/program/collection_rec_page.h"
#include "screen/program/handouts_page.h"
#include "screen/program/podcast_feedback_page.h"
#include "screen/program/program_details_page.h"
#include "screen/program/rec_col_details_page.h"
#include "screen/program/zip_collection_content_page.h"
#include "screen/scan/improve_network_stability_page.h"
#include "screen/scan/qr_scanner_page.h"
#include "screen/search/search_main_page.h"
#include "screen/search/search_program_collection_page.h"
#include "screen/search/search_result_page.h"
#include "screen/search/search_type_page.h"
#include "screen/support/image_preview_page.h"
#include "screen/support/web_page.h"
#include "tavro_app.h"
#include "utils/log_utils.h"

#include <QRegularExpression>

#include <stdexcept>

namespace {
// Owned here through a plain pointer. Null doubles as the "not yet initialized" state that
// initialize() checks, so nothing else may assign it.
Router *g_router = nullptr;

// The arguments object of a route that passes it on: a map, or nothing (an empty map). Anything else is a
// programming error of the caller, and building the page fails.
QVariantMap argumentsMap(const RouteState &state) {
    // Tested first because an invalid QVariant does not have the map type either and would
    // otherwise end in the throw below, although opening a page without arguments is allowed.
    if (!state.extra.isValid())
        return {};
    // The type has to match exactly; no conversion is tried. A QVariantHash, for instance, is
    // refused even though its content looks alike.
    if (state.extra.metaType() == QMetaType::fromType<QVariantMap>())
        return state.extra.toMap();
    // The text names the location and the type that came in: a QString passed to "/web" reads "the
    // arguments of /web must be a map, not QString".
    throw std::invalid_argument(QStringLiteral("the arguments of %1 must be a map, not %2")
                                    .arg(state.location, QString::fromLatin1(state.extra.metaType().name()))
                                    .toStdString());
}

// Decides by exact type, so an invalid QVariant is no episode either. playVideo() picks an
// argument key by it, articleViewer() refuses whatever fails it.
bool isEpisodeRecord(const QVariant &value) {
    return value.metaType() == QMetaType::fromType<AudioBean>();
}

// An integer query value; 0 when it is absent or not an integer.
qint64 integerQuery(const RouteState &state, const QString &name) {
    // Static, so the pattern is compiled once. It accepts digits with an optional sign: "90" and
    // "-5" go on to the conversion, while "12.5", "1m30" and an empty text give 0.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const std::optional<QString> text = state.queryParameter(name);
    if (!text || !integer.match(*text).hasMatch())
        return 0;
    // The pattern does not limit the length, so a number can still overflow: "9223372036854775808"
    // is one above the largest qint64, leaves ok false and gives 0. A caller cannot tell such a
    // value from a real 0.
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? value : 0;
}

// An absent parameter equals no text, not even an empty one, because an empty optional never
// compares equal to a value. The autoplay defaults of episodeDeepLink() and playQuery() rest on
// this.
bool queryEquals(const RouteState &state, const QString &name, const QString &text) {
    return state.queryParameter(name) == text;
}

// Fills path and builder and leaves the third member, the function that answers with another
// location, empty. Flags such as keyedByPath are set on the returned value afterwards, which is
// why the two routes that need one are built before the table.
RouteDef route(const QString &path, PageBuilder builder) {
    return RouteDef{path, std::move(builder), {}};
}

// Arguments for the player when it is opened by "/episode/:episodeId". For example,
// "/episode/42?t=90" gives EpisodeId "42", autoplay true and timestamp 90. The id stays text and
// is not checked to be a number.
QVariantMap episodeDeepLink(const RouteState &state) {
    const QString id = state.pathParameters.value(QStringLiteral("episodeId"));
    // Autoplay is on unless the query says exactly "false"; an absent or misspelt value keeps it
    // on. playQuery() has the opposite default, so the two must not be merged.
    const bool autoplay = !queryEquals(state, QStringLiteral("autoplay"), QStringLiteral("false"));
    const qint64 timestamp = integerQuery(state, QStringLiteral("t"));
    debugPrint(QStringLiteral("=== Episode Deeplink Route ==="));
    debugPrint(QStringLiteral("Episode ID: ") + id);
    debugPrint(QStringLiteral("Autoplay: ") + (autoplay ? QStringLiteral("true") : QStringLiteral("false")));
    debugPrint(QStringLiteral("Timestamp: ") + QString::number(timestamp));
    return {{QStringLiteral("EpisodeId"), id},
            {QStringLiteral("autoplay"), autoplay},
            {QStringLiteral("timestamp"), timestamp}};
}

// Shared by the audio and video routes. Autoplay is off unless the query says exactly "true":
// "t=30" alone gives autoplay false and timestamp 30, and an empty query gives false and 0.
QVariantMap playQuery(const RouteState &state) {
    return {{QStringLiteral("autoplay"), queryEquals(state, QStringLiteral("autoplay"), QStringLiteral("true"))},
            {QStringLiteral("timestamp"), integerQuery(state, QStringLiteral("t"))}};
}

// Extends the playQuery() arguments with what was pushed along and with the id from the query.
// Each of these keys is left out when its source is absent, so the page can test for the key
// itself.
QVariantMap playVideo(const RouteState &state) {
    QVariantMap arguments = playQuery(state);
    // The key tells the page what it receives: an AudioBean goes under "episode", a value of any
    // other type under "data". Nothing is rejected here, unlike in argumentsMap().
    if (state.extra.isValid())
        arguments.insert(isEpisodeRecord(state.extra) ? QStringLiteral("episode") : QStringLiteral("data"),
                         state.extra);
    if (const auto episodeId = state.queryParameter(QStringLiteral("episodeId")))
        arguments.insert(QStringLiteral("episodeId"), *episodeId);
    return arguments;
}

// Three cases: no arguments open the viewer without an episode, an AudioBean opens it on that
// record, and anything else throws before a page is created. The type check must precede
// value<AudioBean>(), which would hand back a default record for an unrelated type.
QWidget *articleViewer(const RouteState &state) {
    if (!state.extra.isValid())
        return new ArticleViewerPage(std::nullopt);
    if (!isEpisodeRecord(state.extra))
        throw std::invalid_argument("the article viewer takes an episode record");
    return new ArticleViewerPage(state.extra.value<AudioBean>());
}

// Hands over the path parameters under the names written in the pattern: "/album/7" matched by
// "/album/:albumId" gives {"albumId": "7"}. Renaming a parameter in the table therefore changes
// the key the page receives.
QVariantMap pathParameters(const RouteState &state) {
    QVariantMap arguments;
    for (auto it = state.pathParameters.cbegin(); it != state.pathParameters.cend(); ++it)
        arguments.insert(it.key(), it.value());
    return arguments;
}
} // namespace

// The caller borrows the pointer and must not delete it. One kept across resetForTests() dangles.
Router *AppRouter::router() {
    return g_router;
}

void AppRouter::initialize() {
    // Thrown before anything is built, so the existing router and its pages stay as they are.
    if (g_router)
        throw RouterError("AppRouter.router is already set");
    // The pointer is assigned once construction has finished. If routes() or the constructor
    // throws, it stays null and initialize() can be called again.
    g_router = new Router(&TavroApp::navigatorKey(), routes(),
                          [](const RouteState &state) -> QWidget * { return new NoExitsPage(state); });
}

// Builds a fresh table on each call and creates no page. The literal routes that share a prefix
// with a parameter route depend on their position, so a new one such as "/episode/something" has
// to be inserted above "/episode/:episodeId".
QList<RouteDef> AppRouter::routes() {
    RouteDef playVideoRoute = route(QStringLiteral("/play/video"), [](const RouteState &state) -> QWidget * {
        return new VideoPlayingPage(playVideo(state));
    });
    playVideoRoute.keyedByLocation = true;
    // The home shell stays while it is on the stack: another location of "/" hands it the new query.
    RouteDef homeRoute = route(QStringLiteral("/"), [](const RouteState &state) -> QWidget * {
        return new HomeParentPage(HomeParentPage::initialTabIndexOf(state));
    });
    homeRoute.keyedByPath = true;
    // Has no builder and so no page of its own: it answers with the location "/?tab=me". The tab
    // is then chosen where the home route chooses it, in initialTabIndexOf(), rather than in a
    // second place.
    RouteDef homeMe{QStringLiteral("/home/me"), {}, [](const RouteState &) {
                        return std::optional<QString>(QStringLiteral("/?tab=me"));
                    }};
    // Order matters: the first pattern that matches the whole path wins, so the literal feedback and article
    // routes stand before the parameter routes of their prefix.
    return {
        homeRoute,
        route(QStringLiteral("/podcast/feedback"),
              [](const RouteState &state) -> QWidget * { return new PodcastFeedbackPage(argumentsMap(state)); }),
        route(QStringLiteral("/podcast/:podcastId"),
              [](const RouteState &state) -> QWidget * {
                  // The path parameter is renamed here: "/podcast/12" gives {"CategoryId": "12"}.
                  // The page is also reached through "/program/details", where the caller supplies
                  // the whole map, so the two ways in have to agree on the key.
                  return new ProgramDetailsPage(QVariantMap{
                      {QStringLiteral("CategoryId"), state.pathParameters.value(QStringLiteral("podcastId"))}});
              }),
        route(QStringLiteral("/episode/article_viewer"), articleViewer),
        route(QStringLiteral("/episode/:episodeId"),
              [](const RouteState &state) -> QWidget * { return new AudioPlayingPage(episodeDeepLink(state)); }),
        route(QStringLiteral("/album/:albumId"),
              [](const RouteState &state) -> QWidget * { return new RecColDetailsPage(pathParameters(state)); }),
        // "q" is the tag: the page lists the tag under "hotTagId"; "Filter" carries it as well.
        route(QStringLiteral("/search/result"),
              [](const RouteState &state) -> QWidget * {
                  // Without "q" both keys are still present, each with an empty string, so the
                  // page is built in that case too.
                  const QString q = state.queryParameter(QStringLiteral("q")).value_or(QString());
                  return new SearchResultPage(
                      QVariantMap{{QStringLiteral("Filter"), q}, {QStringLiteral("hotTagId"), q}});
              }),
        // Arguments pushed with the location are ignored: the page reads only the query.
        route(QStringLiteral("/play/audio"),
              [](const RouteState &state) -> QWidget * { return new AudioPlayingPage(playQuery(state)); }),
        playVideoRoute,
        route(QStringLiteral("/login/main"), [](const RouteState &) -> QWidget * { return new LoginPage; }),
        route(QStringLiteral("/login/register"), [](const RouteState &) -> QWidget * { return new RegisterPage; }),
        route(QStringLiteral("/login/findPwd"),
              [](const RouteState &state) -> QWidget * { return new FindPwdPage(argumentsMap(state)); }),
        route(QStringLiteral("/login/editPwd"), [](const RouteState &) -> QWidget * { return new EditPwdPage; }),
        route(QStringLiteral("/login/favoriteTags"),
              [](const RouteState &) -> QWidget * { return new FavoriteTagsPage; }),
        route(QStringLiteral("/login/finderFirst"),
              [](const RouteState &) -> QWidget * { return new FinderFirstPage; }),
        route(QStringLiteral("/login/recSubProgram"),
              [](const RouteState &) -> QWidget * { return new RecSubProgramPage; }),
        homeMe,
        route(QStringLiteral("/home/updateToday"), [](const RouteState &) -> QWidget * { return new UpdateTodayPage; }),
        route(QStringLiteral("/mine/subscription"),
              [](const RouteState &) -> QWidget * { return new MySubscriptionPage; }),
        route(QStringLiteral("/mine/msg"), [](const RouteState &) -> QWidget * { return new MyMsgPage; }),
        route(QStringLiteral("/mine/collect"), [](const RouteState &) -> QWidget * { return new MyCollectPage; }),
        route(QStringLiteral("/mine/recently"), [](const RouteState &) -> QWidget * { return new RecentlyPlayPage; }),
        route(QStringLiteral("/mine/downloadManager"),
              [](const RouteState &) -> QWidget * { return new DownloadManagerPage; }),
        route(QStringLiteral("/mine/setting"), [](const RouteState &) -> QWidget * { return new SettingPage; }),
        route(QStringLiteral("/mine/service"), [](const RouteState &) -> QWidget * { return new MyServicePage; }),
        route(QStringLiteral("/mine/shareApp"), [](const RouteState &) -> QWidget * { return new ShareAppPage; }),
        route(QStringLiteral("/mine/question"), [](const RouteState &) -> QWidget * { return new QuestionPage; }),
        route(QStringLiteral("/mine/feedback"), [](const RouteState &) -> QWidget * { return new MyFeedbackPage; }),
        route(QStringLiteral("/mine/feedbackHistory"),
              [](const RouteState &) -> QWidget * { return new FeedbackHistoryPage; }),
        route(QStringLiteral("/mine/editProfile"), [](const RouteState &) -> QWidget * { return new EditProfilePage; }),
        route(QStringLiteral("/mine/editEmail"), [](const RouteState &) -> QWidget * { return new EditEmailPage; }),
        route(QStringLiteral("/mine/feedChat"),
              [](const RouteState &state) -> QWidget * { return new FeedChatPage(argumentsMap(state)); }),
        route(QStringLiteral("/mine/account-deletion"),
              [](const RouteState &) -> QWidget * { return new AccountDeletionPage; }),
        route(QStringLiteral("/program/details"),
              [](const RouteState &state) -> QWidget * { return new ProgramDetailsPage(argumentsMap(state)); }),
        route(QStringLiteral("/program/collectionRec"),
              [](const RouteState &state) -> QWidget * { return new CollectionRecPage(argumentsMap(state)); }),
        route(QStringLiteral("/program/handouts"),
              [](const RouteState &state) -> QWidget * {
                  argumentsMap(state); // must be a map; not used
                  // Reached only when the arguments were a map or absent; otherwise the call above
                  // has thrown and no page exists.
                  return new HandoutsPage;
              }),
        route(QStringLiteral("/collect/recDetails"),
              [](const RouteState &state) -> QWidget * { return new RecColDetailsPage(argumentsMap(state)); }),
        route(QStringLiteral("/program/zipCollection"),
              [](const RouteState &state) -> QWidget * { return new ZipCollectionContentPage(argumentsMap(state)); }),
        route(QStringLiteral("/search/main"), [](const RouteState &) -> QWidget * { return new SearchMainPage; }),
        route(QStringLiteral("/search/type"), [](const RouteState &) -> QWidget * { return new SearchTypePage; }),
        route(
            QStringLiteral("/search/programCollection"),
            [](const RouteState &state) -> QWidget * { return new SearchProgramCollectionPage(argumentsMap(state)); }),
        route(QStringLiteral("/web"),
              [](const RouteState &state) -> QWidget * { return new WebPage(argumentsMap(state)); }),
        route(QStringLiteral("/scan/qr"), [](const RouteState &) -> QWidget * { return new QRScannerPage; }),
        route(QStringLiteral("/scan/improve_network_stability"),
              [](const RouteState &) -> QWidget * { return new ImproveNetworkStabilityPage; }),
        route(QStringLiteral("/images/preview"),
              [](const RouteState &state) -> QWidget * { return new ImagePreviewPage(argumentsMap(state)); }),
        route(QStringLiteral("/livestream/list"),
              [](const RouteState &) -> QWidget * { return new LivestreamListPage; }),
        route(QStringLiteral("/livestream/:livestreamId"),
              [](const RouteState &state) -> QWidget * {
                  // The id is passed as plain text instead of a map. "/livestream/list" stands
                  // earlier in the table, so the word "list" does not arrive here as an id.
                  return new LivestreamDetailPage(state.pathParameters.value(QStringLiteral("livestreamId")));
              }),
        route(QStringLiteral("/my-favorite-livestreams"),
              [](const RouteState &) -> QWidget * { return new MyFavoriteLivestreamsPage; }),
        route(QStringLiteral("/channel/:channelId/section/:categoryId"),
              [](const RouteState &state) -> QWidget * {
                  // Both ids come from the path and go in as text, channel first:
                  // "/channel/3/section/8" passes "3" and then "8". Since both have the same type,
                  // swapping them would compile unnoticed.
                  return new ChannelSectionPage(state.pathParameters.value(QStringLiteral("channelId")),
                                                state.pathParameters.value(QStringLiteral("categoryId")));
              }),
        route(QStringLiteral("/channel/:channelId"),
              [](const RouteState &state) -> QWidget * {
                  // The name comes from a map when there is one; any other arguments object carries none.
                  const QVariantMap map = state.extra.metaType() == QMetaType::fromType<QVariantMap>()
                                              ? state.extra.toMap()
                                              : QVariantMap();
                  // A missing name, or no map at all, gives an empty string instead of an
                  // exception. The location alone is thus enough to open a channel, and the name
                  // is an optional extra from callers that already know it.
                  return new ChannelPage(state.pathParameters.value(QStringLiteral("channelId")),
                                         map.value(QStringLiteral("name")).toString());
              }),
    };
}

// Deleting null is harmless, so this may run before initialize() or twice in a row. Clearing the
// pointer is what lets initialize() pass its check again.
void AppRouter::resetForTests() {
    delete g_router;
    g_router = nullptr;
}
