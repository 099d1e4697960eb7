// How long a page takes to show what it came for: from its route push to the first paint with the answers of the
// page's own start-up requests drawn (pictures may still be loading), for each page of page_ready_entries.cpp; for
// a change on an open page (a click on a category, say), from the change to the first paint with its answers.
// The sample server runs in a child process and holds every answer back 50 ms, as a network would (on the bare
// loopback an answer takes well under a millisecond, and the figure would only weigh widget building); the same
// figures with answers at once are printed too.
//
// The baseline, in the same run and alternating which goes first, is the page's own requests over a bare
// QNetworkAccessManager: the first ones at once, each other one as soon as the answer it waits for has come, until
// every answer is in. Then the page is opened and closed 50 times and the growth of the process's own resident
// memory (its anonymous pages) is measured; the growth of the heap's bytes in use is printed beside it.
//
//   bench_page_ready [--rounds N] [--only NAME[,NAME...]] [--delay-ms N] [--opens N] [--requests]
//   bench_page_ready --route-walk [--only ROUTE[,ROUTE...]]   (the memory of the whole app over walks through the
//     route table, or through the routes named by their patterns: route_walk.cpp)
//     --rounds    timed rounds per page and delay (21 unless told)
//     --only      the entries to run, by name
//     --delay-ms  the answers' delay (50 unless told)
//     --opens     the opens of the memory figure (50 unless told)
//     --requests  prints, for one warm open of each page, when it was built, first painted and ready, and every
//                 request it sent with its arrival at the server: to check the page's baseline against, and to see
//                 where its time goes
#include "page_ready.h"
#include "route_walk.h"

#include "bench_support.h"
#include "sample_server.h"
#include "server_process.h"
#include "test_env.h"

#include "bean/update_version_bean.h"
#include "bean/user_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/localization_scope.h"
#include "net/app_net.h"
#include "repository/account_repository.h"
#include "repository/home_repository.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "sample_account.h"
#include "sample_preferences.h"
#include "screen/no_exits_page.h"
#include "service/audio_player_service.h"
#include "service/cdn_baseurl_resolver.h"
#include "tavro_app.h"
#include "utils/log_utils.h"
#include "vm/login/login_view_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace {
constexpr int kReadyRounds = 21;
constexpr int kReadyDelayMs = 50;
constexpr int kMemoryOpens = 50;
constexpr int kReadyLimitMs = 30000;
// How long a page is left to settle before a change on it is timed.
constexpr int kChangeSettleMs = 300;
constexpr QSize kReadyWindow(1280, 800);
// The page under the measured ones: a plain route that asks the server nothing.
const char *const kReadyRootLocation = "/mine/question";

// Notes the first paint of each part of the page's first data after its answer came.
//
// A part is looked for as each pass of painting begins (and, between passes, on a paint at most every 2 ms), so a
// widget painted early in the very pass that first shows its answer still counts. A widget counts as painted when
// it or anything inside it is. Once every part has been painted, the moment the pass ends is taken: the watch runs
// each pass itself, so work the loop has queued behind the pass (pictures starting to load) is not counted.
class PageReadyWatch : public QObject {
public:
    PageReadyWatch(const std::vector<PageReadyPart> &parts, const QPointer<QWidget> &page, const QElapsedTimer &clock)
        : _parts(parts), _page(page), _clock(clock), _shown(parts.size()), _painted(parts.size(), false) {
        qApp->installEventFilter(this);
    }
    ~PageReadyWatch() override { qApp->removeEventFilter(this); }

