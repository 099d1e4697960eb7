/*
 * Opens locations in a real, shown root view and checks which page appears, with which arguments,
 * and what remains on the page stack. The App helper starts the user data and the view; a test
 * then navigates through the router or through the NavigatorProxy and NavigateUtils facade, and
 * reads the result back from the stack. A page is identified by its object name and its arguments
 * are flattened to one line of text, so the table of locations can hold plain strings. The router,
 * the facade and the screen metrics are reached through static calls, so tests that need them
 * create a TestEnv first and the view after it.
 */
#include "route_locations.h"
#include "test_env.h"

#include "bean/audio_bean.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/channel/channel_page.h"
#include "screen/channel/channel_section_page.h"
#include "screen/home/home_parent_page.h"
#include "screen/livestream/livestream_detail_page.h"
#include "screen/no_exits_page.h"
#include "screen/play/audio_playing_page.h"
#include "screen/play/video_playing_page.h"
#include "screen/program/program_details_page.h"
#include "screen/program/rec_col_details_page.h"
#include "screen/search/search_program_collection_page.h"
#include "screen/search/search_result_page.h"
#include "tavro_app.h"
#include "utils/screen_metrics.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// Declared ahead because describeValue and describe call each other when a map holds another map.
QString describe(const QVariantMap &arguments);

// Strings come out in quotes and numbers do not, so an id passed as "42" cannot be mistaken for
// the integer 42 in an expected text.
QString describeValue(const QVariant &value) {
    switch (value.metaType().id()) {
    // An invalid QVariant, such as a key stored without a value, reads as null.
    case QMetaType::UnknownType:
        return QStringLiteral("null");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::QVariantMap:
        return describe(value.toMap());
    default:
        // Covers the integers among others: the tab index 4 becomes 4 without quotes.
        if (value.canConvert<QString>())
            return value.toString();
        // A record has no text form, so its type name stands for it; the row with an episode
        // expects "episode: AudioBean". The fields of the record are therefore not compared.
        return QString::fromLatin1(value.metaType().name());
    }
}

