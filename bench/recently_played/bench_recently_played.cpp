// Recently played page: its first page over loopback (from building the page to the first painted row), then its
// history grown to 1,000 entries and scrolled by wheel, by page and by jumps of the scroll bar. The baseline, in
// the same run and alternating which goes first, is a QListView of uniform item sizes over a QStringListModel of the
// same titles: shown from the titles at hand, and scrolled the same way. A frame is the scroll step, the posted
// events it causes and the paint they end in.
//
//   bench_recently_played [--rounds N]      (15 rounds unless told)
#include "bench_support.h"
#include "fake_backend.h"
#include "frame_timing.h"
#include "sample_catalogue.h"
#include "test_env.h"

#include "bean/play_history_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/localization_scope.h"
#include "screen/mine/recently_play_page.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/log_utils.h"
#include "widget/paged_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {
constexpr int kHistoryEntries = 1000;
constexpr int kHistoryRounds = 15;
constexpr int kHistoryWheelSteps = 16;
constexpr int kHistoryPageSteps = 8;
// Shares of the scroll bar's maximum, ordered so that the jumps go back and forth instead of
// steadily down the list.
constexpr double kHistoryJumps[] = {0.37, 0.81, 0.12, 0.64, 0.93, 0.25};

// Entry i of the grown history: the catalogue's episodes in turn, every third one with its album, some finished.
qy::ordered_json historyBenchEntry(const SampleCatalogue &catalogue, int i) {
    // The index wraps around, so a catalogue shorter than the history repeats its episodes; the
    // remainder needs at least one episode.
    const qy::ordered_json &episode = catalogue.episodes[std::size_t(i) % catalogue.episodes.size()];
    // Stays null unless a matching album is found below, and both album fields of the entry then
    // come out as JSON null.
    qy::ordered_json album = nullptr;
    if (i % 3 == 0 && episode.at("albumId").is_string()) {
        for (const qy::ordered_json &candidate : catalogue.albums)
            if (candidate.at("id") == episode.at("albumId"))
                album = candidate;
    }
    // Adding i to a twelve-digit base keeps the last group of the id at twelve digits and each id
    // distinct: entry 7 ends in 100000000007.
    return {{"id", "41a70000-0000-4000-8000-" + std::to_string(100000000000LL + i)},
            {"episodeId", episode.at("id")},
            {"albumId", album.is_null() ? qy::ordered_json(nullptr) : album.at("id")},
            {"lastPlayedTime", "2024-03-20T12:00:00Z"},
            {"currentDuration", i % 5},
            {"totalDuration", episode.at("duration")},
            {"finished", i % 7 == 0},
            {"completedCount", i % 7 == 0 ? 1 : 0},
            {"album", album},
            {"episode", episode}};
}

// Notes the first paint of a history row, whenever the row is made.
struct HistoryRowPaintWatcher : QObject {
    QWidget *viewport;
    bool painted = false;
    // The filter sits on the application because the rows do not exist yet when the watcher is
    // made, so there is no row to attach it to.
    explicit HistoryRowPaintWatcher(QWidget *viewport) : viewport(viewport) { qApp->installEventFilter(this); }
    ~HistoryRowPaintWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Only direct children of this viewport count. The filter runs just before the row handles
        // its paint, but a caller looping on the flag sees it only after processEvents returns.
        if (event->type() == QEvent::Paint && watched->parent() == viewport && watched->inherits("EpisodeItemWidget"))
            painted = true;
        // False lets the event travel on, so watching changes nothing for the page.
        return false;
    }
};

