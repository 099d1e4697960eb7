// The podcast page's episodes tab at 1,000 rows, against the shared episode list (EpisodeListView) showing the same
// compact rows, in the same run and alternating which goes first. Per round: the first page (from building the
// view until its first row is painted; the page asks the fake backend for it over loopback, the list is handed
// the same ten rows), scroll frames over 1,000 rows (wheel, page and scroll-bar jumps: the step, the posted events
// it causes and the paint they end in), and a switch of tab and back (the page's tabs; for the list, its rows
// replaced by other rows and back).
//
//   bench_program_details [--rounds N]   (9 rounds unless told)
#include "bench_support.h"
#include "episode_page_bench.h"
#include "fake_backend.h"
#include "fake_content_endpoints.h"
#include "frame_timing.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "screen/program/program_details_page.h"
#include "service/audio_player_service.h"
#include "utils/log_utils.h"
#include "widget/episode_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {
constexpr int kProgramRows = 1000;
constexpr int kProgramRounds = 9;

struct ProgramRun {
    double firstMs = 0;
    std::vector<double> frames;
    double switchMs = 0;
};

EpisodeItemData compactRow(const AudioBean &episode, int index, int count) {
    return benchPageRow(episode, index, count, EpisodeItemStyle::compact);
}

ProgramRun runPage(const QList<AudioBean> &all) {
    ProgramRun run;
    QElapsedTimer start;
    start.start();
    auto page = std::make_unique<ProgramDetailsPage>(QVariantMap{{QStringLiteral("CategoryId"), QStringLiteral("p1")}});
    page->resize(1280, 800);
    page->show();
    while (page->list()->builtRowWidgets().isEmpty())
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    run.firstMs = msUntilPainted(page->list()->builtRowWidgets().first(), start);
    // The tab grown to 1,000 rows, as 100 pages would leave it.
    ProgramDetailsViewModel *model = page->viewModel();
    while (model->isLoadingEpisodes || model->isLoadingMore)
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    model->episodes = all;
    model->episodePage = int(all.size()) / ProgramDetailsViewModel::kEpisodePageSize - 1;
    emit model->changed();
    QApplication::processEvents();
    run.frames = benchPageScrollFrames(*page->list());
    // The albums are loaded once before the timed switch, so both switches show rows already held.
    QAbstractButton *albums = page->header()->tabButtons().at(1);
    QAbstractButton *episodes = page->header()->tabButtons().at(0);
    albums->click();
    while (model->isLoadingAlbums || model->albums.isEmpty())
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    episodes->click();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    run.switchMs = timeFrame(*page->list(), [&] { albums->click(); });
    run.switchMs += timeFrame(*page->list(), [&] { episodes->click(); });
    run.switchMs /= 2;
    return run;
}

ProgramRun runList(const QList<AudioBean> &all, const QList<AudioBean> &others) {
    ProgramRun run;
    QElapsedTimer start;
    start.start();
    auto view = std::make_unique<EpisodeListView>();
    view->resize(1280, 710);
    QList<EpisodeItemData> first;
    for (int i = 0; i < 10; ++i)
        first << compactRow(all[i], i, 10);
    view->setRows(first);
    view->show();
    while (!view->builtRow(0))
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    run.firstMs = msUntilPainted(view->builtRow(0), start);
    QList<EpisodeItemData> rows;
    QList<EpisodeItemData> otherRows;
    for (int i = 0; i < all.size(); ++i)
        rows << compactRow(all[i], i, int(all.size()));
    for (int i = 0; i < others.size(); ++i)
        otherRows << compactRow(others[i], i, int(others.size()));
    view->setRows(rows);
    QApplication::processEvents();
    run.frames = benchPageScrollFrames(*view);
    run.switchMs = timeFrame(*view, [&] { view->setRows(otherRows); });
    run.switchMs += timeFrame(*view, [&] { view->setRows(rows); });
    run.switchMs /= 2;
    return run;
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    int rounds = kProgramRounds;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = qMax(1, std::atoi(argv[i + 1]));
    }
    FakeBackend server;
    if (!server.start())
        return 1;
    FakeContentSeed seed;
    seed.podcasts.push_back({{"id", "p1"}, {"name", "晨光电台"}, {"oneWord", "城市醒来的声音"}});
    QList<AudioBean> all;
    QList<AudioBean> others;
    for (int i = 0; i < kProgramRows; ++i) {
        seed.episodes.push_back(benchPageEpisode(i));
        all << AudioBean::fromJson(benchPageEpisode(i));
        qy::ordered_json other = benchPageEpisode(i);
        other["id"] = "x" + std::to_string(i);
        others << AudioBean::fromJson(other);
    }
    for (int i = 0; i < 40; ++i)
        seed.albums.push_back({{"id", "a" + std::to_string(i)}, {"podcastId", "p1"}, {"name", "合集"}});
    auto content = installFakeContentEndpoints(server, std::move(seed));
    runInEventLoop(UserData::getInstance(), 10000);
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
    AppNet::resetForTests();
    // No playback engine: the page only asks whether one exists.
    AudioPlayerService::setCreationErrorForTests(QStringLiteral("bench"));

    runPage(all);
    runList(all, others);
    std::vector<double> oursFirst, listFirst, oursFrames, listFrames, oursSwitch, listSwitch;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool ours = (round + k) % 2 == 0;
            const ProgramRun run = ours ? runPage(all) : runList(all, others);
            (ours ? oursFirst : listFirst).push_back(run.firstMs);
            auto &frames = ours ? oursFrames : listFrames;
            frames.insert(frames.end(), run.frames.begin(), run.frames.end());
            (ours ? oursSwitch : listSwitch).push_back(run.switchMs);
        }
    }
    const double first = medianOf(oursFirst);
    const double frame = medianOf(oursFrames);
    const double slowFrame = quantileOf(oursFrames, 0.95);
    const double tabSwitch = medianOf(oursSwitch);
    std::printf("baseline first page: %.2f ms\n", medianOf(listFirst));
    std::printf("baseline scroll frame: %.2f ms (p95 %.2f ms)\n", medianOf(listFrames), quantileOf(listFrames, 0.95));
    std::printf("baseline rows replaced: %.2f ms\n", medianOf(listSwitch));
    std::printf("first page: %.2f ms\n", first);
    std::printf("scroll frame p95: %.2f ms\n", slowFrame);
    std::printf("tab switch: %.2f ms\n", tabSwitch);
    std::printf("scroll frame: %.2f ms\n", frame);
    std::printf("ratio: %.2f\n", frame / medianOf(listFrames));
    return 0;
}