    bool isDone() const { return _doneMs >= 0; }
    double doneMs() const { return _doneMs; }
    // The parts not painted yet.
    QStringList missing() const {
        QStringList names;
        for (std::size_t i = 0; i < _parts.size(); ++i) {
            if (!_painted[i])
                names << QString::fromLatin1(_parts[i].what) + (_shown[i] ? " (not painted)" : " (no answer)");
        }
        return names;
    }
    // When anything was first painted after the watch began.
    double firstPaintMs() const { return _firstPaintMs; }
    // The passes of painting until the page was ready.
    int passes() const { return _passes; }
    std::function<void()> onDone;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (_allPainted && _passDepth == 0)
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::UpdateRequest && !_allPainted) {
            ++_passes;
            look();
            // The pass is run from here, so the moment it ends (its paint flushed to the window) is seen; what the
            // loop has queued behind it does not count.
            ++_passDepth;
            watched->event(event);
            --_passDepth;
            if (_allPainted && _passDepth == 0 && _doneMs < 0)
                finish();
            return true;
        }
        if (type != QEvent::Paint || _allPainted)
            return false;
        if (!_sinceLook.isValid() || _sinceLook.elapsed() >= 2)
            look();
        if (!watched->isWidgetType())
            return false;
        if (_firstPaintMs < 0)
            _firstPaintMs = double(_clock.nsecsElapsed()) / 1e6;
        const auto *widget = static_cast<QWidget *>(watched);
        bool all = true;
        for (std::size_t i = 0; i < _parts.size(); ++i) {
            if (!_painted[i] && _shown[i] && (_shown[i] == widget || _shown[i]->isAncestorOf(widget)))
                _painted[i] = true;
            all = all && _painted[i];
        }
        if (all) {
            _allPainted = true;
            // A paint outside a pass (a widget repainted at once) ends once the loop comes round.
            if (_passDepth == 0)
                QMetaObject::invokeMethod(
                    this, [this] { finish(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void finish() {
        _doneMs = double(_clock.nsecsElapsed()) / 1e6;
        if (onDone)
            onDone();
    }

    void look() {
        _sinceLook.start();
        if (!_page)
            return;
        for (std::size_t i = 0; i < _parts.size(); ++i) {
            if (!_shown[i])
                _shown[i] = _parts[i].shownBy(_page);
        }
    }

    const std::vector<PageReadyPart> &_parts;
    const QPointer<QWidget> &_page;
    const QElapsedTimer &_clock;
    std::vector<QPointer<QWidget>> _shown;
    std::vector<bool> _painted;
    QElapsedTimer _sinceLook;
    bool _allPainted = false;
    int _passDepth = 0;
    double _firstPaintMs = -1;
    double _doneMs = -1;
    int _passes = 0;
};

// The app's route table over a page stack of its own in a window, at a plain root page.
struct ReadyScreens {
    QWidget window;
    std::unique_ptr<Router> router;

    ReadyScreens() {
        LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
        router = std::make_unique<Router>(
            &TavroApp::navigatorKey(), AppRouter::routes(),
            [](const RouteState &state) -> QWidget * { return new NoExitsPage(state); },
            QString::fromLatin1(kReadyRootLocation));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->createNavigator(&window));
        window.resize(kReadyWindow);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            throw std::runtime_error("the window did not show");
    }
    ~ReadyScreens() { router.reset(); }

    PageStack &stack() const { return *router->navigator(); }
};

// One open of a page: when it was pushed, and how long after that it was built, first painted and ready.
struct PageOpen {
    std::chrono::steady_clock::time_point pushedAt;
    double builtMs = 0;
    double firstPaintMs = 0;
    double readyMs = 0;
    int passes = 0;
};

// Pushes the entry's page, or builds it and pushes it on the stack; returns it.
QWidget *pushEntryPage(ReadyScreens &screens, const PageReadyEntry &entry) {
    if (entry.build) {
        QWidget *built = entry.build();
        screens.stack().pushPage(built, RouteState{});
        return built;
    }
    screens.router->startPush(entry.location, entry.arguments);
    return screens.stack().currentPage();
}

// Opens the entry's page, waits for its first data to be painted and closes it again. For a change, the page is
// brought to where the change starts and left to settle first, and the time runs from the change.
PageOpen openPage(ReadyScreens &screens, const PageReadyEntry &entry) {
    PageOpen open;
    QPointer<QWidget> page;
    QElapsedTimer clock;
    QEventLoop loop;
    std::optional<PageReadyWatch> watch;
    const auto startWatch = [&] {
        watch.emplace(entry.firstData, page, clock);
        watch->onDone = [&loop] { loop.quit(); };
        open.pushedAt = std::chrono::steady_clock::now();
        clock.start();
    };
    if (entry.change) {
        page = pushEntryPage(screens, entry);
        if (entry.change->prepare)
            entry.change->prepare(page);
        if (!QTest::qWaitFor([&] { return page && entry.change->settled(page); }, kReadyLimitMs))
            throw std::runtime_error("the page " + entry.name + " did not settle before its change");
        // What the settled page still had under way (its paint, its pictures) comes in before the change.
        runLoopFor(kChangeSettleMs);
        startWatch();
        entry.change->act(page);
    } else {
        startWatch();
        page = pushEntryPage(screens, entry);
    }
    open.builtMs = double(clock.nsecsElapsed()) / 1e6;
    if (!watch->isDone()) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
        limit.start(kReadyLimitMs);
        if (loop.exec() != 0)
            throw std::runtime_error("the page " + entry.name + " did not show its first data in time: " +
                                     watch->missing().join(QStringLiteral(", ")).toStdString());
    }
    open.readyMs = watch->doneMs();
    open.firstPaintMs = watch->firstPaintMs();
    open.passes = watch->passes();
    screens.router->pop();
    settleDeletions();
    // Something the page opened over itself would stay on the stack, and the next open would start over it.
    if (screens.stack().depth() != 1)
        throw std::runtime_error("the page " + entry.name + " left pages on the stack");
    return open;
}

// The entry's requests over a bare QNetworkAccessManager, each sent once the one it waits for has answered.
// Returns the milliseconds until every answer has come whole.
double runBaseline(QNetworkAccessManager &manager, const std::string &baseUrl, const PageReadyEntry &entry,
                   const QByteArray &token) {
    QEventLoop loop;
    QElapsedTimer clock;
    std::size_t answered = 0;
    std::function<void(const std::string &)> send = [&](const std::string &target) {
        QNetworkRequest request(QUrl::fromEncoded(QByteArray::fromStdString(baseUrl + target)));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply *reply = manager.get(request);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, target] {
            reply->readAll();
            reply->deleteLater();
            ++answered;
            for (const PageReadyRequest &next : entry.requests) {
                if (next.after == target)
                    send(next.target);
            }
            if (answered == entry.requests.size())
                loop.quit();
        });
    };
    clock.start();
    for (const PageReadyRequest &request : entry.requests) {
        if (request.after.empty())
            send(request.target);
    }
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    limit.start(kReadyLimitMs);
    if (loop.exec() != 0)
        throw std::runtime_error("the baseline of " + entry.name + " did not finish in time");
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    settleDeletions();
    return ms;
}

