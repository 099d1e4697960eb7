/*
 * Builds the real application widget in a test process and checks what comes out of stored
 * settings, routes, themes, cached texts and platform state changes. Tests first fill process-wide
 * slots the app reads: preferences, the plugin registry, the player pointer in AppUtils and, where
 * needed, a session opened on a local fake server. They then drive the app by clicks, emitted
 * application states, a detach or a window close, and read the outcome from recorded player calls
 * and request counts. Each test that builds the app creates its TestEnv first, and cleanup()
 * clears the player pointer and cached texts afterwards.
 */
#include "test_env.h"

#include "app_delegate.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "engine_view.h"
#include "generated/l10n.h"
#include "generated/localization_scope.h"
#include "main_window.h"
#include "navigate/navigate_utils.h"
#include "plugins/app_lifecycle/app_lifecycle_plugin.h"
#include "fake_backend.h"
#include "net/app_net.h"
#include "recording_player_service.h"
#include "route/app_router.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "service/livestream_heartbeat_service.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/intl_utils.h"
#include "vm/tavro_view_model.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

// QTest::addColumn and QFETCH look up a cell's type through Qt's meta type system, so the enum
// must be known there, both alone and as the element of a QList.
Q_DECLARE_METATYPE(Qt::ApplicationState)

namespace {
// The registry takes ownership, so the reference is taken before the move and stays usable only
// while the registry keeps the plugin. Both callers register before they build TavroApp.
AppLifecyclePlugin &registerLifecycle(TestEnv &env) {
    auto plugin = std::make_unique<AppLifecyclePlugin>();
    AppLifecyclePlugin &ref = *plugin;
    env.registry().registerPlugin(QStringLiteral("AppLifecyclePlugin"), std::move(plugin));
    return ref;
}

// The s1 in this path is the session id that the start route below answers with; change one and
// the other must follow, or the end request misses its route.
const std::string kSessionEnd = "/api/podcast-management/livestream-session/s1/end";

// A listening session open on server, as while a livestream plays. endDelayMs holds the answer to its end.
bool openListeningSession(FakeBackend &server, int endDelayMs = 0) {
    server.routeJson("POST", "/api/podcast-management/livestream-session/start", R"({"sessionId":"s1"})");
    server.routeJson("POST", kSessionEnd, "{}");
    if (endDelayMs > 0) {
        // Holding back the headers leaves the request received but unanswered, so the client sees
        // a slow end and not a failed one.
        FakeFault slow;
        slow.delayBeforeHeadersMs = endDelayMs;
        server.fault("POST", kSessionEnd, slow);
    }
    // The base URL is read after the server has started, then stored before AppNet is reset and
    // before the heartbeat service sends its start request.
    if (!server.start())
        return false;
    awaitTask(UserData::getInstance());
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
    AppNet::resetForTests();
    LivestreamBean live;
    live.id = QStringLiteral("ch-1");
    LivestreamSourceBean source;
    source.id = QStringLiteral("src-1");
    awaitTask(LivestreamHeartbeatService::instance().start(live, source, {}, {}));
    // An id is present only if the start request was answered, so callers verify this result
    // before they test anything about ending the session.
    return LivestreamHeartbeatService::instance().sessionId().has_value();
}
} // namespace

