// The album page at 1,000 episodes grown by paging, against the shared episode list (EpisodeListView) showing the
// same list-style rows, in the same run and alternating which goes first. Per round: the first page (from building
// the view until its first row is painted; the page asks the fake backend for its first 30 over loopback, the list
// is handed the same 30 rows), then the page scrolled to its end again and again until its 34 pages are in, scroll
// frames over the 1,000 rows (wheel, page and scroll-bar jumps), and the order switch there and back (for the
// list, its rows replaced by the same rows last-first and back).
//
//   bench_rec_col_details [--rounds N]   (7 rounds unless told)
#include "bench_support.h"
#include "episode_page_bench.h"
#include "fake_backend.h"
#include "fake_content_endpoints.h"
#include "frame_timing.h"
#include "test_env.h"

#include "cw/web_scroll_refresher.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "screen/program/rec_col_details_page.h"
#include "service/audio_player_service.h"
#include "utils/log_utils.h"
#include "widget/episode_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {
constexpr int kAlbumRows = 1000;
constexpr int kAlbumRounds = 7;

struct AlbumRun {
    double firstMs = 0;
    double growMs = 0;
    std::vector<double> frames;
    double switchMs = 0;
};

void waitFor(const std::function<bool()> &done) {
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 2);
}

AlbumRun runPage() {
    AlbumRun run;
    QElapsedTimer start;
    start.start();
    auto page = std::make_unique<RecColDetailsPage>(QVariantMap{{QStringLiteral("albumId"), QStringLiteral("a1")}});
    page->resize(1280, 800);
    page->show();
    waitFor([&] { return page->list()->builtRowWidget(0) != nullptr; });
    run.firstMs = msUntilPainted(page->list()->builtRowWidget(0), start);
    // Grown as a listener grows it: the end of the list reached, page after page.
    RecColDetailsViewModel *model = page->viewModel();
    QElapsedTimer grow;
    grow.start();
    QScrollBar *bar = page->list()->verticalScrollBar();
    while (model->canMore) {
        const qsizetype before = model->episodes.size();
        waitFor([&] { return !page->refresher()->isLoading() && !model->isPageLoading(); });
        bar->setValue(qMax(0, bar->maximum() - 10));
        bar->setValue(bar->maximum());
        waitFor([&] { return model->episodes.size() > before || !model->canMore; });
    }
    run.growMs = double(grow.nsecsElapsed()) / 1e6;
    if (model->episodes.size() != kAlbumRows) {
        std::fprintf(stderr, "the album grew to %lld episodes\n", static_cast<long long>(model->episodes.size()));
        std::exit(1);
    }
    QApplication::processEvents();
    run.frames = benchPageScrollFrames(*page->list());
    QAbstractButton *order = page->playBar()->orderButton();
    run.switchMs = timeFrame(*page->list(), [&] { order->click(); });
    run.switchMs += timeFrame(*page->list(), [&] { order->click(); });
    run.switchMs /= 2;
    return run;
}

AlbumRun runList(const QList<AudioBean> &all) {
    AlbumRun run;
    QElapsedTimer start;
    start.start();
    auto view = std::make_unique<EpisodeListView>();
    view->resize(1280, 710);
    QList<EpisodeItemData> first;
    for (int i = 0; i < 30; ++i)
        first << benchPageRow(all[i], i, 30, EpisodeItemStyle::list);
    view->setRows(first);
    view->show();
    waitFor([&] { return view->builtRow(0) != nullptr; });
    run.firstMs = msUntilPainted(view->builtRow(0), start);
    QList<EpisodeItemData> rows;
    QList<EpisodeItemData> reversed;
    for (int i = 0; i < all.size(); ++i) {
        rows << benchPageRow(all[i], i, int(all.size()), EpisodeItemStyle::list);
        reversed << benchPageRow(all[all.size() - 1 - i], i, int(all.size()), EpisodeItemStyle::list);
    }
    view->setRows(rows);
    QApplication::processEvents();
    run.frames = benchPageScrollFrames(*view);
    run.switchMs = timeFrame(*view, [&] { view->setRows(reversed); });
    run.switchMs += timeFrame(*view, [&] { view->setRows(rows); });
    run.switchMs /= 2;
    return run;
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    int rounds = kAlbumRounds;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = qMax(1, std::atoi(argv[i + 1]));
    }
    FakeBackend server;
    if (!server.start())
        return 1;
    FakeContentSeed seed;
    seed.podcasts.push_back({{"id", "p1"}, {"name", "晨光电台"}});
    qy::ordered_json entries = qy::ordered_json::array();
    QList<AudioBean> all;
    for (int i = 0; i < kAlbumRows; ++i) {
        const qy::ordered_json episode = benchPageEpisode(i);
        seed.episodes.push_back(episode);
        entries.push_back({{"id", "ae" + std::to_string(i)}, {"albumId", "a1"}, {"episode", episode}});
        all << AudioBean::fromJson(episode);
    }
    seed.albums.push_back({{"id", "a1"},
                           {"podcastId", "p1"},
                           {"name", "晨光精选"},
                           {"description", "城市醒来的声音，一千期合在一起。"},
                           {"episodeCount", kAlbumRows},
                           {"podcast", {{"id", "p1"}, {"name", "晨光电台"}}},
                           {"albumEpisodes", entries}});
    auto content = installFakeContentEndpoints(server, std::move(seed));
    runInEventLoop(UserData::getInstance(), 10000);
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
    AppNet::resetForTests();
    // No playback engine: the page only asks whether one exists.
    AudioPlayerService::setCreationErrorForTests(QStringLiteral("bench"));

    runPage();
    runList(all);
    std::vector<double> oursFirst, listFirst, oursFrames, listFrames, oursSwitch, listSwitch, grows;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool ours = (round + k) % 2 == 0;
            const AlbumRun run = ours ? runPage() : runList(all);
            (ours ? oursFirst : listFirst).push_back(run.firstMs);
            auto &frames = ours ? oursFrames : listFrames;
            frames.insert(frames.end(), run.frames.begin(), run.frames.end());
            (ours ? oursSwitch : listSwitch).push_back(run.switchMs);
            if (ours)
                grows.push_back(run.growMs);
        }
    }
    const double frame = medianOf(oursFrames);
    std::printf("baseline first page: %.2f ms\n", medianOf(listFirst));
    std::printf("baseline scroll frame: %.2f ms (p95 %.2f ms)\n", medianOf(listFrames), quantileOf(listFrames, 0.95));
    std::printf("baseline rows reversed: %.2f ms\n", medianOf(listSwitch));
    std::printf("grown to 1,000 by 34 pages: %.2f ms\n", medianOf(grows));
    std::printf("first page: %.2f ms\n", medianOf(oursFirst));
    std::printf("scroll frame p95: %.2f ms\n", quantileOf(oursFrames, 0.95));
    std::printf("order switch: %.2f ms\n", medianOf(oursSwitch));
    std::printf("scroll frame: %.2f ms\n", frame);
    std::printf("ratio: %.2f\n", frame / medianOf(listFrames));
    return 0;
}