// The arguments a page was built with as one line of text: "{key: value, …}" in key order, records by their type.
QString describe(const QVariantMap &arguments) {
    QStringList parts;
    // QVariantMap iterates in ascending key order and compares case-sensitively, so capitals come
    // first: "EpisodeId" stands before "autoplay" and "timestamp" in the expected texts, whatever
    // order the route filled the map in.
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + describeValue(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// The root view shown, with its router and page stack.
struct App {
    // The user data is awaited before the view is built, so the view starts with it loaded.
    // Waiting for the exposed window means that a test begins with the first page in place.
    App() {
        awaitTask(UserData::getInstance());
        view = std::make_unique<TavroApp>();
        view->resize(800, 600);
        view->show();
        // qFatal ends the whole run, because a QVERIFY here would leave just the constructor and
        // the test would go on with a window that never showed.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
    }
    PageStack &stack() const { return *view->navigator(); }
    Router &router() const { return *AppRouter::router(); }
    QWidget *page() const { return stack().currentPage(); }
    // The object name is what the tables compare, so a page must set it to the expected text. With
    // no current page the name is empty and matches no row.
    QString pageName() const { return page() ? page()->objectName() : QString(); }
    // Tries the page types in turn and describes the arguments of the one that fits. A page type
    // not listed here gives "-", so a row that expects "-" checks the page name but not the
    // arguments. Adding a type to this chain means giving real argument texts to the rows that
    // open it.
    QString arguments() const {
        if (auto *audio = qobject_cast<AudioPlayingPage *>(page()))
            return describe(audio->arg());
        if (auto *podcast = qobject_cast<ProgramDetailsPage *>(page()))
            return describe(podcast->arguments());
        if (auto *tag = qobject_cast<SearchResultPage *>(page()))
            return describe(tag->arguments());
        if (auto *search = qobject_cast<SearchProgramCollectionPage *>(page()))
            return describe(search->arguments());
        if (auto *album = qobject_cast<RecColDetailsPage *>(page()))
            return describe(album->arguments());
        if (auto *video = qobject_cast<VideoPlayingPage *>(page()))
            return describe(video->arg());
        // This page offers separate getters, so a map is put together from them to get the same
        // text form as the others.
        if (auto *channel = qobject_cast<ChannelPage *>(page()))
            return describe(
                {{QStringLiteral("channelId"), channel->channelId()}, {QStringLiteral("name"), channel->name()}});
        if (auto *section = qobject_cast<ChannelSectionPage *>(page()))
            return describe({{QStringLiteral("channelId"), section->channelId()},
                             {QStringLiteral("categoryId"), section->categoryId()}});
        if (auto *livestream = qobject_cast<LivestreamDetailPage *>(page()))
            return describe({{QStringLiteral("livestreamId"), livestream->livestreamId()}});
        if (auto *home = qobject_cast<HomeParentPage *>(page())) {
            // An unset tab gives "{}" and tab 4 gives "{initialTab: 4}", which keeps "no tab asked
            // for" apart from a tab with index 0.
            const std::optional<int> tab = home->initialTabIndex();
            return describe(tab ? QVariantMap{{QStringLiteral("initialTab"), *tab}} : QVariantMap());
        }
        return QStringLiteral("-");
    }
    // Owns the root view, so the view goes when the App of a test leaves its scope. Tests declare
    // the TestEnv before the App, so the view is destroyed while the environment still exists.
    std::unique_ptr<TavroApp> view;
};

// The kinds of extra argument a table row can send along with its location; extraOf turns them
// into values.
enum class Extra { none, map, episode, text };

// Builds the value in the test body, so a row stores just the kind. For none it is an invalid
// QVariant, the same as navigating without an argument.
QVariant extraOf(Extra kind) {
    switch (kind) {
    case Extra::none:
        return {};
    // The key "name" is the one the channel page shows in its arguments, while other routes hand
    // on the map whole; one sample thus serves both.
    case Extra::map:
        return QVariantMap{{QStringLiteral("name"), QStringLiteral("频道")},
                           {QStringLiteral("data"), QStringLiteral("c1")}};
    case Extra::episode: {
        AudioBean episode;
        return QVariant::fromValue(episode);
    }
    // A value of the wrong type, used to see how a route that looks for a map treats it.
    case Extra::text:
        return QStringLiteral("not a map");
    }
    // The cases above cover the enumerators; this return is for a value outside them, so that no
    // path ends without a result.
    return {};
}

// Gives the message of a std::exception thrown by the action, or an empty string when nothing was
// thrown. Callers use isEmpty() to tell the two apart. Other exception types pass through and fail
// the test.
QString failureOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

// QTest::addColumn and QFETCH need Extra to be a known metatype. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Extra)

class TestRouteTable : public QObject {
    Q_OBJECT
private slots:
    // A row gives the location, the extra argument, the object name of the expected page and its
    // arguments in the form describe writes. The rows cover defaults, percent-encoding, fixed
    // paths that resemble an id, and wrong or absent extras.
    void locationsBuildTheirPages_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<Extra>("extra");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("home") << "/" << Extra::none << "HomeParentPage"
                              << "{}";
        // The tab named "me" becomes index 4; the next row shows that an unknown tab name is
        // dropped and not turned into an index.
        QTest::newRow("home on the me tab") << "/?tab=me" << Extra::none << "HomeParentPage"
                                            << "{initialTab: 4}";
        QTest::newRow("home, other tab") << "/?tab=you" << Extra::none << "HomeParentPage"
                                         << "{}";
        // The redirect ends in the same page and arguments as "/?tab=me".
        QTest::newRow("home me redirects") << "/home/me" << Extra::none << "HomeParentPage"
                                           << "{initialTab: 4}";
        QTest::newRow("podcast id") << "/podcast/42" << Extra::none << "ProgramDetailsPage"
                                    << "{CategoryId: \"42\"}";
        QTest::newRow("podcast details") << "/program/details" << Extra::map << "ProgramDetailsPage"
                                         << "{data: \"c1\", name: \"频道\"}";
        // The path also fits "/podcast/:podcastId". Taken as an id, it would open
        // ProgramDetailsPage with CategoryId "feedback".
        QTest::newRow("podcast feedback is not an id") << "/podcast/feedback" << Extra::none << "PodcastFeedbackPage"
                                                       << "-";
        QTest::newRow("article viewer is not an id") << "/episode/article_viewer" << Extra::none << "ArticleViewerPage"
                                                     << "-";
        QTest::newRow("image preview") << "/images/preview" << Extra::map << "ImagePreviewPage"
                                       << "-";
        QTest::newRow("image preview without arguments") << "/images/preview" << Extra::none << "ImagePreviewPage"
                                                         << "-";
        // The deep link defaults to autoplay true and timestamp 0, whereas "/play/audio" without a
        // query defaults to autoplay false.
        QTest::newRow("episode deep link") << "/episode/123" << Extra::none << "AudioPlayingPage"
                                           << "{EpisodeId: \"123\", autoplay: true, timestamp: 0}";
        QTest::newRow("episode without autoplay, at 90 s")
            << "/episode/123?autoplay=false&t=90" << Extra::none << "AudioPlayingPage"
            << "{EpisodeId: \"123\", autoplay: false, timestamp: 90}";
        // %E4%B8%AD is the UTF-8 encoding of one character, and the page must receive it decoded.
        QTest::newRow("encoded episode id") << "/episode/%E4%B8%AD" << Extra::none << "AudioPlayingPage"
                                            << "{EpisodeId: \"中\", autoplay: true, timestamp: 0}";
        // An unreadable time falls back to 0 and the page still opens.
        QTest::newRow("time that is not an integer") << "/episode/1?t=x" << Extra::none << "AudioPlayingPage"
                                                     << "{EpisodeId: \"1\", autoplay: true, timestamp: 0}";
        QTest::newRow("album") << "/album/9" << Extra::none << "RecColDetailsPage"
                               << "{albumId: \"9\"}";
        // The one query value q fills both Filter and hotTagId. Without q both keys are still
        // there, holding empty strings.
        QTest::newRow("search result") << "/search/result?q=%E5%A4%9C" << Extra::none << "SearchResultPage"
                                       << "{Filter: \"夜\", hotTagId: \"夜\"}";
        QTest::newRow("search result without q") << "/search/result" << Extra::none << "SearchResultPage"
                                                 << "{Filter: \"\", hotTagId: \"\"}";
        QTest::newRow("search home") << "/search/main" << Extra::none << "SearchMainPage"
                                     << "-";
        QTest::newRow("podcast search") << "/search/type" << Extra::none << "SearchTypePage"
                                        << "-";
        QTest::newRow("episode and album search")
            << "/search/programCollection" << Extra::map << "SearchProgramCollectionPage"
            << "{data: \"c1\", name: \"频道\"}";
        QTest::newRow("episode and album search without arguments")
            << "/search/programCollection" << Extra::none << "SearchProgramCollectionPage"
            << "{}";
        QTest::newRow("play audio") << "/play/audio" << Extra::none << "AudioPlayingPage"
                                    << "{autoplay: false, timestamp: 0}";
        QTest::newRow("play audio, autoplay") << "/play/audio?autoplay=true&t=5" << Extra::none << "AudioPlayingPage"
                                              << "{autoplay: true, timestamp: 5}";
        QTest::newRow("video by query") << "/play/video?episodeId=42" << Extra::none << "VideoPlayingPage"
                                        << "{autoplay: false, episodeId: \"42\", timestamp: 0}";
        // The type of the extra decides the key: an AudioBean arrives under "episode", while the
        // map in the next row arrives whole under "data".
        QTest::newRow("video with an episode") << "/play/video" << Extra::episode << "VideoPlayingPage"
                                               << "{autoplay: false, episode: AudioBean, timestamp: 0}";
        QTest::newRow("video with a map") << "/play/video" << Extra::map << "VideoPlayingPage"
                                          << "{autoplay: false, data: {data: \"c1\", name: \"频道\"}, timestamp: 0}";
        QTest::newRow("feed chat") << "/mine/feedChat" << Extra::map << "FeedChatPage"
                                   << "-";
        QTest::newRow("feed chat without arguments") << "/mine/feedChat" << Extra::none << "FeedChatPage"
                                                     << "-";
        QTest::newRow("feedback form") << "/mine/feedback" << Extra::none << "MyFeedbackPage"
                                       << "-";
        QTest::newRow("account deletion") << "/mine/account-deletion" << Extra::none << "AccountDeletionPage"
                                          << "-";
        QTest::newRow("livestream") << "/livestream/5" << Extra::none << "LivestreamDetailPage"
                                    << "{livestreamId: \"5\"}";
        // %2F is decoded after the path has been split, so "a%2Fb" stays one segment and gives the
        // id "a/b". Decoded earlier, it would add a segment and the route would no longer fit.
        QTest::newRow("encoded livestream id") << "/livestream/a%2Fb" << Extra::none << "LivestreamDetailPage"
                                               << "{livestreamId: \"a/b\"}";
        QTest::newRow("livestream list") << "/livestream/list" << Extra::none << "LivestreamListPage"
                                         << "-";
        QTest::newRow("favourite livestreams")
            << "/my-favorite-livestreams" << Extra::none << "MyFavoriteLivestreamsPage"
            << "-";
        QTest::newRow("channel section") << "/channel/3/section/9" << Extra::none << "ChannelSectionPage"
                                         << "{categoryId: \"9\", channelId: \"3\"}";
        QTest::newRow("channel without a name") << "/channel/7" << Extra::none << "ChannelPage"
                                                << "{channelId: \"7\", name: \"\"}";
        // The id comes from the path and the name from the extra map. Without a map, or with a
        // text in its place as in the next row, the name is empty and the page opens all the same.
        QTest::newRow("channel with a name") << "/channel/7" << Extra::map << "ChannelPage"
                                             << "{channelId: \"7\", name: \"频道\"}";
        QTest::newRow("channel with a text for arguments") << "/channel/7" << Extra::text << "ChannelPage"
                                                           << "{channelId: \"7\", name: \"\"}";
        QTest::newRow("encoded channel id") << "/channel/a%2Fb" << Extra::none << "ChannelPage"
                                            << "{channelId: \"a/b\", name: \"\"}";
        // %3F decodes to a question mark that belongs to the id "c?d"; it must not start a query.
        QTest::newRow("encoded section ids") << "/channel/a%2Fb/section/c%3Fd" << Extra::none << "ChannelSectionPage"
                                             << "{categoryId: \"c?d\", channelId: \"a/b\"}";
        // A location outside the table gives the unknown-location page and not an error.
        QTest::newRow("no feedback route") << "/feedback" << Extra::none << "NoExitsPage"
                                           << "-";
        QTest::newRow("no program feedback route") << "/program/feedback" << Extra::none << "NoExitsPage"
                                                   << "-";
    }
    // Each row gets a fresh environment and view, so no page or argument is left from the row
    // before.
    void locationsBuildTheirPages() {
        QFETCH(QString, location);
        QFETCH(Extra, extra);
        QFETCH(QString, page);
        QFETCH(QString, arguments);
        TestEnv env;
        App app;
        app.router().go(location, extraOf(extra));
        QCOMPARE(app.pageName(), page);
        QCOMPARE(app.arguments(), arguments);
    }

    // Every location of the table opens a page class of its own (a redirect, the page it leads to); only a location
    // outside the table shows the unknown-location page.
    void everyRouteOpensAPageOfItsOwn() {
        TestEnv env;
        App app;
        int routes = 0;
        for (const RouteDef &route : AppRouter::routes()) {
            const QString location = filledLocation(route.path);
            app.router().go(location);
            QWidget *shown = app.page();
            QVERIFY2(shown, qPrintable(location));
            // Takes the class name from the meta object and not the object name, so this check
            // does not depend on what the page calls itself.
            const QString pageClass = QString::fromLatin1(shown->metaObject()->className());
            QVERIFY2(!qobject_cast<NoExitsPage *>(shown), qPrintable(location));
            QVERIFY2(pageClass.endsWith(QLatin1String("Page")),
                     qPrintable(location + QStringLiteral(": ") + pageClass));
            ++routes;
        }
        // Shows that the loop really ran through the whole table, as an empty table would pass the
        // checks above. The number changes together with the one in theTableHasFiftyRoutesInOrder
        // when a route is added or removed.
        QCOMPARE(routes, 50);
        app.router().go(QStringLiteral("/no/such/page"));
        QVERIFY(qobject_cast<NoExitsPage *>(app.page()));
    }

    // Guards the order of the table as well as its size, since a fixed path and a pattern can fit
    // the same location.
    void theTableHasFiftyRoutesInOrder() {
        const QList<RouteDef> routes = AppRouter::routes();
        QCOMPARE(routes.size(), 50);
        QCOMPARE(routes.first().path, QStringLiteral("/"));
        QCOMPARE(routes.last().path, QStringLiteral("/channel/:channelId"));
        const auto indexOf = [&routes](const QString &path) {
            for (qsizetype i = 0; i < routes.size(); ++i) {
                if (routes[i].path == path)
                    return i;
            }
            // The cast gives both returns the type qsizetype, without which the return type of the
            // lambda could not be deduced.
            return qsizetype(-1);
        };
        // With the table searched from the top, the fixed path has to come before the pattern that
        // would also accept it, or "feedback" would be read as a podcast id.
        QVERIFY(indexOf("/podcast/feedback") < indexOf("/podcast/:podcastId"));
        QVERIFY(indexOf("/episode/article_viewer") < indexOf("/episode/:episodeId"));
        QVERIFY(indexOf("/channel/:channelId/section/:categoryId") < indexOf("/channel/:channelId"));
    }

    void episodeDeepLinksPrintWhatTheyOpen() {
        TestEnv env;
        App app;
        // Drops the lines written while the view started, so that index 0 is the first line caused
        // by the deep link.
        env.clearLog();
        app.router().go(QStringLiteral("/episode/77?autoplay=false&t=12"));
        // The route's own lines come first; the page it builds logs its start-up after them.
        QCOMPARE(env.logLines().mid(0, 4),
                 (QStringList{"=== Episode Deeplink Route ===", "Episode ID: 77", "Autoplay: false", "Timestamp: 12"}));
    }

    // A wrong extra makes startPush itself throw, before it returns, which is why failureOf can
    // catch it without awaiting anything.
    void aMapRouteRefusesOtherArguments() {
        TestEnv env;
        App app;
        QVERIFY(
            !failureOf([&] { app.router().startPush(QStringLiteral("/web"), QStringLiteral("not a map")); }).isEmpty());
        QVERIFY(!failureOf([&] { app.router().startPush(QStringLiteral("/program/handouts"), 5); }).isEmpty());
        QVERIFY(!failureOf([&] { app.router().startPush(QStringLiteral("/images/preview"), 5); }).isEmpty());
        // Being a map is not enough for this route: one that holds just the key "a" is refused
        // too.
        QVERIFY(!failureOf([&] {
                     app.router().startPush(QStringLiteral("/episode/article_viewer"), QVariantMap{{"a", 1}});
                 }).isEmpty());
        // Leaving the argument out is accepted, unlike passing one of the wrong type, and the page
        // opens.
        QVERIFY(failureOf([&] { app.router().startPush(QStringLiteral("/program/handouts")); }).isEmpty());
        QCOMPARE(app.pageName(), QStringLiteral("HandoutsPage"));
    }

    // Going to the same video location again keeps the existing widget, while another query builds
    // a new page. The contrast at the end is a route that is rebuilt even for an identical
    // location.
    void videoPagesAreKeyedByLocation() {
        TestEnv env;
        App app;
        app.router().go(QStringLiteral("/play/video?episodeId=1"));
        // A QPointer turns null when the widget is deleted, which lets the test see below that the
        // replaced page is gone.
        QPointer<QWidget> first = app.page();
        app.router().go(QStringLiteral("/play/video?episodeId=1"));
        QCOMPARE(app.page(), first.data());
        // The depth stays 1 because go replaces the page and does not stack a second one on it.
        QCOMPARE(app.stack().depth(), 1);
        app.router().go(QStringLiteral("/play/video?episodeId=2"));
        QVERIFY(app.page() != first.data());
        QTRY_VERIFY(first.isNull()); // the replaced page is disposed
        // Other routes always build anew.
        app.router().go(QStringLiteral("/mine/setting"));
        // If the old page is already deleted, the QPointer reads null and still differs from the
        // new page. A raw pointer could compare equal if the new page were allocated at the same
        // address.
        QPointer<QWidget> setting = app.page();
        app.router().go(QStringLiteral("/mine/setting"));
        QVERIFY(app.page() != setting.data());
    }

    // ---- the facade ----

    void namesMapToPaths_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("login") << "/login"
                               << "LoginPage"
                               << "-";
        QTest::newRow("register") << "/register"
                                  << "RegisterPage"
                                  << "-";
        // The name "/homeMe" is not the path: it leads to "/home/me", or at least to the same page
        // and tab index 4.
        QTest::newRow("home me") << "/homeMe"
                                 << "HomeParentPage"
                                 << "{initialTab: 4}";
        // A name without a mapping of its own is still opened when it is a location the router
        // knows.
        QTest::newRow("a path not in the table") << "/livestream/list"
                                                 << "LivestreamListPage"
                                                 << "-";
    }
    void namesMapToPaths() {
        QFETCH(QString, name);
        QFETCH(QString, page);
        QFETCH(QString, arguments);
        TestEnv env;
        App app;
        // The task is held and not awaited, since it completes when the page is popped, and
        // nothing pops it here.
        auto pushed = NavigatorProxy::instance().pushNamed(name);
        QCOMPARE(app.pageName(), page);
        QCOMPARE(app.arguments(), arguments);
    }

    void unknownNamesPushNothing() {
        TestEnv env;
        App app;
        // Awaiting is possible here because no page was opened to wait for: the task ends at once
        // with an invalid value.
        QCOMPARE(awaitTask(NavigatorProxy::instance().pushNamed(QStringLiteral("abc"))), QVariant());
        QCOMPARE(env.logLinesContaining(QStringLiteral("Unknown route: ")), QStringList{"Unknown route: abc"});
        QCOMPARE(app.stack().depth(), 1);
        NavigateUtils::instance().pushNamedAndRemoveUntil(QStringLiteral("abc"));
        // The count includes the line from pushNamed above, so the second call has added one of
        // its own.
        QCOMPARE(env.logLinesContaining(QStringLiteral("Unknown route: ")).size(), 2);
    }

    void aPushCompletesWithThePopValue() {
        TestEnv env;
        App app;
        QVariant result;
        bool done = false;
        // The closure must outlive the coroutine, because the captured references live in the
        // closure and are used again after the co_await. Calling an unnamed lambda directly would
        // leave them dangling.
        auto push = [&]() -> QCoro::Task<> {
            result = co_await NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/setting"));
            done = true;
        };
        // The coroutine runs up to the co_await within this call, so the page is already on the
        // stack in the next check.
        auto running = push();
        QCOMPARE(app.pageName(), QStringLiteral("SettingPage"));
        NavigatorProxy::instance().pop(QStringLiteral("saved"));
        // The coroutine may resume from the event loop, so the flag is polled; result is read once
        // the flag shows that it was assigned.
        QTRY_VERIFY(done);
        QCOMPARE(result.toString(), QStringLiteral("saved"));
        QCOMPARE(app.pageName(), QStringLiteral("HomeParentPage"));
    }

    void poppingTheLastPageGoesHome() {
        TestEnv env;
        App app;
        // Afterwards the setting page stands alone at the bottom, although the predicate accepts
        // any route, and the home is gone. The await also returns while that page is still open,
        // unlike a plain pushNamed.
        awaitTask(NavigatorProxy::instance().pushNamedAndRemoveUntil(QStringLiteral("/mine/setting"),
                                                                     [](const QString &) { return true; }));
        QCOMPARE(app.stack().depth(), 1);
        QCOMPARE(app.pageName(), QStringLiteral("SettingPage"));
        // Popping at depth 1 puts the home in place of the page, so the stack never becomes empty.
        NavigatorProxy::instance().back();
        QCOMPARE(app.stack().depth(), 1);
        QCOMPARE(app.pageName(), QStringLiteral("HomeParentPage"));
    }

    // The only page closes its own route under a dialog: the home takes its place at the bottom, the dialog stays,
    // and a second close finds nothing to close.
    void theOnlyPageClosingItselfLeavesTheHomeUnderWhatCoversIt() {
        TestEnv env;
        App app;
        // Replaces the home, which makes the setting page the only one in the stack before the
        // dialog covers it.
        app.router().go(QStringLiteral("/mine/setting"));
        QPointer<QWidget> setting = app.page();
        QCOMPARE(app.pageName(), QStringLiteral("SettingPage"));
        auto *dialog = new QLabel(QStringLiteral("covering"));
        auto showing = app.router().showDialog(dialog, false);
        // Closes the route that belongs to this widget and not the topmost one, so the dialog
        // above is untouched. The result is true when a route was closed; the repeat gives false
        // because that route has already left the stack.
        QVERIFY(NavigatorProxy::instance().popRouteOf(setting, QStringLiteral("done")));
        QVERIFY(!NavigatorProxy::instance().popRouteOf(setting, QStringLiteral("again")));
        // A dialog counts as a stack entry: the new home and the dialog make 2. currentPage passes
        // over the dialog, while topWidget returns it.
        QCOMPARE(app.stack().depth(), 2);
        QCOMPARE(app.stack().topWidget(), static_cast<QWidget *>(dialog));
        QCOMPARE(app.pageName(), QStringLiteral("HomeParentPage"));
        QTRY_VERIFY(setting.isNull());
        NavigatorProxy::instance().pop();
        // The dialog was closed without a value, so its task yields an invalid QVariant. The task
        // has to be moved in because it cannot be copied.
        QVERIFY(!awaitTask(std::move(showing)).isValid());
        QCOMPARE(app.stack().depth(), 1);
    }

    // The route "/web" refuses a text argument by throwing. The facade logs the failed push and
    // then the failed fallback, and the caller gets an invalid value instead of an exception.
    void aPageThatCannotBeBuiltIsReportedTwice() {
        TestEnv env;
        App app;
        env.clearLog();
        QCOMPARE(awaitTask(NavigatorProxy::instance().pushNamed(QStringLiteral("/web"), QStringLiteral("x"))),
                 QVariant());
        // Only the fixed start of the line is matched, so the wording of the exception may change
        // without breaking the test.
        QCOMPARE(env.logLinesContaining(QStringLiteral("NavigateUtils: router push of /web failed: ")).size(), 1);
        QCOMPARE(env.logLinesContaining(QStringLiteral("Fallback navigation also failed: ")).size(), 1);
        QCOMPARE(app.stack().depth(), 1);
    }

    // With the context cleared, the facade throws instead of logging. For pushNamed the exception
    // is collected by awaiting the task inside the lambda, while pop and pushNamedAndRemoveUntil
    // throw straight from the call.
    void withoutAnyViewNavigationFails() {
        TestEnv env;
        NavigateUtils::getInstance(nullptr);
        const QString expected = QStringLiteral("NavigateUtils context is null. Cannot navigate.");
        QCOMPARE(failureOf([] { awaitTask(NavigatorProxy::instance().pushNamed(QStringLiteral("/login"))); }),
                 expected);
        QCOMPARE(failureOf([] { NavigatorProxy::instance().pop(); }), expected);
        QCOMPARE(failureOf([] { NavigateUtils::instance().pushNamedAndRemoveUntil(QStringLiteral("/")); }), expected);
    }

    void theErrorPageLeadsBackAndHome() {
        TestEnv env;
        App app;
        auto pushed = NavigatorProxy::instance().pushNamed(QStringLiteral("/feedback"));
        QCOMPARE(app.pageName(), QStringLiteral("NoExitsPage"));
        QCOMPARE(app.stack().depth(), 2);
        // The buttons are looked up by object name, so "backButton" and "homeButton" have to stay
        // as they are on the page.
        app.page()->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
        QCOMPARE(app.stack().depth(), 1);
        QCOMPARE(app.pageName(), QStringLiteral("HomeParentPage"));

        // Puts another page at the bottom, so that the home seen after the click cannot come from
        // a mere pop: the home button has to clear both entries.
        app.router().go(QStringLiteral("/mine/setting"));
        auto again = NavigatorProxy::instance().pushNamed(QStringLiteral("/program/feedback"));
        QCOMPARE(app.stack().depth(), 2);
        app.page()->findChild<QPushButton *>(QStringLiteral("homeButton"))->click();
        QCOMPARE(app.stack().depth(), 1);
        QCOMPARE(app.pageName(), QStringLiteral("HomeParentPage"));
    }

    // ---- screen metrics ----

    void theRootViewRecordsTheFirstRealSize() {
        TestEnv env;
        // The metrics are static and keep the first size they are given, so a size left by an
        // earlier view would hide the one checked here.
        ScreenStatics::resetForTests();
        // Set before the view is shown, so the insets are in force when it records its size; the
        // second value, 34, is the bottom one.
        ScreenStatics::setPlatformInsetsForTests(20, 34);
        awaitTask(UserData::getInstance());
        TavroApp view;
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(ScreenStatics::screenWidth(), 1000.0);
        QCOMPARE(ScreenStatics::screenHeight(), 700.0);
        QCOMPARE(ScreenStatics::bottomInsetHeight(), 34.0);
        // The two kinds of value behave differently: after this change and the resize to 420 the
        // recorded width is still 1000, but the bottom inset follows to 0.
        ScreenStatics::setPlatformInsetsForTests(0, 0);
        view.resize(420, 700);
        QTRY_COMPARE(view.width(), 420);
        QCOMPARE(ScreenStatics::screenWidth(), 1000.0);
        QCOMPARE(ScreenStatics::bottomInsetHeight(), 0.0);
        // Leaves no recorded size or inset for whatever runs next in the same process.
        ScreenStatics::resetForTests();
    }
};

QY_TEST_MAIN(TestRouteTable)
#include "tst_route_table.moc"