// Qt Test runs the private slots as tests, and one with a _data partner runs once per row. As
// Q_OBJECT stands in a .cpp, the moc output is included after the class.
class TestTavroApp : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and each data row, also when a check failed and returned
    // early. The recording players are locals of the tests, so the global pointer would otherwise
    // point at a destroyed object.
    void cleanup() {
        AppUtils::instance().playerService = nullptr;
        IntlUtils::resetForTests();
    }

    void storedLocaleKeysChooseTheLocale_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("locale");
        QTest::newRow("nothing stored") << ""
                                        << ""
                                        << ""
                                        << "zh";
        QTest::newRow("language alone, without country or script") << "en"
                                                                   << ""
                                                                   << ""
                                                                   << "en";
        QTest::newRow("unsupported language stays") << "fr"
                                                    << ""
                                                    << ""
                                                    << "fr";
        // Script goes before country in the joined text: zh, TW and Hant come out as zh_Hant_TW.
        QTest::newRow("all three") << "zh"
                                   << "TW"
                                   << "Hant"
                                   << "zh_Hant_TW";
        QTest::newRow("country without language is ignored") << ""
                                                             << "US"
                                                             << ""
                                                             << "zh";
    }
    // The three keys are stored before TavroApp is built, and the locale is checked right after
    // the constructor without running the event loop, so it must be settled during construction.
    void storedLocaleKeysChooseTheLocale() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        QFETCH(QString, script);
        QFETCH(QString, locale);
        TestEnv env;
        UserData *store = awaitTask(UserData::getInstance());
        awaitTask(store->setStringValue(PrefKeys::intlKey, language));
        awaitTask(store->setStringValue(PrefKeys::intlCountry, country));
        awaitTask(store->setStringValue(PrefKeys::intlCode, script));

        TavroApp app;
        QVERIFY(app.viewModel()->locale.has_value());
        QCOMPARE(app.viewModel()->locale->toString(), locale);
        // The printed text alone would not show whether the missing parts are absent or merely
        // empty, so the optionals themselves are compared.
        if (language == "en") {
            QCOMPARE(app.viewModel()->locale->countryCode(), std::nullopt);
            QCOMPARE(app.viewModel()->locale->scriptCode(), std::nullopt);
        }
        // The page stack's texts follow the chosen locale, supported or not.
        LocalizationScope *scope = LocalizationScope::nearest(app.navigator());
        QVERIFY(scope);
        QCOMPARE(scope->locale().toString(), locale);
    }

    // Walks from the start page to an unknown route and back, first by the back button, then by
    // the home button. The window must be exposed before the first checks, since isVisible() on
    // the page depends on its parents being shown.
    void rootHostsTheRouterBehindTheNavigatorKey() {
        TestEnv env;
        TavroApp app;
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(TavroApp::navigatorKey().currentState(), app.navigator());
        QCOMPARE(AppRouter::router()->currentLocation(), QStringLiteral("/"));
        QVERIFY(!AppRouter::router()->canPop());
        QVERIFY(app.navigator()->currentPage()->isVisible());
        QVERIFY(app.isAncestorOf(NavigateUtils::fallbackContext()));
        QCOMPARE(Router::of(NavigateUtils::fallbackContext()), AppRouter::router());
        // The light theme is what shows.
        QCOMPARE(app.palette().color(QPalette::Window), MyTheme::getInstance().lightTheme.color(ColorRole::surface));
        QCOMPARE(AppUtils::textColor(app.navigator()->currentPage()), QColor(Qt::black));
        // With the flag set, textColor() gives the colour that the theme's palette holds as
        // Highlight, not the normal text colour.
        QCOMPARE(AppUtils::textColor(app.navigator()->currentPage(), true), QColor(0x41, 0x69, 0xE1));
        QCOMPARE(AppUtils::bgColor(app.navigator()->currentPage()), QColor(Qt::white));

        // An unknown location shows the error page; its back button pops, its home button goes home.
        auto pushed = AppRouter::router()->push(QStringLiteral("/program/feedback"));
        QWidget *errorPage = app.navigator()->currentPage();
        QCOMPARE(errorPage->objectName(), QStringLiteral("NoExitsPage"));
        QTest::mouseClick(errorPage->findChild<QToolButton *>("backButton"), Qt::LeftButton);
        // The value returned by push() completes when the pushed page leaves the stack. The back
        // button hands over no result, so the awaited variant is invalid.
        QVERIFY(!awaitTask(std::move(pushed)).isValid());
        QCOMPARE(AppRouter::router()->currentLocation(), QStringLiteral("/"));

        // go() replaces the stack while push() adds to it: /feedback is one entry, the unknown
        // page the second, hence depth 2. Going home drops both for a single home page and still
        // completes the pending push, with an invalid result.
        AppRouter::router()->go(QStringLiteral("/feedback"));
        auto again = AppRouter::router()->push(QStringLiteral("/nowhere/else"));
        QCOMPARE(app.navigator()->depth(), 2);
        QTest::mouseClick(app.navigator()->currentPage()->findChild<QPushButton *>("homeButton"), Qt::LeftButton);
        QVERIFY(!awaitTask(std::move(again)).isValid());
        QCOMPARE(app.navigator()->depth(), 1);
        QCOMPARE(AppRouter::router()->currentLocation(), QStringLiteral("/"));
        QCOMPARE(app.navigator()->currentPage()->objectName(), QStringLiteral("HomeParentPage"));
    }

    void textAndBackgroundFollowTheContextsTheme_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::newRow("light") << false << QColor(Qt::black) << QColor(Qt::white);
        QTest::newRow("dark") << true << QColor(Qt::white) << QColor(Qt::black);
    }
    // The palette is set on the parent only, and the colours are asked of the child. This relies
    // on Qt passing palettes down to child widgets, and it needs no running app.
    void textAndBackgroundFollowTheContextsTheme() {
        QFETCH(bool, dark);
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        const MyTheme &themes = MyTheme::getInstance();
        const ThemeData &theme = dark ? themes.darkTheme : themes.lightTheme;
        QWidget context;
        context.setPalette(theme.palette);
        auto *child = new QLabel(&context);
        QCOMPARE(AppUtils::textColor(child), text);
        QCOMPARE(AppUtils::bgColor(child), background);
        QCOMPARE(AppUtils::textColor(child, true), QColor(0x41, 0x69, 0xE1));
        // The stock widgets draw with the same colours.
        QCOMPARE(child->palette().color(QPalette::WindowText), text);
        QCOMPARE(child->palette().color(QPalette::Window), background);
        QCOMPARE(child->palette().color(QPalette::Highlight), QColor(0x41, 0x69, 0xE1));
        // Casting each index to TextRole requires the roles to be numbered from 0 without gaps up
        // to kTextRoleCount - 1.
        for (int role = 0; role < kTextRoleCount; ++role)
            QCOMPARE(theme.textStyle(TextRole(role)).color, text);
    }

    // While one TavroApp lives, a second router or a second app throws RouterError. Other tests in
    // this process build their own app, so the block must end with the app and its TestEnv.
    void routerIsBuiltOncePerProcess() {
        TestEnv env;
        TavroApp app;
        QVERIFY_THROWS_EXCEPTION(RouterError, AppRouter::initialize());
        QVERIFY_THROWS_EXCEPTION(RouterError, TavroApp());
        // The refused second app must not have taken over the navigator key from the first one.
        QCOMPARE(TavroApp::navigatorKey().currentState(), app.navigator());
    }

    void textsAreCachedAfterTheFirstFrame() {
        TestEnv env;
        TavroApp app;
        // The spy is attached before show(), so a signal sent with the very first frame is still
        // counted. Until then the static text cache has no locale at all.
        QSignalSpy ready(&app, &TavroApp::localizationReadyChanged);
        QVERIFY(!app.localizationReady());
        QCOMPARE(IntlUtils::locale(), std::nullopt);
        app.resize(400, 300);
        app.show();
        QVERIFY(ready.wait(5000));
        QVERIFY(app.localizationReady());
        QVERIFY(IntlUtils::locale().has_value());
        QCOMPARE(IntlUtils::locale()->toString(), QStringLiteral("zh"));
        QCOMPARE(IntlUtils::localizations()->livestreamLiveBadge(), QStringLiteral("直播中"));
        QCOMPARE(AppUtils::permissionTypeStr(), QStringLiteral("相机"));
        QCOMPARE(AppUtils::permissionTipsContentStr(),
                 QStringLiteral("为了更好的体验，需要获取你的相机权限，用于更换头像，发送照片"));
        // Gives a repeated signal time to arrive; the texts must be announced once, not again on
        // later frames.
        QTest::qWait(50);
        QCOMPARE(ready.count(), 1);
    }

    void platformStatesReachTheEngine_data() {
        QTest::addColumn<QList<Qt::ApplicationState>>("states");
        QTest::addColumn<bool>("withEngine");
        QTest::addColumn<QStringList>("calls");
        const auto hidden = Qt::ApplicationHidden;
        const auto active = Qt::ApplicationActive;
        // Rows start with hidden, so the active that follows is a real change whatever state came
        // before.
        QTest::newRow("resumed before the engine exists")
            << QList<Qt::ApplicationState>{hidden, active} << false << QStringList{};
        QTest::newRow("resumed") << QList<Qt::ApplicationState>{hidden, active} << true << QStringList{"onAppResumed"};
        QTest::newRow("paused, inactive and hidden do nothing")
            << QList<Qt::ApplicationState>{hidden, Qt::ApplicationSuspended, Qt::ApplicationInactive, hidden} << true
            << QStringList{};
        // Two moves into active, with an inactive between them, give two calls.
        QTest::newRow("each resume counts")
            << QList<Qt::ApplicationState>{hidden, active, Qt::ApplicationInactive, active} << true
            << QStringList{"onAppResumed", "onAppResumed"};
    }
    // Emitting the signal on qApp leaves the application's real state alone, so listeners have to
    // go by the signal's argument. The calls are compared without running the event loop, which
    // means they must be made while the signal is delivered.
    void platformStatesReachTheEngine() {
        QFETCH(QList<Qt::ApplicationState>, states);
        QFETCH(bool, withEngine);
        QFETCH(QStringList, calls);
        TestEnv env;
        AppLifecyclePlugin &lifecycle = registerLifecycle(env);
        // Declared before the app, the recorder is destroyed after it. In the row without an
        // engine it exists but nothing points to it, so its call list has to stay empty.
        RecordingPlayerService engine;
        if (withEngine)
            AppUtils::instance().playerService = &engine;
        TavroApp app;
        for (Qt::ApplicationState state : states)
            emit qApp->applicationStateChanged(state);
        QCOMPARE(toString(lifecycle.state()), toString(AppLifecyclePlugin::fromApplicationState(states.last())));
        QCOMPARE(engine.calls, calls);
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
    }

    void detachStopsTheEngineAndEndsALivestream_data() {
        QTest::addColumn<bool>("withEngine");
        QTest::addColumn<bool>("livestream");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("ends");
        // A session is open in all three rows, but it is ended only if a player is set and is in
        // livestream mode. In the last row the mode is set on a recorder that the app cannot
        // reach, so the end count is 0.
        QTest::newRow("livestream") << true << true << QStringList{"stopForAppDetached"} << 1;
        QTest::newRow("plain playback") << true << false << QStringList{"stopForAppDetached"} << 0;
        QTest::newRow("no engine yet") << false << true << QStringList{} << 0;
    }
    void detachStopsTheEngineAndEndsALivestream() {
        QFETCH(bool, withEngine);
        QFETCH(bool, livestream);
        QFETCH(QStringList, calls);
        QFETCH(int, ends);
        TestEnv env;
        FakeBackend server;
        QVERIFY(openListeningSession(server));
        AppLifecyclePlugin &lifecycle = registerLifecycle(env);
        RecordingPlayerService engine;
        engine.livestreamMode = livestream;
        if (withEngine)
            AppUtils::instance().playerService = &engine;
        TavroApp app;
        // exitReady may be emitted inside detach() or later, so the spy is made first and the
        // check below accepts a signal that has already come before it waits.
        QSignalSpy exitReady(&lifecycle, &AppLifecyclePlugin::exitReady);
        lifecycle.detach();
        // Both are started while the detach is announced, not later.
        QCOMPARE(engine.calls, calls);
        // The id is gone at once where an end is expected, before the server has answered, and is
        // kept where none is.
        QCOMPARE(LivestreamHeartbeatService::instance().sessionId().has_value(), ends == 0);
        QVERIFY(exitReady.count() == 1 || exitReady.wait(5000));
        // QCOMPARE wants the same type on both sides, hence the cast to the type of the server's
        // counter.
        QCOMPARE(server.count("POST", kSessionEnd), std::size_t(ends));
        // Nothing follows a detach, and a second one does nothing.
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        lifecycle.detach();
        QCOMPARE(engine.calls, calls);
        QCOMPARE(exitReady.count(), 1);
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
    }

    // Closing the window ends the loop with 0 once the session end is done, and at the latest
    // after the bound when it never answers.
    void closingWaitsForTheSessionEndWithinABound_data() {
        QTest::addColumn<int>("endMs"); // -1: never answers
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        // The upper limit of 1900 ms lies below the 2000 ms minimum of the hung row, so a close
        // that simply waited out the full bound would fail here.
        QTest::newRow("end after 1 s") << 1000 << 1000 << 1900;
        QTest::newRow("hung end") << -1 << 2000 << 3500;
    }
    void closingWaitsForTheSessionEndWithinABound() {
        QFETCH(int, endMs);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        TestEnv env;
        FakeBackend server;
        // A hung end is one the server holds far longer than the bound.
        QVERIFY(openListeningSession(server, endMs < 0 ? 30000 : endMs));
        // The delegate is created before the window and, as a local, outlives the event loop run
        // below.
        AppDelegate delegate(*qApp);
        RecordingPlayerService engine;
        engine.livestreamMode = true;
        AppUtils::instance().playerService = &engine;

        // The window deletes itself on close, so it lives on the heap and is not touched after
        // exec() returns.
        auto *window = new MainWindow();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->awakeFromNib();
        // The app reaches the host's plugins, as it does once the host has loaded it.
        PluginRegistry::setGlobal(&window->engineView()->registry());
        // The global registry must be set before this constructor runs. The registry belongs to
        // the window's engine view, so no lifecycle plugin is registered by hand as in the tests
        // above.
        window->engineView()->setRootWidget(new TavroApp());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QElapsedTimer sinceClose;
        // A zero timer fires only once exec() is running, so the close happens inside the loop and
        // its time is measured from there, without the wait for exposure.
        QTimer::singleShot(0, window, [window, &sinceClose] {
            sinceClose.start();
            window->close();
        });
        QObject guard;
        // If the app never quits, the loop ends after 10 s with code 2 and the comparison with 0
        // fails, rather than the run hanging. The guard object cancels the timer when the test
        // returns earlier.
        QTimer::singleShot(10000, &guard, [] { QCoreApplication::exit(2); });
        const int code = QCoreApplication::exec();
        const qint64 elapsed = sinceClose.elapsed();
        // Set before the checks because a failing check returns at once. With it off, closing the
        // last window in a later test does not ask the application to quit.
        qApp->setQuitOnLastWindowClosed(false);

        QCOMPARE(code, 0);
        // Showing the window may have resumed the app first.
        QCOMPARE(engine.calls.count("stopForAppDetached"), 1);
        QCOMPARE(engine.calls.last(), QStringLiteral("stopForAppDetached"));
        // The hung row expects one request too: it has reached the server even though no answer
        // came, and the session id is cleared all the same.
        QCOMPARE(server.count("POST", kSessionEnd), std::size_t(1));
        QVERIFY(!LivestreamHeartbeatService::instance().sessionId());
        QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
    }

    // Covers the four values of Qt::ApplicationState. A detach has no counterpart among them and
    // is reached through detach() in the tests above.
    void platformStatesMapToLifecycleStates_data() {
        QTest::addColumn<Qt::ApplicationState>("platform");
        QTest::addColumn<QString>("state");
        QTest::newRow("active") << Qt::ApplicationActive << "resumed";
        QTest::newRow("inactive") << Qt::ApplicationInactive << "inactive";
        QTest::newRow("hidden") << Qt::ApplicationHidden << "hidden";
        QTest::newRow("suspended") << Qt::ApplicationSuspended << "paused";
    }
    void platformStatesMapToLifecycleStates() {
        QFETCH(Qt::ApplicationState, platform);
        QFETCH(QString, state);
        QCOMPARE(toString(AppLifecyclePlugin::fromApplicationState(platform)), state);
    }
};

QY_TEST_MAIN(TestTavroApp)
#include "tst_tavro_app.moc"
