// Sign in and keep things: the sample account signs in, favourites the playing episode, subscribes to its podcast
// and favourites its album; the favourites page (three tabs) and the subscriptions page list them; unfavouriting the
// album from the favourites page takes it off there and off the album page.
#include "journey_app.h"

#include "dialog/cancel_collection_dialog.h"
#include "interfaces/media_item.h"
#include "sample_account.h"
#include "screen/home/home_parent_page.h"
#include "screen/login/login_page.h"
#include "screen/mine/my_collect_page.h"
#include "screen/mine/my_collect_parts.h"
#include "screen/mine/my_subscription_item.h"
#include "screen/mine/my_subscription_page.h"
#include "screen/play/audio_playing_page.h"
#include "screen/program/rec_col_details_page.h"
#include "service/audio_player_service.h"
#include "vm/mine/my_collect_view_model.h"
#include "widget/album_item_widget.h"
#include "widget/album_more_menu_button.h"
#include "widget/bot_play_widget.h"
#include "widget/collect_star_button.h"
#include "widget/delegate_list_view.h"
#include "widget/episode_item_widget.h"
#include "widget/paged_list_view.h"
#include "widget/paging_controller.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {
using journey::kApi;
// The album "枕边故事集" of the podcast "海岛夜话"; its first episode is "灯塔守望者".
const QString kAlbumId = QStringLiteral("a1b00000-0000-4000-8000-000000000202");
const QString kAlbumName = QStringLiteral("枕边故事集");
const std::string kEpisodeId = "e0150de0-0000-4000-8000-000000001004";
const QString kEpisodeTitle = QStringLiteral("灯塔守望者");
const std::string kPodcastId = "90dca500-0000-4000-8000-000000000102";
const QString kPodcastName = QStringLiteral("海岛夜话");

// The sample account keeps most of the catalogue; the journey starts from an account that does not keep this
// episode, its album or its podcast yet, set up over the server's own API as another device would have left it.
bool forgetKeptThings(const FakeBackend &server, QString *why) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5);
    const std::string credentials =
        qy::ordered_json{{"name", kSampleAccountName}, {"password", kSampleAccountPassword}}.dump();
    const httplib::Result login = client.Post(kApi + "/account/login-by-name", credentials, "application/json");
    if (!login || login->status != 200) {
        *why = QStringLiteral("the sample account did not sign in");
        return false;
    }
    const qy::ordered_json answer = qy::ordered_json::parse(login->body, nullptr, false);
    if (!answer.is_object() || !answer.contains("accessToken") || !answer["accessToken"].is_string()) {
        *why = QStringLiteral("the sign-in gave no token");
        return false;
    }
    const httplib::Headers headers{{"Authorization", "Bearer " + answer["accessToken"].get<std::string>()}};
    const auto is = [&](const std::string &path) {
        const httplib::Result result = client.Get(kApi + path, headers);
        return result && result->status == 200 && result->body.find("true") != std::string::npos;
    };
    const auto post = [&](const std::string &path) {
        const httplib::Result result = client.Post(kApi + path, headers, "", "application/json");
        return result && result->status == 200;
    };
    const std::string album = "/album/" + kAlbumId.toStdString();
    if ((is("/podcast/" + kPodcastId + "/is-subscribed") && !post("/podcast/" + kPodcastId + "/unsubscribe")) ||
        (is("/episode/" + kEpisodeId + "/is-favorited") && !post("/episode/" + kEpisodeId + "/fav-unfav")) ||
        (is(album + "/is-favorited") && !post(album + "/fav-unfav"))) {
        *why = QStringLiteral("the account's kept things could not be set up");
        return false;
    }
    if (is("/podcast/" + kPodcastId + "/is-subscribed") || is("/episode/" + kEpisodeId + "/is-favorited") ||
        is(album + "/is-favorited")) {
        *why = QStringLiteral("the account still keeps the journey's things");
        return false;
    }
    return true;
}

// The favourites page's row at index of the tab, built once scrolled to.
template <class Row> Row *collectRow(MyCollectPageState *state, int tab, int index) {
    state->list(tab)->scrollToRow(index);
    QCoreApplication::processEvents();
    return qobject_cast<Row *>(state->list(tab)->builtRow(index));
}

