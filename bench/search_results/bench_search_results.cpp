// The search results: the episode list of the episode and album search and the podcast list of the podcast search.
// Each page is built and shown in a window as the router shows it and timed until its first row is painted (the
// request over loopback included; the podcast search submits its keyword at once); then the list is grown to 1,000
// rows by paging as a user scrolling to its end grows it (100 requests of 10), and scrolled by wheel, by page and
// by jumps of the scroll bar. The baseline, in the same run and alternating which goes first, is a QListView of
// uniform item sizes over a QStringListModel of the same titles: shown from the titles at hand, and scrolled the
// same way. A frame is the scroll step, the posted events it causes and the paint they end in.
//
//   bench_search_results [--rounds N]      (9 rounds unless told)
#include "bench_support.h"
#include "fake_backend.h"
#include "frame_timing.h"
#include "sample_catalogue.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/localization_scope.h"
#include "screen/search/search_bar.h"
#include "screen/search/search_program_collection_page.h"
#include "screen/search/search_type_page.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/log_utils.h"
#include "widget/paged_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {
constexpr int kSearchGrownRows = 1000;
constexpr int kSearchRounds = 9;
constexpr int kSearchWheelSteps = 16;
constexpr int kSearchPageSteps = 8;
constexpr double kSearchJumps[] = {0.37, 0.81, 0.12, 0.64, 0.93, 0.25};
const char *const kSearchKeyword = "星";

// Notes the first paint of a row of the list, whenever the row is made.
struct SearchRowPaintWatcher : QObject {
    QWidget *viewport;
    bool painted = false;
    explicit SearchRowPaintWatcher(QWidget *viewport) : viewport(viewport) { qApp->installEventFilter(this); }
    ~SearchRowPaintWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->parent() == viewport &&
            (watched->inherits("EpisodeItemWidget") || watched->inherits("QAbstractButton")))
            painted = true;
        return false;
    }
};

