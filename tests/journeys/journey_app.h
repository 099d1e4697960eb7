#pragma once

// What the listener journeys share on the test's side: the sample server's catalogue with its media mirror over
// loopback on ephemeral ports; the whole app as its host program starts it, inside the test process (the main window
// with the host's own plugins: libmpv with the null audio output, the MPRIS session, the real preferences and secret
// stores); and, for the journeys that kill the app or start it again, a listener's home folder pointed at the server
// with the host program run over it as child processes. A journey drives the app through clicks, keys and the router
// (journey_ui.h) and looks at what the listener would see and what the server received.
#include "fake_backend.h"
#include "journey_ui.h"
#include "sample_catalogue.h"
#include "sample_home.h"
#include "sample_preferences.h"
#include "sample_server.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "engine_view.h"
#include "generated/build_settings.h"
#include "main_window.h"
#include "plugin_registry.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "tavro_app.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" void qy_app_main(PluginRegistry *registry, EngineView *view);

namespace journey {

// The REST service's paths, as the server logs them.
inline const std::string kApi = "/api/podcast-management";

// The process's resident memory in kB (VmRSS), for the journeys' memory lines.
inline long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace journey

// The sample server as the README's run command starts it, on an ephemeral port: every endpoint, the catalogue's
// files and a media mirror that is the second CDN candidate of every type.
struct JourneyServers {
    FakeBackend server;
    FakeBackend mirror;
    // The lines the sample server wrote for whoever runs it.
    std::shared_ptr<QStringList> console = std::make_shared<QStringList>();
    // The stored settings that point the app at the server: the API base, the probe base, the CDN candidates.
    QString base;
    QString candidates;
    // A newer version the server offers, as its --offer-update does; set before the servers start. None: the
    // server's latest version is the app's own.
    std::optional<std::string> updateOffer;

    ~JourneyServers() {
        server.stop();
        mirror.stop();
    }

    // Starts both; fault breaks the first candidate of the episode audio's (and the video's) type. why says what
    // failed.
    bool startServers(QString *why, SampleCdnFault fault = SampleCdnFault::none) {
        installSampleMediaMirror(mirror);
        if (!mirror.start()) {
            *why = QStringLiteral("the media mirror did not start");
            return false;
        }
        auto lines = console;
        auto *guard = new QMutex;
        installSampleServer(
            server,
            [lines, guard](const std::string &line) {
                QMutexLocker locker(guard);
                lines->append(QString::fromStdString(line));
            },
            SampleCdnOptions{&mirror, fault});
        if (updateOffer)
            installSampleUpdateOffer(server, *updateOffer);
        // The catalogue names the sample server's usual port; addresses the app uses as they stand (pictures,
        // downloads) come back to this one.
        server.rewriteBaseInJson("http://127.0.0.1:" + std::to_string(BuildSettings::kSampleServerPort));
        if (!server.start()) {
            *why = QStringLiteral("the sample server did not start");
            return false;
        }
        base = QString::fromStdString(server.baseUrl());
        candidates = sampleCdnCandidatesJson(server.baseUrl());
        if (candidates.isEmpty()) {
            *why = QStringLiteral("the sample server gave no CDN candidates");
            return false;
        }
        return true;
    }

    // The requests the server received for path (query aside), in arrival order.
    std::vector<FakeRequest> received(const std::string &method, const std::string &path) const {
        std::vector<FakeRequest> found;
        for (const FakeRequest &request : server.requests()) {
            if (request.method == method && request.path == path)
                found.push_back(request);
        }
        return found;
    }
    // The last request of that method and path the server received.
    std::optional<FakeRequest> lastReceived(const std::string &method, const std::string &path) const {
        const std::vector<FakeRequest> log = server.requests();
        for (auto it = log.crbegin(); it != log.crend(); ++it) {
            if (it->method == method && it->path == path)
                return *it;
        }
        return std::nullopt;
    }
    static std::size_t countWithPrefix(const FakeBackend &host, const std::string &prefix) {
        std::size_t n = 0;
        for (const FakeRequest &request : host.requests())
            n += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::size_t receivedFromMirror(const std::string &prefix) const { return countWithPrefix(mirror, prefix); }
    std::size_t receivedWithPrefix(const std::string &prefix) const { return countWithPrefix(server, prefix); }
};

// The whole app in this process, over the servers.
struct JourneyApp : JourneyServers {
    // Declared first so that it goes last: the plugins it owns serve the app's singletons until TestEnv has
    // retired them.
    std::unique_ptr<MainWindow> window;
    TestEnv env;

