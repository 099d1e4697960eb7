// The favourites page's episode tab with 1,000 favourite episodes paged in, against the shared episode list
// (EpisodeListView) showing the same list-style rows, in the same run and alternating which goes first. Per round:
// the first page (from building the view until its first row is painted; the page asks the fake backend for its
// first ten over loopback, the list is handed the same ten rows), the page scrolled to its end again and again until
// its 100 pages are in, scroll frames over the 1,000 rows (wheel, page and scroll-bar jumps), and favourite changes
// heard while the rows are in view: an episode unfavourited elsewhere leaves, and comes back when favourited again
// (for the list, its rows replaced without that row and with it again). A frame is the step, the posted events it
// causes (the bus's queued delivery among them) and the paint they end in.
//
//   bench_my_collect [--rounds N]   (7 rounds unless told)
#include "bench_support.h"
#include "episode_page_bench.h"
#include "fake_backend.h"
#include "frame_timing.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/localization_scope.h"
#include "net/app_net.h"
#include "screen/mine/my_collect_page.h"
#include "service/audio_player_service.h"
#include "utils/event_bus.h"
#include "utils/log_utils.h"
#include "widget/episode_list_view.h"
#include "widget/paged_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int kCollectRows = 1000;
constexpr int kCollectRounds = 7;
// The row whose episode changes: in view at the top of the list.
constexpr int kChangedRow = 3;

struct CollectRun {
    double firstMs = 0;
    double growMs = 0;
    std::vector<double> frames;
    std::vector<double> changes;
};

// Notes the first paint of an episode row in the viewport.
struct CollectRowPaintWatcher : QObject {
    QWidget *viewport;
    bool painted = false;
    explicit CollectRowPaintWatcher(QWidget *viewport) : viewport(viewport) { qApp->installEventFilter(this); }
    ~CollectRowPaintWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->parent() == viewport && watched->inherits("EpisodeItemWidget"))
            painted = true;
        return false;
    }
};

