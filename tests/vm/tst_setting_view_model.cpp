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

// The file-backed store, except that removing one chosen key breaks.
class BreakingRemovalPreferences : public SharedPreferencesPlugin {
public:
    explicit BreakingRemovalPreferences(std::shared_ptr<QString> brokenKey) : _brokenKey(std::move(brokenKey)) {}
    QCoro::Task<bool> remove(const QString &key) override {
        if (key == *_brokenKey)
            throw PreferencesStoreError("the disk went away");
        co_return co_await SharedPreferencesPlugin::remove(key);
    }

private:
    std::shared_ptr<QString> _brokenKey;
};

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
    awaitTask(LoginViewModel::storeSession(answer));
    awaitTask(data.setStringValue(PrefKeys::pendingCompletionsV1, QStringLiteral("[{\"episodeId\":\"e1\"}]")));
    awaitTask(data.setStringValue(PrefKeys::myDefId, QStringLiteral("device-1")));
    awaitTask(data.setBoolValue(PrefKeys::funnelFirstOpenReported, true));
    awaitTask(data.setBoolValue(PrefKeys::funnelFirstPlayReported, true));
    awaitTask(data.setBoolValue(PrefKeys::agreeProtocol, false));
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
        auto secrets = std::make_shared<FakeSecretServiceState>();
        env.setStoreFactories(nullptr, [secrets] { return FakeSecretService::plugin(secrets); });
        awaitTask(UserData::getInstance());
        storeASignedInListener(apiOverride);
        AppNet::instance().applyApiBase();
        QCOMPARE(AppNet::instance().baseUrl() == kMirrorApi, apiOverride);
        QCOMPARE(authorization(), QStringLiteral("Bearer tok-1"));
        QCOMPARE(secrets->secrets.value(PrefKeys::token), QStringLiteral("tok-1"));

        awaitTask(SettingViewModel::resetLocalSession());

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
        for (const QString &key : kSettingsUrlKeys)
            QCOMPARE(data.getStringValue(key), apiOverride ? QString() : QStringLiteral("https://web.example/") + key);
        QCOMPARE(data.getStringValue(PrefKeys::cdnBaseUrlConfigJson),
                 apiOverride ? QString() : QStringLiteral("{\"candidates\":[]}"));
        for (const QString &key :
             {PrefKeys::token, PrefKeys::id, PrefKeys::displayId, PrefKeys::nickName, PrefKeys::avatar, PrefKeys::email,
              PrefKeys::identityUserId, PrefKeys::cdnProbeConfigJson, PrefKeys::cdnBaseUrlLastSuccessApi,
              PrefKeys::apiBaseUrl})
            QVERIFY2(data.getStringValue(key).isEmpty(), qPrintable(key));
        for (const QString &key : {PrefKeys::gender, PrefKeys::ageRange, PrefKeys::transcriptFontSizeStep})
            QVERIFY2(!UserData::store()->contains(key), qPrintable(key));
        QVERIFY(!secrets->secrets.contains(PrefKeys::token));
    }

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

    // The password change runs the same wipe and hears about its failure.
    void aFailingWipeReachesTheCaller() {
        TestEnv env;
        auto brokenKey = std::make_shared<QString>();
        env.setStoreFactories([brokenKey] { return std::make_unique<BreakingRemovalPreferences>(brokenKey); }, nullptr);
        awaitTask(UserData::getInstance());
        storeASignedInListener(false);
        *brokenKey = PrefKeys::email;
        QString error;
        try {
            awaitTask(SettingViewModel::resetLocalSession());
        } catch (const PreferencesStoreError &e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, QStringLiteral("the disk went away"));
        // Nothing is put back: what went before the failure stays gone.
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::email), QStringLiteral("l@example.com"));
    }
};

QY_TEST_MAIN(TestSettingViewModel)
#include "tst_setting_view_model.moc"