    ~JourneyApp() {
        // The pages go while the services they watch are still there.
        if (window) {
            window->hide();
            delete window->engineView()->rootWidget();
            QCoreApplication::processEvents();
        }
        server.stop();
        mirror.stop();
    }

    // Starts the servers and the app as the host does, and waits for the home's first load; a newer version the
    // server offers (updateOffer) the listener puts off. why says what failed.
    bool start(QString *why, QSize size = QSize(1280, 800), SampleCdnFault fault = SampleCdnFault::none) {
        if (!startServers(why, fault))
            return false;
        window = std::make_unique<MainWindow>();
        window->awakeFromNib();
        // The sample server on a port of its own: the stored overrides that start-up reads before any request.
        PluginRegistry *registry = &window->engineView()->registry();
        PluginRegistry::setGlobal(registry);
        UserData::resetForTests();
        UserData *store = awaitTask(UserData::getInstance());
        awaitTask(store->setStringValue(PrefKeys::apiBaseUrl, base));
        awaitTask(store->setStringValue(PrefKeys::cdnProbeBaseUrl, base));
        awaitTask(store->setStringValue(PrefKeys::cdnBaseUrlConfigJson, candidates));
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            *why = QStringLiteral("the window did not show");
            return false;
        }
        qy_app_main(registry, window->engineView());
        if (!journey::waitFor([this] { return app() && app()->localizationReady() && AppRouter::router(); }, 20000)) {
            *why = QStringLiteral("the root view did not come");
            return false;
        }
        if (updateOffer && !journey::putOffTheUpdateOffer()) {
            *why = QStringLiteral("the home did not offer the sample server's newer version, or kept it");
            return false;
        }
        if (!journey::homeSettled()) {
            *why = QStringLiteral("the home did not finish its first load, or something stayed over it");
            return false;
        }
        return true;
    }

    // Pushes a location as a link or a button of the app would; the push's own task (completed when the page is
    // popped) is kept until the journey ends.
    void push(const QString &location) { _pushes.push_back(router()->push(location)); }

    TavroApp *app() const { return window ? qobject_cast<TavroApp *>(window->engineView()->rootWidget()) : nullptr; }
    Router *router() const { return AppRouter::router(); }
    PageStack *stack() const { return app() ? app()->navigator() : nullptr; }
    QWidget *currentPage() const { return stack() ? stack()->currentPage() : nullptr; }
    template <class Page> Page *page() const { return qobject_cast<Page *>(currentPage()); }
    QString location() const { return router() ? router()->currentLocation() : QString(); }
    // The topmost widget of the stack: a dialog over the page, or the page.
    QWidget *top() const { return stack() ? stack()->topWidget() : nullptr; }
    template <class Sheet> Sheet *sheet() const { return qobject_cast<Sheet *>(top()); }

private:
    std::vector<QCoro::Task<QVariant>> _pushes;
};

// A listener's home folder for the host program run as child processes: its own data, settings and caches, the
// offscreen platform, libmpv's null output, no session bus, and the stored settings pointed at the servers.
struct JourneyHome {
    QTemporaryDir dir;

    QString data() const { return dir.filePath(QStringLiteral("data")); }
    QString path(const QString &name) const { return dir.filePath(name); }