std::vector<double> searchScrollFrames(QAbstractScrollArea &view) {
    std::vector<double> frames;
    QWidget *viewport = view.viewport();
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    for (int i = 0; i < kSearchWheelSteps; ++i) {
        frames.push_back(timeFrame(view, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }));
    }
    for (int i = 0; i < kSearchPageSteps; ++i)
        frames.push_back(timeFrame(view, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
    for (double at : kSearchJumps)
        frames.push_back(timeFrame(view, [&] { bar->setValue(int(bar->maximum() * at)); }));
    return frames;
}

double searchMax(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct SearchRun {
    double shownMs = 0;
    double growMs = 0;
    std::vector<double> frames;
};

// Scrolls the list to its end until it holds the rows, as a user reading on grows it: each time the list asks
// for the next page, waits for it.
template <class Item> double growByPaging(PagedListView *list, PagingController<Item> *controller) {
    QElapsedTimer clock;
    clock.start();
    while (controller->itemCount() < kSearchGrownRows && controller->nextKey()) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    while (controller->isRequestRunning())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (controller->itemCount() < kSearchGrownRows) {
        std::fprintf(stderr, "the list stopped at %d rows\n", controller->itemCount());
        std::exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

SearchRun runEpisodes() {
    SearchRun run;
    QWidget window;
    LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
    window.resize(1280, 800);
    QElapsedTimer start;
    start.start();
    auto *page = new SearchProgramCollectionPage(
        QVariantMap{{QStringLiteral("Filter"), QString::fromUtf8(kSearchKeyword)}}, &window);
    page->resize(window.size());
    SearchRowPaintWatcher rows(page->episodeList()->viewport());
    window.show();
    while (!rows.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    run.shownMs = double(start.nsecsElapsed()) / 1e6;
    run.growMs = growByPaging(page->episodeList(), page->episodePagingController());
    run.frames = searchScrollFrames(*page->episodeList());
    return run;
}

SearchRun runPodcasts() {
    SearchRun run;
    QWidget window;
    LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
    window.resize(1280, 800);
    QElapsedTimer start;
    start.start();
    auto *page = new SearchTypePage(&window);
    page->resize(window.size());
    SearchRowPaintWatcher rows(page->list()->viewport());
    window.show();
    // The keyword submitted as soon as the page shows.
    page->searchBar()->field()->setText(QString::fromUtf8(kSearchKeyword));
    emit page->searchBar()->submitted();
    while (!rows.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    run.shownMs = double(start.nsecsElapsed()) / 1e6;
    run.growMs = growByPaging(page->list(), page->podcastPagingController());
    run.frames = searchScrollFrames(*page->list());
    return run;
}

SearchRun runBaseline(const QStringList &titles) {
    SearchRun run;
    QStringListModel model;
    QListView view;
    view.resize(1280, 700);
    QElapsedTimer start;
    start.start();
    view.setUniformItemSizes(true);
    model.setStringList(titles.mid(0, 10));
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
    run.frames = searchScrollFrames(view);
    return run;
}

// A page of 10 of the 1,000 results, cycling through the catalogue's records with ids of their own.
FakeBackend::Handler pagesOf(const qy::ordered_json &records, const char *prefix) {
    return [records, prefix = std::string(prefix)](const FakeRequest &r) {
        const int skip = std::atoi(r.queryParam("SkipCount").c_str());
        const int max = std::atoi(r.queryParam("MaxResultCount").c_str());
        qy::ordered_json items = qy::ordered_json::array();
        for (int i = skip; i < skip + max && i < kSearchGrownRows; ++i) {
            qy::ordered_json record = records[std::size_t(i) % records.size()];
            record["id"] = prefix + std::to_string(i);
            items.push_back(std::move(record));
        }
        return FakeResponse{
            200, qy::ordered_json{{"items", items}, {"totalCount", kSearchGrownRows}}.dump(), "application/json", {}};
    };
}

void printRuns(const char *what, const std::vector<SearchRun> &ours, const std::vector<SearchRun> &base) {
    std::vector<double> shown, grow, frames, longest, baseFrames, baseLongest;
    for (const SearchRun &run : ours) {
        shown.push_back(run.shownMs);
        grow.push_back(run.growMs);
        frames.insert(frames.end(), run.frames.begin(), run.frames.end());
        longest.push_back(searchMax(run.frames));
    }
    for (const SearchRun &run : base) {
        baseFrames.insert(baseFrames.end(), run.frames.begin(), run.frames.end());
        baseLongest.push_back(searchMax(run.frames));
    }
    std::printf("-- %s\n", what);
    printSpread("first page (ours)", shown, 1, "ms");
    printSpread("grown to 1,000 rows by 100 pages (ours)", grow, 1, "ms");
    printSpread("frame (ours)", frames, 1, "ms");
    printSpread("frame (baseline)", baseFrames, 1, "ms");
    printSpread("longest frame of a run (ours)", longest, 1, "ms");
    printSpread("longest frame of a run (baseline)", baseLongest, 1, "ms");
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
    server.route("GET", "/api/podcast-management/episode/flutter", pagesOf(catalogue.episodes, "search-e"));
    server.route("GET", "/api/podcast-management/podcast/flutter", pagesOf(catalogue.podcasts, "search-p"));
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));

    int rounds = kSearchRounds;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = qMax(1, std::atoi(argv[i + 1]));
    }
    QStringList episodeTitles;
    QStringList podcastTitles;
    for (int i = 0; i < kSearchGrownRows; ++i) {
        episodeTitles << QString::fromStdString(
            catalogue.episodes[std::size_t(i) % catalogue.episodes.size()].value("name", std::string()));
        podcastTitles << QString::fromStdString(
            catalogue.podcasts[std::size_t(i) % catalogue.podcasts.size()].value("name", std::string()));
    }

    // Warm everything once: fonts, styles, pictures and the connection are made once per process.
    runEpisodes();
    runPodcasts();
    runBaseline(episodeTitles);
    std::vector<SearchRun> episodes, podcasts, episodeBase, podcastBase;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                episodes.push_back(runEpisodes());
                podcasts.push_back(runPodcasts());
            } else {
                episodeBase.push_back(runBaseline(episodeTitles));
                podcastBase.push_back(runBaseline(podcastTitles));
            }
        }
    }
    std::printf("search results at 1280x800, %d alternating rounds after a warm-up; baseline: QListView (uniform item "
                "sizes) over a QStringListModel of the titles\n",
                rounds);
    std::printf("first page: building the page until its first row is painted, the request over loopback included "
                "(the baseline has its titles at hand); frames: %d wheel steps, %d page steps, %d jumps over %d rows "
                "grown by paging\n",
                kSearchWheelSteps, kSearchPageSteps, int(std::size(kSearchJumps)), kSearchGrownRows);
    std::printf("targets: first page <= 100 ms, scroll frames <= 16 ms\n");
    printRuns("episode results (the episode and album search)", episodes, episodeBase);
    printRuns("podcast results (the podcast search)", podcasts, podcastBase);
    const auto medianOfRuns = [](const std::vector<SearchRun> &runs, auto field) {
        std::vector<double> values;
        for (const SearchRun &run : runs)
            values.push_back(field(run));
        return medianOf(values);
    };
    const auto shownOf = [](const SearchRun &run) { return run.shownMs; };
    const auto longestOf = [](const SearchRun &run) { return searchMax(run.frames); };
    const double episodeLongest = medianOfRuns(episodes, longestOf);
    const double podcastLongest = medianOfRuns(podcasts, longestOf);
    const double baseLongest = (medianOfRuns(episodeBase, longestOf) + medianOfRuns(podcastBase, longestOf)) / 2.0;
    std::printf("episode results first page: %.1f ms\n", medianOfRuns(episodes, shownOf));
    std::printf("podcast results first page: %.1f ms\n", medianOfRuns(podcasts, shownOf));
    std::printf("episode results longest scroll frame: %.2f ms\n", episodeLongest);
    std::printf("podcast results longest scroll frame: %.2f ms\n", podcastLongest);
    std::printf("ratio: %.2f\n", qMax(episodeLongest, podcastLongest) / baseLongest);
    return 0;
}