// The heap's bytes in use, in kB: unlike the resident memory, it does not move with how the heap is laid out.
long heapInUseKb() {
    const struct mallinfo2 info = mallinfo2();
    return long(info.uordblks / 1024);
}

// The process's own resident memory in kB (its anonymous pages: the heaps and stacks, not the pages of the
// libraries' files, which come in as code first runs), after freed memory has gone back to the system.
long residentKb() {
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The sample account's session, signed in as the sign-in page signs a listener in.
struct ReadySession {
    QString token;
    QString id;
};

ReadySession signedInSession(QWidget *context) {
    signSampleAccountIn(context);
    return {UserData::instance().getStringValue(PrefKeys::token), UserData::instance().getStringValue(PrefKeys::id)};
}

// Signed in with the session, or a guest; the network layer's headers follow at once.
void becomeReadyIdentity(const ReadySession &session, bool signedIn) {
    UserData &data = UserData::instance();
    awaitTask(data.setStringValue(PrefKeys::token, signedIn ? session.token : QString()));
    awaitTask(data.setStringValue(PrefKeys::id, signedIn ? session.id : QString()));
    AppNet::resetForTests();
}

// The JSON object the server answers to a GET of path, else null.
qy::ordered_json readyServerObject(const std::string &baseUrl, const QString &path) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(QString::fromStdString(baseUrl) + path))));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    qy::ordered_json json = qy::ordered_json::parse(reply->readAll().toStdString(), nullptr, false);
    return json.is_object() ? json : qy::ordered_json();
}

