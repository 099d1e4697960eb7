// Journey: a dead media host. The sample server's first CDN candidate of episode audio refuses every connection;
// a listener opens an album and plays an episode, and it plays from the next candidate (the media mirror) with no
// error card on the player page.
#include "journey_app.h"

#include "screen/home/home_banner_box.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/home_recommend_page.h"
#include "screen/home/home_recommend_parts.h"
#include "screen/play/audio_playing_page.h"
#include "screen/program/rec_col_details_page.h"
#include "service/audio_player_service.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_utils.h"
#include "widget/album_item_widget.h"
#include "widget/audio_error_toast_widget.h"
#include "widget/bot_play_widget.h"
#include "widget/delegate_list_view.h"
#include "widget/episode_item_widget.h"
#include "widget/responsive_album_grid.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {
const QString kDeadHostAlbumName = QStringLiteral("枕边故事集");
const QString kDeadHostEpisodeName = QStringLiteral("灯塔守望者");
const std::string kDeadHostEpisodeFile = "/cdn/podcast/audio/ep1004.wav";

} // namespace

class TestJourneyDeadMediaHost : public QObject {
    Q_OBJECT
private slots:
    void anEpisodePlaysFromTheNextHost() {
        JourneyApp host;
        QString why;
        QVERIFY2(host.start(&why, QSize(1280, 800), SampleCdnFault::refuse), qPrintable(why));
        const auto &server = host;
        const TestEnv &env = host.env;

        QTRY_VERIFY_WITH_TIMEOUT(host.page<HomeParentPage>(), 10000);
        auto *recommend = host.currentPage()->findChild<HomeRecommendPage *>();
        QVERIFY(recommend);
        QTRY_VERIFY_WITH_TIMEOUT(!recommend->findChildren<RecommendCategoryBlock *>().isEmpty(), 10000);
        // The candidates came with the home: the first of the audio's is the dead host.
        QVERIFY(!server.received("GET", journey::kApi + "/cdn-baseurl/candidates").empty());
        QTRY_VERIFY_WITH_TIMEOUT(!CdnBaseUrlResolver::instance().isRefreshing(), 5000);

        AlbumItemWidget *tile = nullptr;
        for (RecommendCategoryBlock *block : recommend->findChildren<RecommendCategoryBlock *>()) {
            for (AlbumItemWidget *candidate : block->grid()->tiles()) {
                if (!tile && candidate->values().name == kDeadHostAlbumName)
                    tile = candidate;
            }
        }
        QVERIFY(tile);
        QVERIFY(journey::tap(tile));
        QTRY_VERIFY_WITH_TIMEOUT(host.page<RecColDetailsPage>(), 5000);
        auto *album = host.page<RecColDetailsPage>();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(0)), 10000);
        auto *first = qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(0));
        QCOMPARE(first->values().title, kDeadHostEpisodeName);
        QVERIFY(journey::tap(first));

        // It plays, and the player page never shows an error card on the way.
        QTRY_VERIFY_WITH_TIMEOUT(host.page<AudioPlayingPage>(), 5000);
        auto *player = host.page<AudioPlayingPage>();
        bool errorCardSeen = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                errorCardSeen = errorCardSeen || player->errorCardShown() || player->errorCard()->isVisible();
                return journey::engine()->isPlaying() && journey::engine()->currentPosition() >= 1s;
            }(),
            20000);
        QCOMPARE(player->titleLabel()->text(), kDeadHostEpisodeName);
        QVERIFY(!errorCardSeen);
        QVERIFY(!player->errorCardShown());
        QVERIFY(!journey::engine()->currentLoadingError());
        QVERIFY(!player->loadingError());

        // From the next host: the mirror served the file; the server's own first candidate was never reached.
        QVERIFY(server.receivedFromMirror(kDeadHostEpisodeFile) >= 1);
        QCOMPARE(server.receivedWithPrefix("/cdn/podcast/"), std::size_t(0));
        // The dead host was tried first, and the engine moved on from it by itself.
        QVERIFY2(!env.logLinesContaining(QStringLiteral("trying the next one for ") + kDeadHostEpisodeName).isEmpty(),
                 "the engine never tried the first candidate");

        // Back on the album the mini player bar shows the episode, with no error on it either.
        QVERIFY(journey::tap(player->backButton()));
        QTRY_VERIFY_WITH_TIMEOUT(host.page<RecColDetailsPage>() == album, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(album->botPlayWidget()->state()->titleLabel()->text(), kDeadHostEpisodeName, 5000);
        QVERIFY(!journey::engine()->currentLoadingError());
    }
};

QY_TEST_MAIN(TestJourneyDeadMediaHost)
#include "tst_journey_dead_media_host.moc"
