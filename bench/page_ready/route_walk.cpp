// The memory the app keeps as a listener goes through it: the whole app started as the host starts it (its window,
// its plugins, the application library loaded into it) over the sample server, its resident memory (VmRSS) once the
// home shows, and again after each of three walks that open and close every page of the route table once: pushed,
// left until it shows its first data (or a bounded time), popped, its deferred deletions run. The first walk pays
// for what is made once per process (code pages, fonts, the picture cache filling, the players); the growth from
// the second walk to the third is what a walk leaves behind for good. A page still alive after it was popped is
// named, and the pages whose open and close left the most behind on the later walks are listed before the figures.
//
// The resident figures are read after malloc_trim(0), so memory freed back to the heap does not count; the heap's
// bytes in use (which do not move with how the heap is laid out, large blocks included) are printed beside them.
#include "route_walk.h"

#include "journey_ui.h"
#include "page_ready.h"
#include "route_locations.h"
#include "sample_account.h"
#include "sample_catalogue.h"
#include "sample_route_ids.h"
#include "test_env.h"

#include "bean/user_bean.h"
#include "db/pref_keys.h"
#include "engine_view.h"
#include "main_window.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "repository/account_repository.h"
#include "route/app_router.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "tavro_app.h"
#include "vm/login/login_view_model.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
constexpr int kWalks = 3; // the figures read walks 1 to 3
// How long a page with known first data may take to show it, and how long one without is left open.
constexpr int kFirstDataLimitMs = 10000;
constexpr int kOpenWithoutDataMs = 1500;
// Once the first data shows, what the page still has under way (its pictures, its later requests) comes in.
constexpr int kAfterFirstDataMs = 300;
// After the pop: late answers to the closed page come in and find it gone.
constexpr int kAfterCloseMs = 300;
// The pages listed as leaving the most behind.
constexpr std::size_t kListedPages = 10;

// One page of the walk: where it is pushed, with what, and what it shows once its first data is there.
struct WalkStop {
    QString route;
    QString location;
    QVariant arguments;
    std::vector<PageReadyPart> firstData;
};

struct Memory {
    long residentKb = 0;
    long heapKb = 0;
};

// The process's resident memory (VmRSS) and the heap's bytes in use, in kB, after freed memory has gone back to
// the system.
Memory memoryNow() {
    malloc_trim(0);
    Memory memory;
    // The chunks in use and the large blocks (pictures, mostly) that malloc maps on their own.
    const struct mallinfo2 info = mallinfo2();
    memory.heapKb = long((info.uordblks + info.hblkhd) / 1024);
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                memory.residentKb = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return memory;
}

// Every route of the table once, in its order. A route that a page of bench_page_ready opens is pushed as that
// entry pushes it (its sample arguments, its first data); any other has its path filled with sample ids, and the
// few that read arguments get the ones a link of the app would give.
std::vector<WalkStop> walkStops(const Router &router, const std::string &baseUrl) {
    const SampleCatalogue catalogue = makeSampleCatalogue(baseUrl);
    const std::vector<PageReadyEntry> entries = pageReadyEntries(catalogue);
    const QMap<QString, QString> ids = sampleRouteIds(catalogue);
    const QString base = QString::fromStdString(baseUrl);
    const QMap<QString, QVariant> arguments{
        {QStringLiteral("/login/findPwd"), QVariantMap{{QStringLiteral("displayId"), QStringLiteral("listener")}}},
        {QStringLiteral("/program/handouts"), QVariantMap{}},
        {QStringLiteral("/images/preview"),
         QVariantMap{{QStringLiteral("text"), base + QStringLiteral("/cdn/image/cover/podcast-101.png")},
                     {QStringLiteral("id"), QStringLiteral("walk")}}},
        // No address: the page opens no browser, and closes itself as it would after handing one over.
        {QStringLiteral("/web"), QVariantMap{}},
    };
    std::vector<WalkStop> stops;
    for (const RouteDef &route : AppRouter::routes()) {
        WalkStop stop{route.path, filledLocation(route.path, ids), arguments.value(route.path), {}};
        // The episode's page would start playing it; the walk looks at pages, not at playback.
        if (route.path == QLatin1String("/episode/:episodeId"))
            stop.location += QStringLiteral("?autoplay=false");
        for (const PageReadyEntry &entry : entries) {
            if (entry.build || entry.change || entry.location.isEmpty())
                continue;
            if (router.resolve(entry.location, entry.arguments).matchedPath == route.path) {
                stop.location = entry.location;
                stop.arguments = entry.arguments;
                stop.firstData = entry.firstData;
                break;
            }
        }
        stops.push_back(std::move(stop));
    }
    return stops;
}