// The app pointed at the server as it would be after start-up against it: the API base, the probe service and
// the CDN candidates the server gives, so pictures load from it too. The server always offers a newer version;
// the listener has chosen to ignore it, so no update dialog comes up over the pages.
void pointAppAtReadyServer(const std::string &baseUrl) {
    const QString candidates = sampleCdnCandidatesJson(baseUrl);
    if (candidates.isEmpty())
        throw std::runtime_error("the server gave no CDN candidates");
    const qy::ordered_json version =
        readyServerObject(baseUrl, HomeRepository::latestVersionPath + QStringLiteral("?platformType=0"));
    const std::optional<QString> versionNumber =
        version.is_object() ? UpdateVersionBean::fromJson(version).versionNumber : std::nullopt;
    if (!versionNumber)
        throw std::runtime_error("the server offered no version");
    UserData &data = UserData::instance();
    const QString base = QString::fromStdString(baseUrl);
    awaitTask(data.setStringValue(PrefKeys::apiBaseUrl, base));
    awaitTask(data.setStringValue(PrefKeys::cdnProbeBaseUrl, base));
    awaitTask(data.setStringValue(PrefKeys::cdnBaseUrlConfigJson, candidates));
    awaitTask(data.setStringValue(PrefKeys::ignoredUpdateVersion, *versionNumber));
    CdnBaseUrlResolver::resetForTests();
    AppNet::resetForTests();
}

struct ReadyFigures {
    std::vector<double> ours, baseline, oursPrompt, baselinePrompt;
    long memoryGrowthKb = 0;
    long heapGrowthKb = 0;
};

// One frame at 60 Hz: what a page that waits for nothing must be shown within.
constexpr double kOneFrameMs = 1000.0 / 60;

// The baseline of a page that asks the server nothing at start-up: a page of one line of text, pushed on the stack
// and ready once painted, which is what showing any page at all costs.
const PageReadyEntry &placeholderBaseline() {
    static const PageReadyEntry entry{
        .name = "plain",
        .build =
            [] {
                auto *page = new QWidget;
                auto *column = new QVBoxLayout(page);
                column->addWidget(new QLabel(QStringLiteral("页面"), page), 0, Qt::AlignCenter);
                return page;
            },
        .firstData = {{"page", [](QWidget *page) { return page; }}},
    };
    return entry;
}

// The entry's baseline once: its requests, or for a page without any the placeholder page.
double baselineOnce(ReadyScreens &screens, QNetworkAccessManager &manager, const std::string &baseUrl,
                    const PageReadyEntry &entry, const QByteArray &token) {
    if (entry.requests.empty())
        return openPage(screens, placeholderBaseline()).readyMs;
    return runBaseline(manager, baseUrl, entry, token);
}

// Alternating which goes first, round by round.
void timeRounds(ReadyScreens &screens, QNetworkAccessManager &manager, const std::string &baseUrl,
                const PageReadyEntry &entry, const QByteArray &token, int rounds, std::vector<double> &ours,
                std::vector<double> &baseline) {
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0)
                ours.push_back(openPage(screens, entry).readyMs);
            else
                baseline.push_back(baselineOnce(screens, manager, baseUrl, entry, token));
        }
    }
}

