#include "fake_backend.h"
#include "test_env.h"

#include "app_delegate.h"
#include "engine_view.h"
#include "main_window.h"
#include "plugin_registry.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"

#include <QDir>
#include <QLabel>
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

        // The Chinese title is drawn with real glyphs: distinct characters give distinct pixels,
        // and none of them looks like a character no font has.
        QLabel *title = nullptr;
        for (QLabel *label : window.engineView()->rootWidget()->findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("青屿听坊"))
                title = label;
        }
        QVERIFY(title);
        const QImage qing = drawn(QStringLiteral("青"), title->font());
        const QImage yu = drawn(QStringLiteral("屿"), title->font());
        const QImage missing = drawn(QString(QChar(0xE000)), title->font());
        QVERIFY(!qing.isNull() && !yu.isNull());
        QVERIFY2(qing != yu, "two Chinese characters render identically: no CJK font");
        QVERIFY2(qing != missing, "a Chinese character renders as a missing glyph");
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