// What one open and close of a page cost, and whether the page went.
struct StopResult {
    Memory after;
    bool pageKept = false;
    bool firstDataShown = true;
};

StopResult walkOnce(Router &router, PageStack &stack, const WalkStop &stop) {
    StopResult result;
    const int depth = stack.depth();
    router.startPush(stop.location, stop.arguments);
    const QPointer<QWidget> page = stack.currentPage();
    if (stop.firstData.empty()) {
        runLoopFor(kOpenWithoutDataMs);
    } else {
        result.firstDataShown = QTest::qWaitFor(
            [&] {
                if (!page)
                    return true;
                return std::all_of(stop.firstData.begin(), stop.firstData.end(),
                                   [&](const PageReadyPart &part) { return part.shownBy(page) != nullptr; });
            },
            kFirstDataLimitMs);
        runLoopFor(kAfterFirstDataMs);
    }
    // The page may have closed itself, or given its place to another (a livestream to the player page), or opened
    // a dialog over itself: everything above the stack's depth before the push goes.
    while (stack.depth() > depth)
        router.pop();
    runLoopFor(kAfterCloseMs);
    result.pageKept = !page.isNull();
    result.after = memoryNow();
    return result;
}

// The host's window with the application library loaded into it, its plugins registered in their order; the app's
// settings point at the server as a listener's would.
std::unique_ptr<MainWindow> startApp(const std::string &baseUrl, const QString &preferencesFile) {
    {
        SharedPreferencesPlugin preferences(preferencesFile);
        awaitTask(preferences.load());
        const QString base = QString::fromStdString(baseUrl);
        if (!awaitTask(preferences.setString(PrefKeys::apiBaseUrl, base)) ||
            !awaitTask(preferences.setString(PrefKeys::cdnProbeBaseUrl, base)))
            throw std::runtime_error("the settings could not be stored");
    }
    // The players play into nothing, and no session bus sees the media session.
    qputenv("QY_AUDIO_OUTPUT", "null");
    qputenv("QY_VIDEO_OUTPUT", "null");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    auto window = std::make_unique<MainWindow>();
    window->awakeFromNib();
    window->resize(MainWindow::kInitialWidth, MainWindow::kInitialHeight);
    window->show();
    const QString error = window->engineView()->loadApp(QStringLiteral(QY_APP_LIBRARY));
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    const bool shown = QTest::qWaitFor(
        [] {
            PageStack *stack = TavroApp::navigatorKey().currentState();
            return stack && AppRouter::router() && stack->currentPage() &&
                   stack->currentPage()->objectName() == QLatin1String("HomeParentPage");
        },
        20000);
    if (!shown)
        throw std::runtime_error("the home did not show");
    // The home's first load ends with its check for a newer version, which the sample server answers.
    if (!journey::homeSettled(20000))
        throw std::runtime_error("the home did not settle after its first load");
    return window;
}

struct PageGrowth {
    QString route;
    long residentKb = 0;
    long heapKb = 0;
};
} // namespace