bool checkEntries(const std::vector<PageReadyEntry> &entries) {
    bool sound = true;
    std::set<std::string> names;
    for (const PageReadyEntry &entry : entries) {
        if (!names.insert(entry.name).second || entry.firstData.empty() || entry.location.isEmpty() == !entry.build) {
            std::fprintf(stderr, "bench_page_ready: entry %s is not whole\n", entry.name.c_str());
            sound = false;
        }
        std::set<std::string> targets;
        for (const PageReadyRequest &request : entry.requests)
            targets.insert(request.target);
        for (const PageReadyRequest &request : entry.requests) {
            if (!request.after.empty() && !targets.count(request.after)) {
                std::fprintf(stderr, "bench_page_ready: %s: %s waits for %s, which it does not send\n",
                             entry.name.c_str(), request.target.c_str(), request.after.c_str());
                sound = false;
            }
        }
    }
    return sound;
}

// ---- cold start

// Starts program in a fresh home (holding preferences when given) and answers the milliseconds from the start
// until it prints line; the process is ended then.
std::optional<double> timeToLine(const QString &program, const QStringList &arguments, const QByteArray &preferences,
                                 const QByteArray &line) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *folder : {"DATA", "CONFIG", "CACHE", "STATE"})
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
                   home.filePath(QString::fromLatin1(folder).toLower()));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QY_AUDIO_OUTPUT"), QStringLiteral("null"));
    if (!preferences.isEmpty()) {
        const QString folder = home.filePath(QStringLiteral("data/qingyu-tingfang"));
        QFile file(folder + QStringLiteral("/preferences.json"));
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(preferences) != preferences.size())
            return std::nullopt;
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    std::optional<double> at;
    QByteArray output;
    while (!at && timer.elapsed() < kReadyLimitMs) {
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
            break;
        output += process.readAllStandardOutput();
        if (output.contains(line))
            at = double(timer.nsecsElapsed()) / 1e6;
    }
    process.kill();
    process.waitForFinished(5000);
    if (!at)
        std::fprintf(stderr, "%s: no \"%s\"\n%s\n", qPrintable(program), line.constData(),
                     process.readAllStandardError().right(4000).constData());
    return at;
}