QStringList episodeTitles(MyCollectPageState *state) {
    QStringList titles;
    for (int i = 0; i < state->episodeController()->itemCount(); ++i) {
        if (auto *row = collectRow<EpisodeItemWidget>(state, 0, i))
            titles << row->values().title;
    }
    return titles;
}

QStringList albumNames(MyCollectPageState *state) {
    QStringList names;
    for (int i = 0; i < state->albumController()->itemCount(); ++i) {
        if (auto *row = collectRow<AlbumItemWidget>(state, 1, i))
            names << row->values().name;
    }
    return names;
}

// Clicks a button that opens a popup menu (which runs its own loop until closed) and the entry label in it.
bool clickAndChoose(QAbstractButton *button, const QString &label) {
    bool chosen = false;
    QTimer poll;
    poll.setInterval(30);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!chosen && journey::chooseInOpenMenu(label))
            chosen = true;
    });
    QElapsedTimer since;
    since.start();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    poll.start();
    giveUp.start(5000);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    journey::waitFor([&] { return chosen || since.elapsed() > 5000; }, 6000);
    return chosen;
}
} // namespace

class TestJourneySignInAndKeep : public QObject {
    Q_OBJECT
private slots:
    void signInAndKeepThings() {
        JourneyApp f;
        QString why;
        QVERIFY2(f.start(&why), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(f.page<HomeParentPage>(), 10000);
        QVERIFY2(forgetKeptThings(f.server, &why), qPrintable(why));
        f.server.clearLog();
        const auto count = [&f](const std::string &method, const std::string &path) {
            return f.server.count(method, kApi + path);
        };

        // Sign in with the sample account.
        f.push(QStringLiteral("/login/main"));
        QTRY_VERIFY_WITH_TIMEOUT(f.page<LoginPage>(), 10000);
        auto *login = f.page<LoginPage>();
        QTest::keyClicks(login->userNameField(), QString::fromLatin1(kSampleAccountName));
        QTest::keyClicks(login->passwordField(), QString::fromLatin1(kSampleAccountPassword));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.page<HomeParentPage>(), 15000);
        QCOMPARE(count("POST", "/account/login-by-name"), std::size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(!UserData::instance().getStringValue(PrefKeys::token).isEmpty(), 10000);

        // The album page: its first episode plays.
        f.push(QStringLiteral("/album/") + kAlbumId);
        QTRY_VERIFY_WITH_TIMEOUT(f.page<RecColDetailsPage>(), 10000);
        QPointer<RecColDetailsPage> album = f.page<RecColDetailsPage>();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(0)), 15000);
        auto *row = qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(0));
        QCOMPARE(row->values().title, kEpisodeTitle);
        CollectStarButton *star = album->favoriteButton();
        QTRY_VERIFY_WITH_TIMEOUT(star->isVisible() && !album->viewModel()->collectBusy, 10000);
        QVERIFY(!star->isCollected());
        // The full player opens with it: favourite the playing episode and subscribe to its podcast.
        journey::tap(row);
        QTRY_VERIFY_WITH_TIMEOUT(f.page<AudioPlayingPage>(), 10000);
        QCOMPARE(f.stack()->depth(), 3);
        auto *player = f.page<AudioPlayingPage>();
        QTRY_COMPARE_WITH_TIMEOUT(player->titleLabel()->text(), kEpisodeTitle, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player->favoriteButton()->isVisible() && player->subscribeButton()->isVisible(),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player->subscribeButton()->accessibleName(), QStringLiteral("+ 订阅"), 10000);
        journey::tap(player->favoriteButton());
        QTRY_COMPARE_WITH_TIMEOUT(player->favoriteButton()->accessibleName(), QStringLiteral("已收藏，点击取消"),
                                  10000);
        QCOMPARE(count("POST", "/episode/" + kEpisodeId + "/fav-unfav"), std::size_t(1));
        journey::tap(player->subscribeButton());
        QTRY_COMPARE_WITH_TIMEOUT(player->subscribeButton()->accessibleName(), QStringLiteral("已订阅"), 10000);
        QCOMPARE(count("POST", "/podcast/" + kPodcastId + "/subscribe"), std::size_t(1));

        // Back on the album page: favourite the album.
        journey::tap(player->backButton());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<RecColDetailsPage>() == album.data(), qPrintable(f.location()), 10000);
        journey::tap(star);
        QTRY_VERIFY_WITH_TIMEOUT(star->isCollected() && !album->viewModel()->collectBusy, 10000);
        // The mini player bar shows the playing episode.
        QCOMPARE(album->botPlayWidget()->state()->titleLabel()->text(), kEpisodeTitle);
        QCOMPARE(count("POST", "/album/" + kAlbumId.toStdString() + "/fav-unfav"), std::size_t(1));

        // The subscriptions page lists the podcast.
        f.push(QStringLiteral("/mine/subscription"));
        QTRY_VERIFY_WITH_TIMEOUT(f.page<MySubscriptionPage>(), 10000);
        MySubscriptionPageState *subscriptions = f.page<MySubscriptionPage>()->state();
        const auto subscribedNames = [subscriptions] {
            QStringList names;
            for (MySubscriptionItem *item : subscriptions->builtItems())
                names << item->name();
            return names;
        };
        QTRY_COMPARE_WITH_TIMEOUT(subscribedNames().value(0), kPodcastName, 10000);
        journey::tap(subscriptions->backButton());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<RecColDetailsPage>() == album.data(), qPrintable(f.location()), 10000);

        // The favourites page, three tabs: the episode, the album, no livestream.
        f.push(QStringLiteral("/mine/collect"));
        QTRY_VERIFY_WITH_TIMEOUT(f.page<MyCollectPage>(), 10000);
        MyCollectPageState *favourites = f.page<MyCollectPage>()->state();
        QCOMPARE(favourites->viewModel()->tabTitles, (QStringList{"单集", "合集", "直播"}));
        QTRY_COMPARE_WITH_TIMEOUT(episodeTitles(favourites).value(0), kEpisodeTitle, 10000);
        QCOMPARE(episodeTitles(favourites).count(kEpisodeTitle), 1);
        QTest::mouseClick(favourites->tabButton(1), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(albumNames(favourites).value(0), kAlbumName, 10000);
        QCOMPARE(albumNames(favourites).count(kAlbumName), 1);
        QTest::mouseClick(favourites->tabButton(2), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(favourites->list(2)->isVisible(), 5000);
        QCOMPARE(favourites->viewModel()->checkedTabIndex, 2);

        // Unfavourite the album from its row's menu, confirmed in the dialog: it leaves the list.
        QTest::mouseClick(favourites->tabButton(1), Qt::LeftButton);
        auto *albumRow = collectRow<AlbumItemWidget>(favourites, 1, 0);
        QVERIFY(albumRow && albumRow->callerMenuButton());
        QVERIFY(clickAndChoose(albumRow->callerMenuButton(), AlbumMoreMenuButton::unfavoriteLabel));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CancelCollectionDialog *>(f.top()), 5000);
        QTest::mouseClick(qobject_cast<CancelCollectionDialog *>(f.top())->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!albumNames(favourites).isEmpty() && !albumNames(favourites).contains(kAlbumName),
                                 10000);
        QCOMPARE(count("POST", "/album/" + kAlbumId.toStdString() + "/fav-unfav"), std::size_t(2));
        // The episode stays a favourite.
        QTest::mouseClick(favourites->tabButton(0), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(episodeTitles(favourites).value(0), kEpisodeTitle, 10000);

        // Back on the album page, the album is no longer a favourite.
        journey::tap(favourites->backButton());
        QTRY_COMPARE_WITH_TIMEOUT(f.page<RecColDetailsPage>(), album.data(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!star->isCollected(), 10000);
        QVERIFY(!album->viewModel()->isCollected);
    }
};

int main(int argc, char *argv[]) {
    return QY_RUN_TEST_CLASS(TestJourneySignInAndKeep, argc, argv);
}
#include "tst_journey_sign_in_and_keep.moc"
