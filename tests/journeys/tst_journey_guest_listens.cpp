// Journey: a guest listens. The whole app in the host's window over the sample server, which offers a newer version:
// the guest puts the offer off; home with banners, blocks and the bottom bar; a recommended album; its second episode
// played on the real player (libmpv, null output); the mini player bar; the player page, where the guest follows
// nothing, with its skip, speed and sleep timer; the category tab; a podcast whose episodes page past the first ten.
#include "journey_app.h"

#include "dialog/playback_speed_picker_dialog.h"
#include "dialog/sleep_timer_picker_dialog.h"
#include "screen/home/home_banner_box.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/home_recommend_page.h"
#include "screen/home/home_recommend_parts.h"
#include "screen/home/home_sort_page.h"
#include "screen/play/audio_playing_page.h"
#include "screen/program/program_details_page.h"
#include "screen/program/rec_col_details_page.h"
#include "service/audio_player_service.h"
#include "utils/app_utils.h"
#include "vm/dialog/playback_speed_picker_view_model.h"
#include "vm/play/audio_playing_view_model.h"
#include "vm/program/program_details_view_model.h"
#include "widget/album_item_widget.h"
#include "widget/bot_play_widget.h"
#include "widget/delegate_list_view.h"
#include "widget/episode_item_widget.h"
#include "widget/paged_grid_view.h"
#include "widget/playback_progress_semantics.h"
#include "widget/responsive_album_grid.h"
#include "widget/wheel_picker.h"

#include "screen/home/home_parent_parts.h"

#include <QAccessible>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
const QString kGuestAlbumName = QStringLiteral("枕边故事集");
const QString kGuestEpisodeName = QStringLiteral("潮汐与渔歌");
const QString kGuestPodcastName = QStringLiteral("长夜电台");

std::chrono::milliseconds position() {
    return journey::engine() ? journey::engine()->currentPosition() : 0ms;
}

QString playingEpisodeName() {
    if (!journey::engine() || !journey::engine()->mediaItem())
        return {};
    return journey::engine()->mediaItem()->title;
}
} // namespace

