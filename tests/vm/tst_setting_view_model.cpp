/*
 * Checks what a local reset wipes, what it keeps and how it behaves when the wipe fails. A
 * signed-in profile is stored through the real session code, the reset runs, and the stores are
 * then reopened to read what really reached the disk. The secret store is a fake whose state the
 * test holds, so the token can be inspected on both sides of a restart. A preferences store with
 * switchable failures covers the error path, where the token and the profile must survive
 * together.
 */
#include "fake_secret_service.h"
#include "test_env.h"

#include "bean/user_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/preferences_store.h"
#include "net/app_net.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "vm/login/login_view_model.h"
#include "vm/mine/setting_view_model.h"

#include <QtTest>

#include <memory>

namespace {
const QString kMirrorApi = QStringLiteral("https://api.mirror.example");

// How the store's removals go wrong once told to: they break (throw), or the file is not written (false).
struct RemovalTrouble {
    // Off at first, so the profile can be stored normally before the removals start to fail.
    bool armed = false;
    bool throws = false;
};

// The file-backed store, with the trouble it is told to have.
class TroubledRemovalPreferences : public SharedPreferencesPlugin {
public:
    // The trouble is shared because the store is made inside a factory and belongs to the app's
    // data layer, while the test still has to arm it later.
    explicit TroubledRemovalPreferences(std::shared_ptr<RemovalTrouble> trouble) : _trouble(std::move(trouble)) {}
    QCoro::Task<bool> removeAll(const QStringList &keys) override {
        if (!_trouble->armed)
            co_return co_await SharedPreferencesPlugin::removeAll(keys);
        // Thrown inside a coroutine, so the error reaches the caller when the task is awaited.
        if (_trouble->throws)
            throw PreferencesStoreError("the disk went away");
        // The base class is not called, so the keys really stay where they were, as with a file
        // that could not be written.
        co_return false;
    }

private:
    std::shared_ptr<RemovalTrouble> _trouble;
};

// These addresses are kept or dropped as a group, depending on whether a scanned API route was in
// force.
const QStringList kSettingsUrlKeys{PrefKeys::userAgreementUrl, PrefKeys::privacyPolicyUrl, PrefKeys::aboutUsUrl,
                                   PrefKeys::faqUrl,           PrefKeys::qrCodeUrl,        PrefKeys::shareAppUrl,
                                   PrefKeys::webAppUrl,        PrefKeys::shareBaseUrl,     PrefKeys::installGuideUrl,
                                   PrefKeys::cdnProbeBaseUrl};

// A signed-in listener with a bit of everything stored, as the app leaves it.
void storeASignedInListener(bool apiOverride) {
    UserData &data = UserData::instance();
    UserBean answer;
    answer.accessToken = QStringLiteral("tok-1");
    UserInfoBean user;
    user.id = QStringLiteral("u-1");
    user.name = QStringLiteral("listener");
    user.displayId = QStringLiteral("听众");
    user.email = QStringLiteral("l@example.com");
    user.identityUserId = QStringLiteral("iu-1");
    user.avatarFullUrl = QStringLiteral("https://img.example/a.png");
    user.gender = 1;
    user.ageRange = 2;
    answer.podcastUser = user;
    // Goes through the login code, so the token lands in the secret store and in the request
    // header just as after a real login.
    awaitTask(LoginViewModel::storeSession(answer));
    awaitTask(data.setStringValue(PrefKeys::pendingCompletionsV1, QStringLiteral("[{\"episodeId\":\"e1\"}]")));
    awaitTask(data.setStringValue(PrefKeys::myDefId, QStringLiteral("device-1")));
    awaitTask(data.setBoolValue(PrefKeys::funnelFirstOpenReported, true));
    awaitTask(data.setBoolValue(PrefKeys::funnelFirstPlayReported, true));
    // Stored as false on purpose: a kept false can be told from a removed key, which reads back as
    // no value.
    awaitTask(data.setBoolValue(PrefKeys::agreeProtocol, false));
    // Each value contains its own key, so an address restored under the wrong key would be
    // noticed.
    for (const QString &key : kSettingsUrlKeys)
        awaitTask(data.setStringValue(key, QStringLiteral("https://web.example/") + key));
    awaitTask(data.setStringValue(PrefKeys::cdnBaseUrlConfigJson, QStringLiteral("{\"candidates\":[]}")));
    awaitTask(data.setStringValue(PrefKeys::cdnProbeConfigJson, QStringLiteral("{}")));
    awaitTask(data.setStringValue(PrefKeys::cdnBaseUrlLastSuccessApi, QStringLiteral("https://api.example")));
    awaitTask(data.setIntValue(PrefKeys::transcriptFontSizeStep, 2));
    if (apiOverride)
        awaitTask(data.setStringValue(PrefKeys::apiBaseUrl, kMirrorApi));
    QTest::qWait(20); // the integer write was not awaited
}

QString authorization() {
    for (const auto &[name, value] : AppNet::instance().defaultHeaders())
        if (name == "Authorization")
            return QString::fromUtf8(value);
    return QStringLiteral("<none>");
}
} // namespace

