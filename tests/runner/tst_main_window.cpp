#include "fake_backend.h"
#include "layout_fit.h"
#include "test_env.h"

#include "app_delegate.h"
#include "engine_view.h"
#include "main_window.h"
#include "plugin_registry.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
const std::string kSessions = "/api/podcast-management/livestream-session/";

// One character drawn in a given font, as pixels. Without a font that has CJK glyphs every
// Chinese character comes out as the same empty box.
QImage drawn(const QString &text, const QFont &font) {
    QLabel label(text);
    label.setFont(font);
    label.setAttribute(Qt::WA_DontShowOnScreen);
    label.adjustSize();
    return label.grab().toImage();
}
// Counts the paints of a window and of everything in it.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget *window, const QElapsedTimer &clock) : _window(window), _clock(clock) {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == _window || _window->isAncestorOf(widget)) {
                if (paints++ == 0)
                    firstPaintAt = _clock.elapsed();
            }
        }
        return false;
    }
    int paints = 0;
    qint64 firstPaintAt = -1;

private:
    QWidget *_window;
    const QElapsedTimer &_clock;
};
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void wakingKeepsFrameAndRegistersPluginsInOrder() {
        MainWindow window;
        window.setGeometry(40, 50, 1111, 777);
        const QRect frame = window.geometry();
        window.awakeFromNib();
        QCOMPARE(window.geometry(), frame);
        QVERIFY(window.engineView());
        QCOMPARE(window.centralWidget(), window.engineView());
        QCOMPARE(window.engineView()->registry().keys(),
                 (QStringList{"MediaSessionPlugin", "AudioSessionPlugin", "ConnectivityPlugin", "ImagePickerPlugin",
                              "AudioPlayerPlugin", "CameraScannerPlugin", "PackageInfoPlugin", "PathProviderPlugin",
                              "ShareSheetPlugin", "SharedPreferencesPlugin", "UrlLauncherPlugin", "VideoPlayerPlugin",
                              "WebViewPlugin", "SecureStoragePlugin", "ToastPlugin", "ClipboardPlugin",
                              "AppLifecyclePlugin", "PhotoGalleryPlugin"}));
        QCOMPARE(window.windowTitle(), QStringLiteral("青屿听坊"));
        QVERIFY(window.minimumWidth() > 0 && window.minimumHeight() > 0);
    }

    // A frame without the root view would be blank: the window paints once the root view is there, or on its own
    // when that takes longer than a blink.
    void theWindowPaintsWithItsRootView_data() {
        QTest::addColumn<bool>("rootView");
        QTest::newRow("the root view comes") << true;
        QTest::newRow("no root view") << false;
    }
    void theWindowPaintsWithItsRootView() {
        QFETCH(bool, rootView);
        QElapsedTimer sinceAwake;
        sinceAwake.start();
        MainWindow window;
        window.awakeFromNib();
        PaintCounter counter(&window, sinceAwake);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        // Shown and exposed, yet not painted. (A machine too busy to get here within the wait proves nothing.)
        const qint64 rootSetAt = sinceAwake.elapsed();
        if (rootSetAt > MainWindow::kBlankFramePatienceMs - 100)
            QSKIP("too slow to tell the root view's paint from the wait's");
        QCOMPARE(counter.paints, 0);
        if (rootView)
            window.engineView()->setRootWidget(new QLabel(QStringLiteral("青屿听坊")));
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 5000);
        if (rootView)
            QVERIFY2(counter.firstPaintAt < MainWindow::kBlankFramePatienceMs,
                     qPrintable(QString::number(counter.firstPaintAt)));
        else
            QVERIFY2(counter.firstPaintAt >= MainWindow::kBlankFramePatienceMs,
                     qPrintable(QString::number(counter.firstPaintAt)));
        QVERIFY(window.updatesEnabled());
    }

    void loadingAMissingLibraryIsAnError() {
        MainWindow window;
        window.awakeFromNib();
        const QString error = window.engineView()->loadApp("libDoesNotExist.so");
        QVERIFY(!error.isEmpty());
        QVERIFY(error.contains("libDoesNotExist"));
    }

    void engineLoadsAppAndShowsRootView() {
        TestEnv env;
        MainWindow window;
        window.awakeFromNib();
        window.show();
        auto *connectivity = qobject_cast<ConnectivityPlugin *>(
            window.engineView()->registry().plugin(QStringLiteral("ConnectivityPlugin")));
        QVERIFY(connectivity);
        QCOMPARE(window.engineView()->loadApp(QStringLiteral("libApp.so")), QString());
        // The connectivity backend waits for the first screen; until then the machine counts as online.
        QVERIFY(!connectivity->backendLoaded());
        QVERIFY(!connectivity->checkConnectivity().contains(ConnectivityResult::none));
        QTRY_VERIFY_WITH_TIMEOUT(window.engineView()->rootWidget() != nullptr, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(connectivity->backendLoaded(), 5000);
        QCOMPARE(window.engineView()->rootWidget()->objectName(), QStringLiteral("TavroApp"));
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());

        // The root view's Chinese texts (the app's name, the home tabs) are drawn with real glyphs: distinct
        // characters give distinct pixels, and none of them looks like a character no font has.
        const QFont font = window.engineView()->rootWidget()->font();
        const QImage qing = drawn(QStringLiteral("青"), font);
        const QImage yu = drawn(QStringLiteral("屿"), font);
        const QImage missing = drawn(QString(QChar(0xE000)), font);
        QVERIFY(!qing.isNull() && !yu.isNull());
        QVERIFY2(qing != yu, "two Chinese characters render identically: no CJK font");
        QVERIFY2(qing != missing, "a Chinese character renders as a missing glyph");
    }

    // The window goes down to the narrowest width the phone-width layouts are drawn for, and no further; the app's
    // root view follows it there, with nothing laid out wider than the window.
    void theWindowNarrowsToThePhoneWidthFloor() {
        TestEnv env;
        MainWindow window;
        QCOMPARE(window.minimumSize(), QSize(360, 560));
        window.awakeFromNib();
        QCOMPARE(window.minimumSize(), QSize(360, 560));
        window.show();
        QCOMPARE(window.engineView()->loadApp(QStringLiteral("libApp.so")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(window.engineView()->rootWidget() != nullptr, 5000);
        QWidget *root = window.engineView()->rootWidget();
        window.resize(200, 300);
        QTRY_COMPARE(window.size(), QSize(360, 560));
        QTRY_COMPARE(root->size(), QSize(360, 560));
        QTest::qWait(200);
        const QStringList overflow = widgetsWiderThanTheirRoom(root);
        QVERIFY2(overflow.isEmpty(), qPrintable(overflow.join(QStringLiteral("; "))));
    }

    // A logout, Ctrl+C or a script stopping the host ends it as closing its window does: the livestream's
    // listening session is ended with the server before the process goes, and the process ends normally.
    void aTerminationSignalEndsTheHostAsClosingDoes_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void aTerminationSignalEndsTheHostAsClosingDoes() {
        QFETCH(int, signalNumber);
        FakeBackend server;
        server.routeJson("POST", kSessions + "start", R"({"sessionId":"s1"})");
        server.routeJson("POST", kSessions + ":id/heartbeat", "{}");
        server.routeJson("POST", kSessions + "s1/end", "{}");
        server.serveLiveStream("/live/a.au");
        QVERIFY(server.start());

        // The host in a home of its own, pointed at the server by its stored API base, as a user's settings would.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString data = home.filePath(QStringLiteral("data"));
        {
            SharedPreferencesPlugin preferences(data + QStringLiteral("/qingyu-tingfang/preferences.json"));
            awaitTask(preferences.load());
            QVERIFY(awaitTask(
                preferences.setString(QStringLiteral("apiBaseUrl"), QString::fromStdString(server.baseUrl()))));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        for (const char *folder : {"CONFIG", "CACHE", "STATE"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
                       home.filePath(QString::fromLatin1(folder).toLower()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QY_AUDIO_OUTPUT"), QStringLiteral("null"));
        env.insert(QStringLiteral("QY_HOST_CHILD_LIVE_URL"), QString::fromStdString(server.baseUrl() + "/live/a.au"));
        QProcess host;
        host.setProcessEnvironment(env);
        // Whoever started the test may have left these ignored, which a child inherits.
        host.setChildProcessModifier([] {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
        });
        host.start(QStringLiteral(QY_HOST_CHILD), QStringList());
        QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
        QString out;
        QTRY_VERIFY2_WITH_TIMEOUT((out += QString::fromUtf8(host.readAllStandardOutput())).contains("live\n"),
                                  qPrintable(QString::fromUtf8(host.readAllStandardError())), 60000);
        QCOMPARE(server.count("POST", kSessions + "s1/end"), std::size_t(0));

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QCOMPARE(::kill(pid_t(host.processId()), signalNumber), 0);
        QVERIFY(host.waitForFinished(10000));
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QVERIFY2(host.exitStatus() == QProcess::NormalExit, qPrintable(err));
        QCOMPARE(host.exitCode(), 0);
        // The request left before the host ended; the server's own thread may still be taking it in.
        QTRY_COMPARE_WITH_TIMEOUT(server.count("POST", kSessions + "s1/end"), std::size_t(1), 5000);
        QVERIFY2(err.contains(QStringLiteral("Stopping AudioPlayerService for app detach")), qPrintable(err));
        // The same bound as a closing window's.
        QVERIFY2(sinceSignal.elapsed() < 3500, qPrintable(QString::number(sinceSignal.elapsed())));
    }

    // The root view paints without waiting for a session bus or the secret service behind one, and without libmpv;
    // the engine's player is started once it has painted.
    void theFirstScreenWaitsForNoSessionBus_data() {
        QTest::addColumn<bool>("busListens");
        QTest::newRow("no session bus") << false;
        // It takes the connection and never answers: a call on it would wait for D-Bus's time-out, 25 s.
        QTest::newRow("a session bus that never answers") << true;
    }
    void theFirstScreenWaitsForNoSessionBus() {
        QFETCH(bool, busListens);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString busPath = home.filePath(QStringLiteral("bus"));
        QLocalServer silentBus;
        QList<QLocalSocket *> held;
        if (busListens) {
            QVERIFY(silentBus.listen(busPath));
            connect(&silentBus, &QLocalServer::newConnection, &silentBus, [&] {
                while (QLocalSocket *socket = silentBus.nextPendingConnection())
                    held << socket;
            });
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char *folder : {"DATA", "CONFIG", "CACHE", "STATE"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
                       home.filePath(QString::fromLatin1(folder).toLower()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QY_AUDIO_OUTPUT"), QStringLiteral("null"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + busPath);
        env.insert(QStringLiteral("QY_HOST_CHILD_REPORT_START"), QStringLiteral("1"));
        QProcess host;
        host.setProcessEnvironment(env);
        QElapsedTimer sinceStart;
        sinceStart.start();
        host.start(QStringLiteral(QY_HOST_CHILD), QStringList());
        QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
        const auto stop = qScopeGuard([&host] {
            // Qt's own bus thread may still wait on the silent bus at exit: the process is not waited for.
            host.kill();
            host.waitForFinished(5000);
        });
        QString out;
        QString err;
        const auto read = [&] {
            out += QString::fromUtf8(host.readAllStandardOutput());
            err += QString::fromUtf8(host.readAllStandardError());
        };
        QTRY_VERIFY2_WITH_TIMEOUT((read(), out.contains("first-paint")), qPrintable(err), 20000);
        // Well short of the bus's time-out, on a busy machine too.
        QVERIFY2(sinceStart.elapsed() < 15000, qPrintable(QString::number(sinceStart.elapsed())));
        QVERIFY2(out.contains(QStringLiteral("first-paint libmpv=no")), qPrintable(out));
        QTRY_VERIFY2_WITH_TIMEOUT((read(), out.contains("player started")), qPrintable(out + err), 20000);
        // The token's read gives up on the silent bus and takes the owner-only file.
        if (busListens)
            QTRY_VERIFY2_WITH_TIMEOUT((read(), err.contains(QStringLiteral("the session bus gave no answer within"))),
                                      qPrintable(err), 20000);
        QVERIFY2(!err.contains(QStringLiteral("mainErr:")), qPrintable(err));
    }

    void closingTheLastWindowEndsTheLoopWithZero() {
        AppDelegate delegate(*qApp);
        QVERIFY(qApp->quitOnLastWindowClosed());
        auto *window = new MainWindow();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->awakeFromNib();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTimer::singleShot(0, window, &QWidget::close);
        QObject guard;
        QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(2); });
        // The host's loop: it must end with 0 once the only window is closed.
        const int code = QCoreApplication::exec();
        QCOMPARE(code, 0);
    }
};

QY_TEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
