// Today's updates page: its first page over loopback (from building the page to the first painted row), then its
// list grown to 1,000 episodes and scrolled by wheel, by page and by jumps of the scroll bar. The baseline, in the
// same run and alternating which goes first, is a QListView of uniform item sizes over a QStringListModel of the
// same titles: shown from the titles at hand, and scrolled the same way. A frame is the scroll step, the posted
// events it causes and the paint they end in.
//
//   bench_today_list [--rounds N]      (15 rounds unless told)
#include "bench_support.h"
#include "fake_backend.h"
#include "frame_timing.h"
#include "sample_catalogue.h"
#include "sample_collections.h"
#include "test_env.h"

#include "bean/audio_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/localization_scope.h"
#include "screen/home/update_today_page.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/log_utils.h"
#include "widget/paged_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QStringListModel>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {
constexpr int kGrownRows = 1000;
constexpr int kTodayRounds = 15;
constexpr int kTodayWheelSteps = 16;
constexpr int kTodayPageSteps = 8;
constexpr double kTodayJumps[] = {0.37, 0.81, 0.12, 0.64, 0.93, 0.25};

// Notes the first paint of a row of the list, whenever the row is made.
struct TodayRowPaintWatcher : QObject {
    QWidget *viewport;
    bool painted = false;
    explicit TodayRowPaintWatcher(QWidget *viewport) : viewport(viewport) { qApp->installEventFilter(this); }
    ~TodayRowPaintWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->parent() == viewport && watched->inherits("EpisodeItemWidget"))
            painted = true;
        return false;
    }
};

std::vector<double> todayScrollFrames(QAbstractScrollArea &view) {
    std::vector<double> frames;
    QWidget *viewport = view.viewport();
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < kTodayWheelSteps; ++i) {
        frames.push_back(timeFrame(view, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }));
    }
    for (int i = 0; i < kTodayPageSteps; ++i)
        frames.push_back(timeFrame(view, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
    for (double at : kTodayJumps)
        frames.push_back(timeFrame(view, [&] { bar->setValue(int(bar->maximum() * at)); }));
    return frames;
}

double todayMax(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct TodayRun {
    double shownMs = 0;
    std::vector<double> frames;
};

// The page built and shown in a window as the router shows it, until its first row is painted; then the list
// grown to 1,000 rows and scrolled.
TodayRun runPage(const QList<AudioBean> &grown) {
    TodayRun run;
    QWidget window;
    LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
    window.resize(1280, 800);
    QElapsedTimer start;
    start.start();
    auto *page = new UpdateTodayPage(&window);
    page->resize(window.size());
    // The first row may be built and painted within one turn of the loop: every paint is watched from the start.
    TodayRowPaintWatcher rows(page->list()->viewport());
    window.show();
    while (!rows.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    run.shownMs = double(start.nsecsElapsed()) / 1e6;
    while (page->pagingController()->isRequestRunning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    PagingController<AudioBean> *controller = page->pagingController();
    controller->setItems(grown);
    QApplication::processEvents();
    run.frames = todayScrollFrames(*page->list());
    return run;
}

TodayRun runBaseline(const QStringList &titles) {
    TodayRun run;
    QStringListModel model;
    QListView view;
    view.resize(1280, 710);
    QElapsedTimer start;
    start.start();
    view.setUniformItemSizes(true);
    model.setStringList(titles.mid(0, 20));
    view.setModel(&model);
    view.show();
    {
        BenchPaintWatcher watcher(view.viewport());
        while (!watcher.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    run.shownMs = double(start.nsecsElapsed()) / 1e6;
    model.setStringList(titles);
    QApplication::processEvents();
    run.frames = todayScrollFrames(view);
    return run;
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    runInEventLoop(UserData::getInstance(), 10000);
    awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("bench-device")));
    CdnBaseUrlResolver::resetForTests();
    FakeBackend server;
    if (!server.start())
        return 1;
    installSampleCatalogue(server);
    const SampleCatalogue catalogue = makeSampleCatalogue(server.baseUrl());
    const qy::ordered_json today = SampleCollections::todayEpisodes(catalogue);
    server.route("GET", "/api/podcast-management/flutter-home/get-today-episodes", [today](const FakeRequest &r) {
        const int skip = std::atoi(r.queryParam("SkipCount").c_str());
        const int max = std::atoi(r.queryParam("MaxResultCount").c_str());
        qy::ordered_json items = qy::ordered_json::array();
        for (int i = skip; i < skip + max; ++i)
            items.push_back(today[std::size_t(i) % today.size()]);
        return FakeResponse{
            200, qy::ordered_json{{"items", items}, {"totalCount", kGrownRows}}.dump(), "application/json", {}};
    });
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));

    int rounds = kTodayRounds;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = qMax(1, std::atoi(argv[i + 1]));
    }
    QList<AudioBean> grown;
    QStringList titles;
    for (int i = 0; i < kGrownRows; ++i) {
        qy::ordered_json record = today[std::size_t(i) % today.size()];
        record["id"] = record["id"].get<std::string>() + "-" + std::to_string(i);
        grown << AudioBean::fromJson(record);
        titles << grown.last().name.value_or(QString());
    }

    // Warm both: fonts, styles, pictures and the connection are made once per process.
    runPage(grown);
    runBaseline(titles);
    std::vector<double> oursShown, baseShown, oursLongest, baseLongest, oursFrames, baseFrames;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool mine = (round + turn) % 2 == 0;
            const TodayRun run = mine ? runPage(grown) : runBaseline(titles);
            (mine ? oursShown : baseShown).push_back(run.shownMs);
            (mine ? oursLongest : baseLongest).push_back(todayMax(run.frames));
            std::vector<double> &all = mine ? oursFrames : baseFrames;
            all.insert(all.end(), run.frames.begin(), run.frames.end());
        }
    }
    std::printf("today's page at 1280x800, %d alternating rounds after a warm-up; baseline: QListView (uniform item "
                "sizes) over a QStringListModel of the titles\n",
                rounds);
    std::printf("first page: building the page until its first row is painted, the request over loopback "
                "included (the baseline has its titles at hand); frames: %d wheel steps, %d page steps, %d jumps "
                "over %d rows\n",
                kTodayWheelSteps, kTodayPageSteps, int(std::size(kTodayJumps)), kGrownRows);
    std::printf("targets: first page <= 100 ms, scroll frames <= 16 ms\n");
    printSpread("first page (ours)", oursShown, 1, "ms");
    printSpread("first page (baseline)", baseShown, 1, "ms");
    printSpread("frame (ours)", oursFrames, 1, "ms");
    printSpread("frame (baseline)", baseFrames, 1, "ms");
    printSpread("longest frame of a run (ours)", oursLongest, 1, "ms");
    printSpread("longest frame of a run (baseline)", baseLongest, 1, "ms");
    std::printf("first page: %.1f ms\n", medianOf(oursShown));
    std::printf("longest scroll frame: %.2f ms\n", medianOf(oursLongest));
    std::printf("ratio: %.2f\n", medianOf(oursLongest) / medianOf(baseLongest));
    return 0;
}