class TestSettingViewModel : public QObject {
    Q_OBJECT
private slots:
    void resetKeepsOnlyTheKeepSet_data() {
        QTest::addColumn<bool>("apiOverride");
        QTest::newRow("no scanned API route") << false;
        QTest::newRow("with a scanned API route") << true;
    }
    void resetKeepsOnlyTheKeepSet() {
        QFETCH(bool, apiOverride);
        TestEnv env;
        // The test holds this state itself, so it outlives the reopening of the stores and plays
        // the part of the system's secret store.
        auto secrets = std::make_shared<FakeSecretServiceState>();
        env.setStoreFactories(nullptr, [secrets] { return FakeSecretService::plugin(secrets); });
        awaitTask(UserData::getInstance());
        storeASignedInListener(apiOverride);
        // The stored route has no effect on requests until it is applied, and the check that
        // follows makes sure the two rows really start from different addresses.
        AppNet::instance().applyApiBase();
        QCOMPARE(AppNet::instance().baseUrl() == kMirrorApi, apiOverride);
        QCOMPARE(authorization(), QStringLiteral("Bearer tok-1"));
        // Makes sure the token was there to begin with; otherwise its absence after the reset
        // would prove nothing.
        QCOMPARE(secrets->secrets.value(PrefKeys::token), QStringLiteral("tok-1"));

        awaitTask(SettingViewModel::resetLocalSession());

        // The running app must stop sending the old token at once, without waiting for a restart,
        // and the same goes for the scanned address.
        QCOMPARE(authorization(), QString(""));
        QVERIFY(!secrets->secrets.contains(PrefKeys::token));
        QVERIFY(AppNet::instance().baseUrl() != kMirrorApi);
        // What the store holds once the wipe has completed, read back after a restart.
        env.reopenStores();
        UserData &data = *awaitTask(UserData::getInstance());
        QCOMPARE(data.getStringValue(PrefKeys::pendingCompletionsV1), QStringLiteral("[{\"episodeId\":\"e1\"}]"));
        QCOMPARE(data.getStringValue(PrefKeys::myDefId), QStringLiteral("device-1"));
        QCOMPARE(awaitTask(data.getBoolValue(PrefKeys::funnelFirstOpenReported)), std::optional<bool>(true));
        QCOMPARE(awaitTask(data.getBoolValue(PrefKeys::funnelFirstPlayReported)), std::optional<bool>(true));
        QCOMPARE(awaitTask(data.getBoolValue(PrefKeys::agreeProtocol)), std::optional<bool>(false));
        // With a scanned route, the settings addresses and the CDN configuration go together with
        // it. Without one they stay, since the app goes on with the same server.
        for (const QString &key : kSettingsUrlKeys)
            QCOMPARE(data.getStringValue(key), apiOverride ? QString() : QStringLiteral("https://web.example/") + key);
        QCOMPARE(data.getStringValue(PrefKeys::cdnBaseUrlConfigJson),
                 apiOverride ? QString() : QStringLiteral("{\"candidates\":[]}"));
        for (const QString &key :
             {PrefKeys::token, PrefKeys::id, PrefKeys::displayId, PrefKeys::nickName, PrefKeys::avatar, PrefKeys::email,
              PrefKeys::identityUserId, PrefKeys::cdnProbeConfigJson, PrefKeys::cdnBaseUrlLastSuccessApi,
              PrefKeys::apiBaseUrl})
            QVERIFY2(data.getStringValue(key).isEmpty(), qPrintable(key));
        // These are checked by presence in the store, because reading them as text could look
        // empty although a value is still there.
        for (const QString &key : {PrefKeys::gender, PrefKeys::ageRange, PrefKeys::transcriptFontSizeStep})
            QVERIFY2(!UserData::store()->contains(key), qPrintable(key));
        // Checked a second time because opening the stores again must not write the token back.
        QVERIFY(!secrets->secrets.contains(PrefKeys::token));
    }