void collectSettle(PagingControllerBase *controller) {
    while (controller->isRequestRunning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
}

CollectRun runCollectPage() {
    CollectRun run;
    QWidget window;
    LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
    window.resize(1280, 800);
    QElapsedTimer start;
    start.start();
    auto *page = new MyCollectPage(&window);
    page->resize(window.size());
    MyCollectPageState *state = page->state();
    PagedListView *list = state->list(0);
    CollectRowPaintWatcher rows(list->viewport());
    window.show();
    while (!rows.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    run.firstMs = double(start.nsecsElapsed()) / 1e6;

    // Paged in as a listener scrolling to the end does it, page after page.
    QElapsedTimer growing;
    growing.start();
    PagingController<AudioBean> *controller = state->episodeController();
    collectSettle(controller);
    while (controller->status() != PagingStatus::completed) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QApplication::processEvents();
        collectSettle(controller);
    }
    run.growMs = double(growing.nsecsElapsed()) / 1e6;
    if (controller->itemCount() != kCollectRows)
        std::fprintf(stderr, "only %d favourites paged in\n", controller->itemCount());
    run.frames = benchPageScrollFrames(*list);

    list->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    const QString id = controller->items().at(kChangedRow).id.value_or(QString());
    for (bool isFavorite : {false, true}) {
        run.changes.push_back(timeFrame(*list, [&] {
            EventBus::instance().emit_(EpisodeFavoriteChangedEvent{id, isFavorite});
        }));
    }
    if (controller->itemCount() != kCollectRows || controller->items().at(kChangedRow).id != id)
        std::fprintf(stderr, "the changed episode did not come back to its place\n");
    return run;
}

CollectRun runCollectList(const QList<AudioBean> &all) {
    CollectRun run;
    const auto rowsOf = [](const QList<AudioBean> &episodes) {
        QList<EpisodeItemData> rows;
        rows.reserve(episodes.size());
        for (qsizetype i = 0; i < episodes.size(); ++i) {
            EpisodeItemData row = benchPageRow(episodes[i], int(i), int(episodes.size()), EpisodeItemStyle::list);
            row.showPodcastIcon = true;
            row.showPodcastName = true;
            rows << row;
        }
        return rows;
    };
    EpisodeListView view;
    LocalizationScope::install(&view, AppLocale(QStringLiteral("zh")));
    view.resize(1280, 656);
    QElapsedTimer start;
    start.start();
    view.setRows(rowsOf(all.mid(0, 10)));
    view.show();
    run.firstMs = msUntilPainted(view.viewport(), start);
    QElapsedTimer growing;
    growing.start();
    for (qsizetype shown = 20; shown <= all.size(); shown += 10) {
        view.setRows(rowsOf(all.mid(0, shown)));
        QApplication::processEvents();
    }
    run.growMs = double(growing.nsecsElapsed()) / 1e6;
    run.frames = benchPageScrollFrames(view);
    view.verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    QList<AudioBean> without = all;
    without.removeAt(kChangedRow);
    for (const QList<AudioBean> *shown : {static_cast<const QList<AudioBean> *>(&without), &all})
        run.changes.push_back(timeFrame(view, [&] { view.setRows(rowsOf(*shown)); }));
    return run;
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    int rounds = kCollectRounds;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = qMax(1, std::atoi(argv[i + 1]));
    }

    FakeBackend server;
    if (!server.start())
        return 1;
    std::vector<qy::ordered_json> favourites;
    QList<AudioBean> all;
    for (int i = 0; i < kCollectRows; ++i) {
        qy::ordered_json episode = benchPageEpisode(i);
        episode["podcast"] = {{"id", "p1"}, {"name", "晨光电台"}};
        favourites.push_back(episode);
        all << AudioBean::fromJson(episode);
    }
    server.route("GET", "/api/podcast-management/episode/flutter/favorite", [favourites](const FakeRequest &r) {
        const int skip = std::atoi(r.queryParam("SkipCount").c_str());
        const int max = std::atoi(r.queryParam("MaxResultCount").c_str());
        qy::ordered_json items = qy::ordered_json::array();
        for (int i = skip; i < skip + max && i < int(favourites.size()); ++i)
            items.push_back(favourites[std::size_t(i)]);
        return FakeResponse{
            200, qy::ordered_json{{"items", items}, {"totalCount", favourites.size()}}.dump(), "application/json", {}};
    });
    server.routeJson("POST", "/api/podcast-management/play-history/flutter/completed-episodes", "[]");
    runInEventLoop(UserData::getInstance(), 10000);
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
    AppNet::resetForTests();
    // No playback engine: the page only asks whether one exists.
    AudioPlayerService::setCreationErrorForTests(QStringLiteral("bench"));

    // Warm both: fonts, styles and the connection are made once per process.
    runCollectPage();
    runCollectList(all);
    std::vector<double> oursFirst, listFirst, oursFrames, listFrames, oursChanges, listChanges, grows;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool ours = (round + turn) % 2 == 0;
            const CollectRun run = ours ? runCollectPage() : runCollectList(all);
            (ours ? oursFirst : listFirst).push_back(run.firstMs);
            auto &frames = ours ? oursFrames : listFrames;
            frames.insert(frames.end(), run.frames.begin(), run.frames.end());
            auto &changes = ours ? oursChanges : listChanges;
            changes.insert(changes.end(), run.changes.begin(), run.changes.end());
            if (ours)
                grows.push_back(run.growMs);
        }
    }
    std::printf("favourites, episode tab at 1280x800, %d alternating rounds after a warm-up; baseline: the shared "
                "episode list (EpisodeListView) with the same list-style rows\n",
                rounds);
    std::printf("first page: building until the first row is painted, the request over loopback included (the "
                "baseline has its ten rows at hand); frames over %d favourites; a change: one episode unfavourited "
                "and favourited again elsewhere, heard on the bus, with its redraw (the baseline replaces its rows)\n",
                kCollectRows);
    std::printf("targets: first page <= 100 ms, scroll frames <= 16 ms, a favourite change with its redraw <= 16 ms\n");
    printSpread("first page (ours)", oursFirst, 1, "ms");
    printSpread("first page (baseline)", listFirst, 1, "ms");
    printSpread("frame (ours)", oursFrames, 1, "ms");
    printSpread("frame (baseline)", listFrames, 1, "ms");
    printSpread("favourite change (ours)", oursChanges, 1, "ms");
    printSpread("favourite change (baseline)", listChanges, 1, "ms");
    std::printf("paged in to 1,000 by 100 pages: %.1f ms\n", medianOf(grows));
    std::printf("first page: %.2f ms\n", medianOf(oursFirst));
    std::printf("scroll frame p95: %.2f ms\n", quantileOf(oursFrames, 0.95));
    std::printf("longest favourite change: %.2f ms\n", *std::max_element(oursChanges.begin(), oursChanges.end()));
    std::printf("favourite change: %.2f ms\n", medianOf(oursChanges));
    std::printf("scroll frame: %.2f ms\n", medianOf(oursFrames));
    std::printf("ratio: %.2f\n", medianOf(oursFrames) / medianOf(listFrames));
    return 0;
}
