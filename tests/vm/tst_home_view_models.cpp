// The home shell's view models over the fake backend: the subscription strip's load, the "me" tab's profile, the
// unread count, and the shell's tab index and one-time history restore.
#include "api_backend_fixture.h"
#include "fake_plugins.h"
#include "recording_player_service.h"

#include "utils/app_utils.h"
#include "vm/home/home_me_view_model.h"
#include "vm/home/home_parent_view_model.h"
#include "vm/home/home_recommend_view_model.h"
#include "vm/home/home_subscription_view_model.h"

#include <QSignalSpy>
#include <QtTest>

#include "json/json.h"

#include <string>

namespace {
const std::string kHomeVmSubscriptionsPath = "/api/subscription/flutter/mine";
const std::string kHomeVmMineInfoPath = "/api/podcast-management/account/get-mine-info";
const std::string kHomeVmUnreadPath = "/api/podcast-management/flutter-home/get-comment-new-notifications-count";

// A subscriptions answer listing the podcasts in order.
std::string subscriptionsAnswer(const QStringList &podcastIds) {
    qy::ordered_json items = qy::ordered_json::array();
    for (const QString &id : podcastIds) {
        const std::string podcast = id.toStdString();
        items.push_back({{"id", "sub-" + podcast},
                         {"podcastId", podcast},
                         {"podcast", {{"id", podcast}, {"name", "播客 " + podcast}}},
                         {"unSubscribed", false},
                         {"episodeRecentUpdatedCount", 2}});
    }
    return qy::ordered_json{{"items", items}, {"totalCount", items.size()}}.dump();
}

QStringList stripIds(const HomeSubscriptionViewModel &model) {
    QStringList ids;
    for (const SubPodcastBean &entry : model.subList)
        ids << entry.podcastId.value_or(QString());
    return ids;
}

struct HomeVmFixture : ApiBackendFixture {
    HomeVmFixture() { AppUtils::instance().playerService = nullptr; }
    ~HomeVmFixture() { AppUtils::instance().playerService = nullptr; }
    void signIn(const QString &id) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-") + id));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, id));
        AppNet::resetForTests();
    }
    std::size_t gets(const std::string &path) const { return server.count("GET", path); }
};
} // namespace

class TestHomeViewModels : public QObject {
    Q_OBJECT
private slots:
    // ---- the subscription strip ----