    bool pointAt(const JourneyServers &servers) const {
        SharedPreferencesPlugin preferences(data() + QStringLiteral("/qingyu-tingfang/preferences.json"));
        awaitTask(preferences.load());
        return awaitTask(preferences.setString(PrefKeys::apiBaseUrl, servers.base)) &&
               awaitTask(preferences.setString(PrefKeys::cdnProbeBaseUrl, servers.base)) &&
               awaitTask(preferences.setString(PrefKeys::cdnBaseUrlConfigJson, servers.candidates));
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        for (const char *folder : {"CONFIG", "CACHE", "STATE"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
                       dir.filePath(QString::fromLatin1(folder).toLower()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QY_AUDIO_OUTPUT"), QStringLiteral("null"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        return env;
    }
};

// The journeys' host program (QY_JOURNEY_HOST) run over a home with QY_JOURNEY_PHASE naming what the listener does
// once the app shows (journey_host_phases.cpp): reads the lines it prints as they come, fed with words on its input;
// what it logs goes to a file in the home.
class JourneyChild {
public:
    JourneyChild(const JourneyHome &home, const QString &phase, const QString &logName,
                 const QMap<QString, QString> &extra = {})
        : _logPath(home.path(logName)) {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QY_JOURNEY_PHASE"), phase);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            env.insert(it.key(), it.value());
        _process.setProcessEnvironment(env);
        _process.setStandardErrorFile(_logPath);
        _process.setChildProcessModifier([] {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
        });
        _process.start(QStringLiteral(QY_JOURNEY_HOST), QStringList());
    }
    ~JourneyChild() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    bool started() { return _process.waitForStarted(10000); }

    // Everything printed so far, a line each.
    QStringList lines() {
        _out += QString::fromUtf8(_process.readAllStandardOutput());
        return _out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool printed(const QString &line) { return lines().contains(line); }
    QStringList linesStartingWith(const QString &prefix) {
        QStringList found;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }
    // The value of the first "key=value" line of key, or empty.
    QString value(const QString &key) {
        const QStringList found = linesStartingWith(key + QLatin1Char('='));
        return found.isEmpty() ? QString() : found.first().mid(key.size() + 1);
    }
    // A phase that went wrong printed "error: why", or the program ended.
    bool failed() { return !linesStartingWith(QStringLiteral("error:")).isEmpty(); }
    QString log() const {
        QFile file(_logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // What it printed and the end of what it logged, for a failure's message.
    QString whatHappened() {
        return QStringLiteral("--- output ---\n") + lines().join(QLatin1Char('\n')) +
               QStringLiteral("\n--- log (end) ---\n") + log().right(20000);
    }

    // Waits until done holds while the program runs and no phase failed; on a failure shows what it printed and
    // logged.
    bool waitFor(const std::function<bool()> &done, int timeoutMs) {
        const auto stopped = [this] { return failed() || _process.state() == QProcess::NotRunning; };
        const bool ok = journey::waitFor([&] { return done() || stopped(); }, timeoutMs) && done() && !failed();
        if (!ok)
            std::fprintf(stderr, "%s\n", whatHappened().toUtf8().constData());
        return ok;
    }
    // Waits until the program ends by itself with exit code 0 and no phase failed.
    bool finishes(int timeoutMs) {
        const bool ended = _process.waitForFinished(timeoutMs);
        lines();
        const bool ok = ended && _process.exitStatus() == QProcess::NormalExit && _process.exitCode() == 0 && !failed();
        if (!ok)
            std::fprintf(stderr, "%s\n", whatHappened().toUtf8().constData());
        return ok;
    }
    void write(const QByteArray &bytes) { _process.write(bytes); }
    void killHard() {
        ::kill(pid_t(_process.processId()), SIGKILL);
        _process.waitForFinished(10000);
    }
    QProcess &process() { return _process; }

private:
    QString _logPath;
    QProcess _process;
    QString _out;
};