int runRouteWalk(const std::string &baseUrl, const QString &preferencesFile, const QStringList &only) {
    std::unique_ptr<MainWindow> window;
    try {
        window = startApp(baseUrl, preferencesFile);
        // What the home still has under way (its pictures) comes in.
        runLoopFor(2000);
        const Memory startup = memoryNow();
        PageStack &stack = *TavroApp::navigatorKey().currentState();
        Router &router = *AppRouter::router();
        signSampleAccountIn(stack.currentPage());
        runLoopFor(2000);
        const Memory signedIn = memoryNow();

        std::vector<WalkStop> stops = walkStops(router, baseUrl);
        if (!only.isEmpty())
            std::erase_if(stops, [&only](const WalkStop &stop) { return !only.contains(stop.route); });
        if (stops.empty())
            throw std::runtime_error("no route of the table is named by --only");

        std::vector<Memory> afterWalk;
        std::map<QString, PageGrowth> growth;
        QStringList kept;
        QStringList withoutData;
        Memory before = signedIn;
        for (int walk = 1; walk <= kWalks; ++walk) {
            for (const WalkStop &stop : stops) {
                const StopResult result = walkOnce(router, stack, stop);
                if (result.pageKept && !kept.contains(stop.route))
                    kept << stop.route;
                if (!result.firstDataShown && !withoutData.contains(stop.route))
                    withoutData << stop.route;
                if (walk > 1) {
                    PageGrowth &page = growth[stop.route];
                    page.route = stop.route;
                    page.residentKb += result.after.residentKb - before.residentKb;
                    page.heapKb += result.after.heapKb - before.heapKb;
                }
                before = result.after;
            }
            runLoopFor(1000);
            afterWalk.push_back(memoryNow());
            before = afterWalk.back();
            std::printf("walk %d: %zu pages opened and closed, resident %ld kB, heap in use %ld kB\n", walk,
                        stops.size(), afterWalk.back().residentKb, afterWalk.back().heapKb);
            std::fflush(stdout);
        }

        std::vector<PageGrowth> pages;
        for (const auto &[route, page] : growth)
            pages.push_back(page);
        std::sort(pages.begin(), pages.end(), [](const PageGrowth &a, const PageGrowth &b) {
            return std::tie(b.heapKb, b.residentKb) < std::tie(a.heapKb, a.residentKb);
        });
        std::printf("what each page's open and close left behind over walks 2 and 3 (heap in use, resident), the "
                    "most first:\n");
        for (std::size_t i = 0; i < std::min(kListedPages, pages.size()); ++i)
            std::printf("  %-45s heap %+6ld kB  resident %+6ld kB\n", qPrintable(pages[i].route), pages[i].heapKb,
                        pages[i].residentKb);
        std::printf("pages still alive after they were popped: %s\n",
                    kept.isEmpty() ? "none" : qPrintable(kept.join(QStringLiteral(", "))));
        if (!withoutData.isEmpty())
            std::printf("pages whose first data did not show within %d ms: %s\n", kFirstDataLimitMs,
                        qPrintable(withoutData.join(QStringLiteral(", "))));
        std::printf("resident once the home showed %ld kB (heap %ld kB); signed in %ld kB (heap %ld kB)\n",
                    startup.residentKb, startup.heapKb, signedIn.residentKb, signedIn.heapKb);
        std::printf("heap_growth_walk2_to_3_kb: %ld kB\n", afterWalk[2].heapKb - afterWalk[1].heapKb);
        std::printf("rss_startup_kb: %ld kB\n", startup.residentKb);
        std::printf("rss_after_walk1_kb: %ld kB\n", afterWalk[0].residentKb);
        std::printf("rss_after_walk3_kb: %ld kB\n", afterWalk[2].residentKb);
        std::printf("rss_growth_walk2_to_3_kb: %ld kB\n", afterWalk[2].residentKb - afterWalk[1].residentKb);
        std::fflush(stdout);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_page_ready --route-walk: %s\n", e.what());
        // Half started, the app is left as it is: the process ends now.
        (void)window.release();
        return 1;
    }
    // The pages go while the services they watch are still there.
    window->hide();
    delete window->engineView()->rootWidget();
    QCoreApplication::processEvents();
    return 0;
}