    void theStripLoadKeepsOrMovesTheSelection_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QStringList>("strip");
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<int>("toasts");
        const QStringList three{"p1", "p2", "p3"};
        QTest::newRow("the selected podcast moved")
            << three << 1 << 200 << QStringList{"p3", "p1", "p2"} << QStringList{"p3", "p1", "p2"} << 2 << "p2" << 0;
        QTest::newRow("the selected podcast is gone")
            << three << 1 << 200 << QStringList{"p3", "p1"} << QStringList{"p3", "p1"} << 0 << "p3" << 0;
        QTest::newRow("nothing selected yet")
            << QStringList{} << 0 << 200 << QStringList{"p4", "p5"} << QStringList{"p4", "p5"} << 0 << "p4" << 0;
        QTest::newRow("an empty answer changes nothing")
            << three << 1 << 200 << QStringList{} << QStringList{} << 1 << "p2" << 0;
        QTest::newRow("a server error keeps the selection")
            << three << 1 << 500 << QStringList{} << QStringList{} << 1 << "p2" << 1;
    }
    void theStripLoadKeepsOrMovesTheSelection() {
        QFETCH(QStringList, before);
        QFETCH(int, index);
        QFETCH(int, status);
        QFETCH(QStringList, answer);
        QFETCH(QStringList, strip);
        QFETCH(int, expectedIndex);
        QFETCH(QString, expectedId);
        QFETCH(int, toasts);
        HomeVmFixture f;
        f.signIn(QStringLiteral("u1"));
        f.answer("GET", kHomeVmSubscriptionsPath, status,
                 status == 200 ? QString::fromStdString(subscriptionsAnswer(answer))
                               : QString::fromUtf8("{\"error\":{\"message\":\"服务器错误\"}}"));
        HomeSubscriptionViewModel model;
        for (const QString &id : before) {
            SubPodcastBean entry;
            entry.podcastId = id;
            model.subList << entry;
        }
        model.checkSubIndex = index;
        model.checkedPodcastId = before.value(index);

        QList<bool> loadingAtEachNotification;
        connect(&model, &HomeSubscriptionViewModel::changed, &model,
                [&] { loadingAtEachNotification << model.isLoading; });
        awaitTask(model.queryMySubPodcastList());

        // Busy, then one notification once the answer (or the failure) is in.
        QCOMPARE(loadingAtEachNotification, (QList<bool>{true, false}));
        QVERIFY(!model.isLoading);
        QCOMPARE(stripIds(model), strip);
        QCOMPARE(model.checkSubIndex, expectedIndex);
        QCOMPARE(model.checkedPodcastId, expectedId);
        QCOMPARE(f.env.toasts().texts.size(), qsizetype(toasts));
        QCOMPARE(f.gets(kHomeVmSubscriptionsPath), std::size_t(1));
        const FakeRequest request = f.last();
        QCOMPARE(request.queryParam("SkipCount"), std::string("0"));
        QCOMPARE(request.queryParam("MaxResultCount"), std::string("20"));
    }

    void theSignInStateDecidesTheView_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<int>("stripSize");
        QTest::newRow("signed in") << true << "u7" << 1;
        QTest::newRow("guest") << false << "" << 0;
    }
    void theSignInStateDecidesTheView() {
        QFETCH(bool, signedIn);
        QFETCH(QString, userId);
        QFETCH(int, stripSize);
        HomeVmFixture f;
        if (signedIn)
            f.signIn(QStringLiteral("u7"));
        HomeSubscriptionViewModel model;
        model.subList << SubPodcastBean{};
        model.userId = QStringLiteral("stale");
        QSignalSpy changes(&model, &HomeSubscriptionViewModel::changed);
        model.checkLoginStatus();
        QCOMPARE(model.userId, userId);
        QCOMPARE(model.subList.size(), qsizetype(stripSize));
        QCOMPARE(changes.size(), 1);
    }

    // ---- the "me" tab's profile ----

    void theProfileLoadStoresOrClears_data() {
        QTest::addColumn<bool>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("stored");
        const QStringList untouched{"旧名字", "http://old/avatar.png", "u-old"};
        QTest::newRow("no token") << false << 200 << "{\"id\":\"u1\",\"name\":\"新名字\"}" << 0
                                  << QStringList{"", "", ""} << untouched;
        QTest::newRow("a record without id")
            << true << 200 << "{\"name\":\"无号\",\"avatarFullUrl\":\"http://x/a.png\"}" << 1 << QStringList{"", "", ""}
            << untouched;
        QTest::newRow("an empty record") << true << 200 << "{}" << 1 << QStringList{"", "", ""} << untouched;
        QTest::newRow("a failed request")
            << true << 500 << "{\"error\":{\"message\":\"坏了\"}}" << 1 << QStringList{"", "", ""} << untouched;
        QTest::newRow("a profile")
            << true << 200
            << "{\"id\":\"u1\",\"name\":\"账号一\",\"displayId\":\"听友\",\"avatarFullUrl\":\"http://x/u1.png\"}" << 1
            << QStringList{"u1", "账号一", "http://x/u1.png"} << QStringList{"账号一", "http://x/u1.png", "u1"};
        QTest::newRow("a profile without avatar") << true << 200 << "{\"id\":\"u2\",\"name\":\"账号二\"}" << 1
                                                  << QStringList{"u2", "账号二", ""} << QStringList{"账号二", "", "u2"};
    }
    void theProfileLoadStoresOrClears() {
        QFETCH(bool, token);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, requests);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, stored);
        HomeVmFixture f;
        f.answer("GET", kHomeVmMineInfoPath, status, body);
        UserData &data = UserData::instance();
        awaitTask(data.setStringValue(PrefKeys::displayId, QStringLiteral("旧名字")));
        awaitTask(data.setStringValue(PrefKeys::avatar, QStringLiteral("http://old/avatar.png")));
        awaitTask(data.setStringValue(PrefKeys::id, QStringLiteral("u-old")));
        if (token) {
            awaitTask(data.setStringValue(PrefKeys::token, QStringLiteral("tok")));
            AppNet::resetForTests();
        }
        HomeMeViewModel model;
        model.userId = QStringLiteral("shown");
        model.userName = QStringLiteral("shown name");
        model.userAvatar = QStringLiteral("http://shown/a.png");
        QSignalSpy changes(&model, &HomeMeViewModel::changed);
        awaitTask(model.queryUserInfo());
        QCOMPARE(f.gets(kHomeVmMineInfoPath), std::size_t(requests));
        QCOMPARE((QStringList{model.userId, model.userName, model.userAvatar}), fields);
        QCOMPARE((QStringList{data.getStringValue(PrefKeys::displayId), data.getStringValue(PrefKeys::avatar),
                              data.getStringValue(PrefKeys::id)}),
                 stored);
        QCOMPARE(changes.size(), 1);
    }

    // The name and avatar shown are the stored ones, read back after the save.
    void theProfileIsReadBackFromTheStore() {
        HomeVmFixture f;
        f.signIn(QStringLiteral("u1"));
        f.answer(
            "GET", kHomeVmMineInfoPath, 200,
            QString::fromUtf8(
                "{\"id\":\"u1\",\"name\":\"账号一\",\"displayId\":\"听友\",\"avatarFullUrl\":\"http://x/u1.png\"}"));
        HomeMeViewModel model;
        awaitTask(model.queryUserInfo());
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::nickName), QStringLiteral("听友"));
        // Changing the store and reading it again shows the store's values, not the answer's.
        awaitTask(UserData::instance().setStringValue(PrefKeys::displayId, QStringLiteral("改过的名字")));
        model.userProfileInfo();
        QCOMPARE(model.userName, QStringLiteral("改过的名字"));
        QCOMPARE(model.userAvatar, QStringLiteral("http://x/u1.png"));
    }

    // ---- the recommend tab's unread count ----

    void theUnreadCountFollowsTheServer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("count");
        QTest::newRow("three unread") << 200 << "{\"count\":3}" << qint64(3);
        QTest::newRow("a failed request counts none") << 500 << "{\"error\":{\"message\":\"x\"}}" << qint64(0);
    }
    void theUnreadCountFollowsTheServer() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(qint64, count);
        HomeVmFixture f;
        f.answer("GET", kHomeVmUnreadPath, status, body);
        HomeRecommendViewModel model;
        model.msgCount = 9;
        QSignalSpy changes(&model, &HomeRecommendViewModel::changed);
        awaitTask(model.updateReadCount());
        QCOMPARE(model.msgCount, count);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(f.gets(kHomeVmUnreadPath), std::size_t(1));
    }

    // ---- the shell's own state ----

    void onlyANewTabIndexNotifies() {
        HomeParentViewModel model;
        QSignalSpy changes(&model, &HomeParentViewModel::changed);
        model.changeHomeIndexValue(0, nullptr);
        QCOMPARE(changes.size(), 0);
        model.changeHomeIndexValue(3, nullptr);
        QCOMPARE(model.homeIndex, 3);
        QCOMPARE(changes.size(), 1);
        model.changeHomeIndexValue(3, nullptr);
        QCOMPARE(changes.size(), 1);
    }

    void theRestoreRunsOnceAndAFailureIsOnlyLogged_data() {
        QTest::addColumn<int>("engine"); // 0 none, 1 restores, 2 throws
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("logLines");
        QTest::newRow("no engine") << 0 << true << 0;
        QTest::newRow("the engine restores") << 1 << true << 0;
        QTest::newRow("the engine throws") << 2 << false << 1;
    }
    void theRestoreRunsOnceAndAFailureIsOnlyLogged() {
        QFETCH(int, engine);
        QFETCH(bool, loaded);
        QFETCH(int, logLines);
        HomeVmFixture f;
        RecordingPlayerService standIn;
        standIn.restoreDelay = std::chrono::milliseconds(50);
        if (engine == 2)
            standIn.restoreError = QStringLiteral("history store offline");
        if (engine > 0)
            AppUtils::instance().playerService = &standIn;
        HomeParentViewModel model;
        QList<bool> loadingAtEachNotification;
        connect(&model, &HomeParentViewModel::changed, &model,
                [&] { loadingAtEachNotification << model.isLoadingPlayHistory; });
        // A second call while the first runs does nothing.
        auto first = model.loadPlayHistory();
        auto second = model.loadPlayHistory();
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        QCOMPARE(loadingAtEachNotification, (QList<bool>{true, false}));
        QCOMPARE(model.playHistoryLoaded, loaded);
        QVERIFY(!model.isLoadingPlayHistory);
        QCOMPARE(standIn.calls.count(QStringLiteral("restoreFromServerPlayHistory")), engine > 0 ? 1 : 0);
        const QStringList lines = f.env.logLinesStartingWith(QStringLiteral("Error loading play history: "));
        QCOMPARE(lines.size(), qsizetype(logLines));
        if (logLines > 0)
            QVERIFY(lines.first().contains(QStringLiteral("history store offline")));
        // After a success a further call does nothing either.
        if (loaded) {
            awaitTask(model.loadPlayHistory());
            QCOMPARE(standIn.calls.count(QStringLiteral("restoreFromServerPlayHistory")), engine > 0 ? 1 : 0);
            QCOMPARE(loadingAtEachNotification.size(), 2);
        }
    }
};

QY_TEST_MAIN(TestHomeViewModels)
#include "tst_home_view_models.moc"