// Takes any scroll area, so the page and the baseline go through identical steps: 16 wheel, 8 page
// and 6 jump frames, 30 in all. Each step starts where the previous one left the view.
std::vector<double> historyScrollFrames(QAbstractScrollArea &view) {
    std::vector<double> frames;
    QWidget *viewport = view.viewport();
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < kHistoryWheelSteps; ++i) {
        frames.push_back(timeFrame(view, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            // An angle delta of -120 is one notch of an ordinary wheel, turned to scroll down; the
            // pixel delta is left empty, as for a mouse without one.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // Sent rather than posted, so the wheel is handled inside the timed step.
            QApplication::sendEvent(viewport, &wheel);
        }));
    }
    for (int i = 0; i < kHistoryPageSteps; ++i)
        frames.push_back(timeFrame(view, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
    // The maximum is read anew at each jump, in case the range has changed while scrolling. The
    // position is cut to a whole number: 0.37 of 1001 gives 370.
    for (double at : kHistoryJumps)
        frames.push_back(timeFrame(view, [&] { bar->setValue(int(bar->maximum() * at)); }));
    return frames;
}

double historyMax(const std::vector<double> &values) {
    // A run without frames counts as 0, since the end iterator must not be dereferenced.
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct HistoryRun {
    double shownMs = 0;
    std::vector<double> frames;
};

// The page built and shown in a window as the router shows it, until its first row is painted; then its history
// grown to 1,000 entries and scrolled.
HistoryRun runHistoryPage(const QList<PlayHistoryBean> &grown) {
    HistoryRun run;
    QWidget window;
    LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
    window.resize(1280, 800);
    // The clock starts after the window and its localization are set up, so neither is part of the
    // first-page time.
    QElapsedTimer start;
    start.start();
    // The window owns the page and deletes it when the run returns, so each run builds a new one.
    auto *page = new RecentlyPlayPage(&window);
    page->resize(window.size());
    // Installed before the window is shown so that the first paint cannot be missed. Declared
    // after the window, it is also destroyed first, while the viewport still exists.
    HistoryRowPaintWatcher rows(page->list()->viewport());
    window.show();
    while (!rows.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    run.shownMs = double(start.nsecsElapsed()) / 1e6;
    // The page's own request must end before the items are replaced, or its answer could arrive
    // during the grown list's measurement.
    while (page->controller()->isRequestRunning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    page->controller()->setItems(grown);
    // Handles the events posted by the replacement now, so they are not charged to the first
    // scroll frame.
    QApplication::processEvents();
    run.frames = historyScrollFrames(*page->list());
    return run;
}

HistoryRun runHistoryBaseline(const QStringList &titles) {
    HistoryRun run;
    // Declared before the view, so the model outlives the view that points to it.
    QStringListModel model;
    QListView view;
    view.resize(1280, 744);
    QElapsedTimer start;
    start.start();
    view.setUniformItemSizes(true);
    model.setStringList(titles.mid(0, 10));
    view.setModel(&model);
    view.show();
    {
        // The inner block removes the watcher before the scroll frames are timed.
        BenchPaintWatcher watcher(view.viewport());
        while (!watcher.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    run.shownMs = double(start.nsecsElapsed()) / 1e6;
    model.setStringList(titles);
    QApplication::processEvents();
    run.frames = historyScrollFrames(view);
    return run;
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    // Debug output is swallowed, so printing does not weigh on the timings.
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    runInEventLoop(UserData::getInstance(), 10000);
    awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("bench-device")));
    CdnBaseUrlResolver::resetForTests();
    FakeBackend server;
    if (!server.start())
        return 1;
    installSampleCatalogue(server);
    const SampleCatalogue catalogue = makeSampleCatalogue(server.baseUrl());
    std::vector<qy::ordered_json> history;
    for (int i = 0; i < kHistoryEntries; ++i)
        history.push_back(historyBenchEntry(catalogue, i));
    // The handler keeps its own copy of the history and cuts each page at its end: a skip of 990
    // with a maximum of 20 returns entries 990 to 999. A maximum that is not a number reads as 0
    // and gives an empty page.
    server.route("GET", "/api/podcast-management/play-history/flutter", [history](const FakeRequest &r) {
        const int skip = std::atoi(r.queryParam("SkipCount").c_str());
        const int max = std::atoi(r.queryParam("MaxResultCount").c_str());
        qy::ordered_json items = qy::ordered_json::array();
        for (int i = skip; i < skip + max && i < int(history.size()); ++i)
            items.push_back(history[std::size_t(i)]);
        return FakeResponse{
            200, qy::ordered_json{{"items", items}, {"totalCount", history.size()}}.dump(), "application/json", {}};
    });
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));

    int rounds = kHistoryRounds;
    // Stopping one short of the last argument guarantees a value after the option. A value such as
    // "abc" reads as 0 and is raised to 1 round.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = qMax(1, std::atoi(argv[i + 1]));
    }
    QList<PlayHistoryBean> grown;
    QStringList titles;
    for (const qy::ordered_json &entry : history) {
        grown << PlayHistoryBean::fromJson(entry);
        // A missing name becomes an empty title, so both lists keep the same number of rows.
        titles << grown.last().episode->name.value_or(QString());
    }

    // Warm both: fonts, styles, pictures and the connection are made once per process.
    runHistoryPage(grown);
    runHistoryBaseline(titles);
    std::vector<double> oursShown, baseShown, oursLongest, baseLongest, oursFrames, baseFrames;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // Even rounds run the page first, odd rounds the baseline.
            const bool mine = (round + turn) % 2 == 0;
            const HistoryRun run = mine ? runHistoryPage(grown) : runHistoryBaseline(titles);
            (mine ? oursShown : baseShown).push_back(run.shownMs);
            (mine ? oursLongest : baseLongest).push_back(historyMax(run.frames));
            std::vector<double> &all = mine ? oursFrames : baseFrames;
            // Frames are pooled over all runs, while the longest is kept per run: 15 rounds give
            // 450 frames but 15 longest values a side.
            all.insert(all.end(), run.frames.begin(), run.frames.end());
        }
    }
    std::printf("recently played at 1280x800, %d alternating rounds after a warm-up; baseline: QListView (uniform item "
                "sizes) over a QStringListModel of the titles\n",
                rounds);
    std::printf("first page: building the page until its first row is painted, the request over loopback "
                "included (the baseline has its titles at hand); frames: %d wheel steps, %d page steps, %d jumps "
                "over %d entries\n",
                kHistoryWheelSteps, kHistoryPageSteps, int(std::size(kHistoryJumps)), kHistoryEntries);
    std::printf("targets: first page <= 100 ms, scroll frames <= 16 ms\n");
    printSpread("first page (ours)", oursShown, 1, "ms");
    printSpread("first page (baseline)", baseShown, 1, "ms");
    printSpread("frame (ours)", oursFrames, 1, "ms");
    printSpread("frame (baseline)", baseFrames, 1, "ms");
    printSpread("longest frame of a run (ours)", oursLongest, 1, "ms");
    printSpread("longest frame of a run (baseline)", baseLongest, 1, "ms");
    std::printf("first page: %.1f ms\n", medianOf(oursShown));
    std::printf("longest scroll frame: %.2f ms\n", medianOf(oursLongest));
    // Divides the two medians of longest frames, so a single stalled run hardly moves it; above 1
    // means the page is slower than the baseline.
    std::printf("ratio: %.2f\n", medianOf(oursLongest) / medianOf(baseLongest));
    return 0;
}