class TestJourneyGuestListens : public QObject {
    Q_OBJECT
private slots:
    void aGuestListens() {
        JourneyApp host;
        host.updateOffer = "99.2.0";
        QString why;
        QVERIFY2(host.start(&why), qPrintable(why));
        const auto &server = host;

        // Home: the banners, the blocks of recommended albums and the bottom bar.
        QTRY_VERIFY_WITH_TIMEOUT(host.page<HomeParentPage>(), 10000);
        auto *home = host.page<HomeParentPage>();
        QCOMPARE(host.location(), QStringLiteral("/"));
        QVERIFY(home->bottomBar()->isVisible());
        auto *recommend = home->findChild<HomeRecommendPage *>();
        QVERIFY(recommend);
        QTRY_VERIFY_WITH_TIMEOUT(recommend->findChild<HomeBannerBox *>() &&
                                     !recommend->findChild<HomeBannerBox *>()->items().isEmpty(),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!recommend->findChildren<RecommendCategoryBlock *>().isEmpty(), 10000);
        const long startedKb = journey::residentKb();
        QVERIFY(!server.received("GET", journey::kApi + "/flutter-home/get-home-banners").empty());
        QVERIFY(!server.received("GET", journey::kApi + "/flutter-home/get-home-category-albums").empty());

        // A recommended album.
        AlbumItemWidget *tile = nullptr;
        for (RecommendCategoryBlock *block : recommend->findChildren<RecommendCategoryBlock *>()) {
            for (AlbumItemWidget *candidate : block->grid()->tiles()) {
                if (!tile && candidate->values().name == kGuestAlbumName)
                    tile = candidate;
            }
        }
        QVERIFY2(tile, "the recommended albums hold no " + kGuestAlbumName.toUtf8());
        QVERIFY(journey::tap(tile));
        QTRY_VERIFY_WITH_TIMEOUT(host.page<RecColDetailsPage>(), 5000);
        auto *album = host.page<RecColDetailsPage>();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(1)), 10000);

        // Its second episode.
        auto *second = qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(1));
        QCOMPARE(second->values().title, kGuestEpisodeName);
        QVERIFY(journey::tap(second));
        QTRY_COMPARE_WITH_TIMEOUT(playingEpisodeName(), kGuestEpisodeName, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(journey::engine()->isPlaying(), 10000);
        // The tap opened the player page; back on the album, the mini player bar shows the episode as it plays.
        if (host.page<AudioPlayingPage>()) {
            QVERIFY(journey::tap(host.page<AudioPlayingPage>()->backButton()));
            QTRY_VERIFY_WITH_TIMEOUT(host.page<RecColDetailsPage>() == album, 5000);
        }
        StateBotPlayWidget *mini = album->botPlayWidget()->state();
        QTRY_VERIFY_WITH_TIMEOUT(mini->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(mini->titleLabel()->text(), kGuestEpisodeName, 5000);
        const double progressBefore = mini->progress();
        QTRY_VERIFY_WITH_TIMEOUT(position() >= 1500ms, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(mini->progress() > progressBefore, 5000);

        // The player page: 15 s ahead, speed 1.5x, the sleep timer at 15 minutes.
        QVERIFY(journey::tap(mini));
        QTRY_VERIFY_WITH_TIMEOUT(host.page<AudioPlayingPage>(), 5000);
        auto *player = host.page<AudioPlayingPage>();
        QTRY_COMPARE_WITH_TIMEOUT(player->titleLabel()->text(), kGuestEpisodeName, 5000);
        // A guest follows nothing and keeps no favourites: the podcast's pill offers to subscribe, the star is empty.
        const std::string subscribedPath =
            journey::kApi + "/podcast/" + player->viewModel()->podcastId.toStdString() + "/is-subscribed";
        QTRY_VERIFY_WITH_TIMEOUT(!server.received("GET", subscribedPath).empty() &&
                                     !player->viewModel()->isSubscribeLoading && !player->viewModel()->isCollectLoading,
                                 5000);
        QCOMPARE(player->subscribeButton()->accessibleName(), QStringLiteral("+ 订阅"));
        QVERIFY(!player->viewModel()->isCollect);
        // 15 s ahead is the progress slider's increase action, as assistive technology offers it ("快进").
        QAccessibleInterface *progress = QAccessible::queryAccessibleInterface(player->progressSemantics());
        QVERIFY(progress && progress->actionInterface());
        QTRY_VERIFY_WITH_TIMEOUT(
            progress->actionInterface()->actionNames().contains(QAccessibleActionInterface::increaseAction()), 5000);
        const std::chrono::milliseconds beforeSkip = position();
        progress->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        QTRY_VERIFY_WITH_TIMEOUT(position() >= beforeSkip + 14s, 5000);
        QVERIFY(position() < beforeSkip + 25s);
        QTRY_VERIFY_WITH_TIMEOUT(progress->text(QAccessible::Value).startsWith(QStringLiteral("当前 00:1")) ||
                                     progress->text(QAccessible::Value).startsWith(QStringLiteral("当前 00:2")),
                                 5000);

        QVERIFY(journey::tap(player->speedChip()));
        PlaybackSpeedPickerDialog *speeds = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((speeds = host.sheet<PlaybackSpeedPickerDialog>()), 5000);
        QCOMPARE(speeds->viewModel()->selectedSpeed(), 1.0);
        // The wheel turns one step a key press, to 1.5x.
        speeds->wheel()->setFocus();
        for (int i = 0; i < 10 && speeds->viewModel()->selectedSpeed() < 1.5; ++i)
            QTest::keyClick(speeds->wheel(), Qt::Key_Down);
        QCOMPARE(speeds->viewModel()->selectedSpeed(), 1.5);
        QVERIFY(journey::tap(speeds->confirmButton()));
        QTRY_COMPARE_WITH_TIMEOUT(journey::engine()->playbackSpeed(), 1.5, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(player->speedChip()->accessibleName(), QStringLiteral("播放速度 1.5x，点击调整"),
                                  5000);

        QVERIFY(journey::tap(player->timerButton()));
        SleepTimerPickerDialog *timers = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((timers = host.sheet<SleepTimerPickerDialog>()), 5000);
        QRadioButton *fifteen = nullptr;
        for (QRadioButton *row : timers->rows()) {
            if (row->text() == QStringLiteral("15 分钟") || row->accessibleName().startsWith(QStringLiteral("15 分钟")))
                fifteen = row;
        }
        QVERIFY2(fifteen, "no 15 分钟 row in the sleep timer sheet");
        QVERIFY(journey::tap(fifteen));
        QVERIFY(journey::tap(timers->confirmButton()));
        QTRY_VERIFY_WITH_TIMEOUT(journey::engine()->sleepTimerOption() == SleepTimerOption::min15, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(player->timerBadge(), QStringLiteral("剩15分"), 5000);

        // Back to the album, then home, and the category tab.
        QVERIFY(journey::tap(player->backButton()));
        QTRY_VERIFY_WITH_TIMEOUT(host.page<RecColDetailsPage>(), 5000);
        QVERIFY(journey::tap(host.page<RecColDetailsPage>()->backButton()));
        QTRY_VERIFY2_WITH_TIMEOUT(host.page<HomeParentPage>(), qPrintable(host.location()), 5000);
        QAbstractButton *categoryTab =
            journey::widgetWithText<QAbstractButton>(home->bottomBar(), QStringLiteral("分类"));
        QVERIFY(categoryTab);
        QVERIFY(journey::tap(categoryTab));
        auto *sort = home->findChild<HomeSortPage *>();
        QVERIFY(sort);
        QTRY_VERIFY_WITH_TIMEOUT(sort->isVisible(), 5000);

        // A podcast of the category tab's list.
        QWidget *podcastCell = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *cell : sort->grid()->builtCells()) {
                    if (journey::widgetWithText<QLabel>(cell, kGuestPodcastName) ||
                        cell->accessibleName().contains(kGuestPodcastName))
                        podcastCell = cell;
                }
                return podcastCell != nullptr;
            }(),
            10000);
        QVERIFY(journey::tap(podcastCell));
        QTRY_VERIFY_WITH_TIMEOUT(host.page<ProgramDetailsPage>(), 5000);
        auto *podcast = host.page<ProgramDetailsPage>();

        // Its episodes tab pages past the first ten rows as the listener scrolls.
        QTRY_VERIFY_WITH_TIMEOUT(podcast->viewModel()->episodes.size() == 10, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!podcast->viewModel()->isLoadingEpisodes, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                journey::scrollToEnd(podcast->list());
                return podcast->viewModel()->episodes.size() > 10;
            }(),
            10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                journey::scrollToEnd(podcast->list());
                return podcast->viewModel()->episodes.size() == 23;
            }(),
            10000);
        QStringList skips;
        for (const FakeRequest &request : server.received("GET", journey::kApi + "/episode/flutter")) {
            if (request.queryParam("PodcastId") == podcast->viewModel()->podcastId.toStdString())
                skips << QString::fromStdString(request.queryParam("SkipCount"));
        }
        QCOMPARE(skips, (QStringList{"0", "10", "20"}));
        QTRY_COMPARE_WITH_TIMEOUT(podcast->stateRowText(), QStringLiteral("到底了"), 5000);
        // For the record: what the journey left resident beyond the home at start-up.
        qInfo("resident memory: %ld kB once the home showed, %ld kB after the journey", startedKb,
              journey::residentKb());
    }
};

QY_TEST_MAIN(TestJourneyGuestListens)
#include "tst_journey_guest_listens.moc"