// From the start of the host program to the home "/" painted with its first data (its banners and its blocks of
// albums), against an empty Qt window that sends the same GET requests at once over a bare QNetworkAccessManager
// and is ready once it has painted and every answer is in; in the same run, alternating which goes first, each
// start in a fresh home holding the settings of a first refresh.
int runColdStart(ServerProcess &server, int rounds, int delayMs) {
    const std::string base = server.baseUrl();
    const QByteArray preferences = samplePreferencesJson(base);
    if (preferences.isEmpty()) {
        std::fprintf(stderr, "the sample server gave no CDN candidates\n");
        return 1;
    }
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString app = dir.filePath(QStringLiteral("startup_probe"));
    const QString window = dir.filePath(QStringLiteral("empty_window_probe"));
    server.setAnswerDelayMs(delayMs);
    // Warm-up, and the requests the app sends until its home is ready: the baseline's.
    server.takeRequests();
    if (!timeToLine(app, {QStringLiteral("--home-ready")}, preferences, "home-ready"))
        return 1;
    QStringList gets;
    for (const ServerProcess::SeenRequest &request : server.takeRequests()) {
        if (request.target.startsWith("GET "))
            gets << QStringLiteral("--get") << QString::fromStdString(base) + QString::fromUtf8(request.target.mid(4));
    }
    if (!timeToLine(window, gets, {}, "ready"))
        return 1;
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool appSide = (round + side) % 2 == 0;
            const std::optional<double> ms =
                appSide ? timeToLine(app, {QStringLiteral("--home-ready")}, preferences, "home-ready")
                        : timeToLine(window, gets, {}, "ready");
            if (!ms)
                return 1;
            (appSide ? ours : baseline).push_back(*ms);
        }
    }
    std::printf("cold start to the home painted with its first data, %d alternating rounds after a warm-up, answers "
                "held %d ms; baseline: an empty Qt window and the app's %lld GET requests at once over a bare "
                "QNetworkAccessManager\n",
                rounds, delayMs, static_cast<long long>(gets.size() / 2));
    printSpread("cold start to home", ours, 1, "ms");
    printSpread("cold start baseline", baseline, 1, "ms");
    std::printf("cold_start_home_ms: %.1f ms\n", medianOf(ours));
    std::printf("cold_start_baseline_ms: %.1f ms\n", medianOf(baseline));
    std::printf("ratio cold start: %.2f\n", medianOf(ours) / medianOf(baseline));
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
        FakeBackend server;
        installSampleServer(server, [](const std::string &) {});
        return serveUntilStdinCloses(server);
    }

    EngineApplication app(argc, argv);
    int rounds = kReadyRounds;
    int delayMs = kReadyDelayMs;
    int opens = kMemoryOpens;
    bool showRequests = false;
    bool coldStart = false;
    bool routeWalk = false;
    QStringList only;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--rounds") == 0 && hasValue)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--delay-ms") == 0 && hasValue)
            delayMs = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--opens") == 0 && hasValue)
            opens = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0 && hasValue)
            only = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (std::strcmp(argv[i], "--requests") == 0)
            showRequests = true;
        else if (std::strcmp(argv[i], "--cold-start") == 0)
            coldStart = true;
        else if (std::strcmp(argv[i], "--route-walk") == 0)
            routeWalk = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--only NAME[,NAME...]] [--delay-ms N] [--opens N] [--requests] "
                         "[--cold-start] [--route-walk]\n",
                         argv[0]);
            return 2;
        }
    }

    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    ServerProcess server(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    const std::string baseUrl = server.baseUrl();
    if (coldStart)
        return runColdStart(server, rounds, delayMs);
    if (routeWalk)
        return runRouteWalk(baseUrl, env.preferencesFilePath(), only);
    awaitTask(UserData::getInstance());
    pointAppAtReadyServer(baseUrl);
    // No playback engine: the pages only ask whether one exists.
    AudioPlayerService::setCreationErrorForTests(QStringLiteral("bench"));

    const std::vector<PageReadyEntry> all = pageReadyEntries(makeSampleCatalogue(baseUrl));
    if (!checkEntries(all))
        return 1;
    std::vector<const PageReadyEntry *> entries;
    for (const PageReadyEntry &entry : all) {
        if (only.isEmpty() || only.contains(QString::fromStdString(entry.name)))
            entries.push_back(&entry);
    }

    ReadyScreens screens;
    const ReadySession session = signedInSession(&screens.window);
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    std::optional<bool> signedIn;

    std::printf("pages at %dx%d over the sample server in a child process, %d alternating rounds per page after a "
                "warm-up, answers held %d ms (and 0 ms); baseline: the page's requests over a bare "
                "QNetworkAccessManager, each sent when the answer it waits for has come; memory: growth of the "
                "resident anonymous memory over %d opens and closes\n",
                kReadyWindow.width(), kReadyWindow.height(), rounds, delayMs, opens);
    std::map<std::string, ReadyFigures> figures;
    try {
        for (const PageReadyEntry *entry : entries) {
            if (signedIn != entry->signedIn) {
                becomeReadyIdentity(session, entry->signedIn);
                signedIn = entry->signedIn;
            }
            const QByteArray token = entry->signedIn ? session.token.toUtf8() : QByteArray();
            ReadyFigures &figure = figures[entry->name];
            server.setAnswerDelayMs(delayMs);
            // Warm: the page's code, fonts, pictures and connections are made once per process.
            openPage(screens, *entry);
            runLoopFor(300);
            server.takeRequests();
            const PageOpen warm = openPage(screens, *entry);
            runLoopFor(300);
            const QList<ServerProcess::SeenRequest> sent = server.takeRequests();
            if (showRequests) {
                std::printf("%s, answers held %d ms: built %.1f ms, first painted %.1f ms, ready %.1f ms after the "
                            "%s, %d passes of painting until then; what it sent, by arrival:\n",
                            entry->name.c_str(), delayMs, warm.builtMs, warm.firstPaintMs, warm.readyMs,
                            entry->change ? "change" : "push", warm.passes);
                for (const ServerProcess::SeenRequest &request : sent)
                    std::printf("  %7.1f ms  %s\n",
                                std::chrono::duration<double, std::milli>(request.arrivedAt - warm.pushedAt).count(),
                                request.target.constData());
            }
            baselineOnce(screens, manager, baseUrl, *entry, token);
            timeRounds(screens, manager, baseUrl, *entry, token, rounds, figure.ours, figure.baseline);
            server.setAnswerDelayMs(0);
            timeRounds(screens, manager, baseUrl, *entry, token, rounds, figure.oursPrompt, figure.baselinePrompt);

            server.setAnswerDelayMs(delayMs);
            runLoopFor(300);
            env.clearLog();
            const long heapBefore = heapInUseKb();
            const long before = residentKb();
            for (int open = 0; open < opens; ++open) {
                openPage(screens, *entry);
                runLoopFor(20);
            }
            runLoopFor(500);
            env.clearLog();
            server.takeRequests();
            figure.memoryGrowthKb = residentKb() - before;
            figure.heapGrowthKb = heapInUseKb() - heapBefore;

            const std::string name = entry->name;
            printSpread((name + " ready").c_str(), figure.ours, 1, "ms");
            printSpread((name + " baseline").c_str(), figure.baseline, 1, "ms");
            printSpread((name + " ready, answers at once").c_str(), figure.oursPrompt, 1, "ms");
            printSpread((name + " baseline, answers at once").c_str(), figure.baselinePrompt, 1, "ms");
            std::printf("%s over %d opens: resident anonymous memory %+ld kB, heap in use %+ld kB\n", name.c_str(),
                        opens, figure.memoryGrowthKb, figure.heapGrowthKb);
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_page_ready: %s\n", e.what());
        return 1;
    }

    std::printf("targets: ratio <= 1.3 for every page that waits for answers, ready within one frame (%.1f ms) for "
                "every page that asks nothing before it shows, and memory growth < 1024 kB for every page\n",
                kOneFrameMs);
    double worst = 0;
    for (const PageReadyEntry *entry : entries) {
        const ReadyFigures &figure = figures[entry->name];
        const char *name = entry->name.c_str();
        std::printf("%s_ready_ms: %.1f ms\n", name, medianOf(figure.ours));
        std::printf("%s_ready_zero_delay_ms: %.1f ms\n", name, medianOf(figure.oursPrompt));
        std::printf("%s_baseline_ms: %.1f ms\n", name, medianOf(figure.baseline));
        std::printf("%s_baseline_zero_delay_ms: %.1f ms\n", name, medianOf(figure.baselinePrompt));
        std::printf("%s_memory_growth_kb: %ld kB\n", name, figure.memoryGrowthKb);
    }
    for (const PageReadyEntry *entry : entries) {
        const ReadyFigures &figure = figures[entry->name];
        const double ratio = medianOf(figure.ours) / medianOf(figure.baseline);
        // A page that waits for no answer is held to the frame, not to a page of one line: its ratio is shown but
        // bounds nothing.
        if (entry->requests.empty()) {
            std::printf("ratio %s (against a page of one line): %.2f\n", entry->name.c_str(), ratio);
            continue;
        }
        worst = std::max(worst, ratio);
        std::printf("ratio %s: %.2f\n", entry->name.c_str(), ratio);
    }
    // The figure the baseline bounds: the slowest of the pages that wait for answers.
    std::printf("ratio: %.2f\n", worst);
    return 0;
}