    // The argument tells whether a scanned route was in force. True gives the five keys that are
    // always kept; false adds the ten addresses and the CDN configuration, 16 in all. The sets are
    // compared whole, so a key added to the keep set by mistake fails here too.
    void theKeepSetFollowsTheApiRoute() {
        const QSet<QString> always{PrefKeys::pendingCompletionsV1, PrefKeys::myDefId, PrefKeys::funnelFirstOpenReported,
                                   PrefKeys::funnelFirstPlayReported, PrefKeys::agreeProtocol};
        QCOMPARE(SettingViewModel::keysToKeepOnReset(true), always);
        QSet<QString> withSettings = always;
        for (const QString &key : kSettingsUrlKeys)
            withSettings.insert(key);
        withSettings.insert(PrefKeys::cdnBaseUrlConfigJson);
        QCOMPARE(SettingViewModel::keysToKeepOnReset(false), withSettings);
    }

    // The password change runs the same wipe and hears about its failure. The token stays: it leaves the secret
    // store only once the wipe is on disk, or a restart would find a guest with the old profile.
    void aFailingWipeReachesTheCallerAndKeepsTheToken_data() {
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("error");
        // The first row expects the store's own error to come through unchanged. In the second the
        // store only returns false, and the reset has to turn that into an error with its own
        // message.
        QTest::newRow("the store breaks") << true << QStringLiteral("the disk went away");
        QTest::newRow("the file is not written") << false << QStringLiteral("无法保存 preferences");
    }
    void aFailingWipeReachesTheCallerAndKeepsTheToken() {
        QFETCH(bool, throws);
        QFETCH(QString, error);
        TestEnv env;
        auto trouble = std::make_shared<RemovalTrouble>();
        trouble->throws = throws;
        auto secrets = std::make_shared<FakeSecretServiceState>();
        // The factory runs again when the stores are reopened. The new store shares the same armed
        // trouble, which affects removals only and not the reading back.
        env.setStoreFactories([trouble] { return std::make_unique<TroubledRemovalPreferences>(trouble); },
                              [secrets] { return FakeSecretService::plugin(secrets); });
        awaitTask(UserData::getInstance());
        storeASignedInListener(false);
        // Armed only now, because storing the profile may itself need removals that work.
        trouble->armed = true;
        // Stays empty if nothing is thrown, so a failure that was swallowed shows up as a mismatch
        // below.
        QString heard;
        try {
            awaitTask(SettingViewModel::resetLocalSession());
        } catch (const PreferencesStoreError &e) {
            heard = QString::fromUtf8(e.what());
        }
        QCOMPARE(heard, error);
        // The token is looked for in memory, in the secret store and in the request header. All
        // three must still agree, or the app would be half signed out.
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("tok-1"));
        QCOMPARE(secrets->secrets.value(PrefKeys::token), QStringLiteral("tok-1"));
        QCOMPARE(authorization(), QStringLiteral("Bearer tok-1"));
        // What is on disk is the old profile, whole, beside the token.
        env.reopenStores();
        UserData &data = *awaitTask(UserData::getInstance());
        // The token comes from the secret store and not from the preferences file, so its read has
        // to finish before the value is asked for.
        awaitTask(data.tokenRead());
        QCOMPARE(data.getStringValue(PrefKeys::token), QStringLiteral("tok-1"));
        QCOMPARE(data.getStringValue(PrefKeys::email), QStringLiteral("l@example.com"));
        QCOMPARE(data.getStringValue(PrefKeys::id), QStringLiteral("u-1"));
    }
};

QY_TEST_MAIN(TestSettingViewModel)
#include "tst_setting_view_model.moc"
