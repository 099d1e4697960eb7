/*
 * Checks how small user records are read from JSON: missing or null values become defaults, and
 * wrong types throw JsonParseError. The three yes/no records share one path: a row names the
 * record, flagAnswers finds its reader, and userFixture turns the row's bytes into the JSON passed
 * to it. The settings record is tested directly, including which key its error names. The map of
 * readers is the one piece of shared state and is constant once built.
 */
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/account_exist_bean.h"
#include "bean/def_user_bean.h"
#include "bean/json_reader.h"
#include "bean/result_bean.h"
#include "bean/setting_web_bean.h"
#include "bean/verification_bean.h"

#include <QtTest>

#include "json/json.h"

#include <functional>
#include <map>

using Json = qy::ordered_json;

namespace {
// Parses up to the terminating zero that QByteArray keeps after its data. Malformed JSON would
// throw the parser's own exception, not JsonParseError, so fixtures must be well formed even where
// a rejection is expected.
Json userFixture(const QByteArray &text) {
    return Json::parse(text.constData());
}

// The yes/no answers by name, each as its one flag, so one table covers all three.
const std::map<QString, std::function<bool(const Json &)>> &flagAnswers() {
    // Built on the first call and kept until the program ends, which is why returning a reference
    // is valid. To cover another flag record, add an entry here and rows that use the same name.
    static const std::map<QString, std::function<bool(const Json &)>> answers = {
        {"VerificationBean", [](const Json &json) { return VerificationBean::fromJson(json).succeed; }},
        {"AccountExistBean", [](const Json &json) { return AccountExistBean::fromJson(json).exist; }},
        {"ResultBean", [](const Json &json) { return ResultBean::fromJson(json).succeed; }},
    };
    return answers;
}
} // namespace

class TestUserRecords : public QObject {
    Q_OBJECT
private slots:
    // Absent, null and false all read as false; a caller cannot tell them apart from the flag.
    void flagAnswersRead_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("flag");
        QTest::newRow("verification sent")
            << "VerificationBean" << QByteArray(R"({"succeed": true, "code": "c"})") << true;
        QTest::newRow("verification null") << "VerificationBean" << QByteArray(R"({"succeed": null})") << false;
        QTest::newRow("verification absent") << "VerificationBean" << QByteArray("{}") << false;
        QTest::newRow("name exists") << "AccountExistBean" << QByteArray(R"({"exist": true})") << true;
        QTest::newRow("name free") << "AccountExistBean" << QByteArray(R"({"exist": false})") << false;
        QTest::newRow("name null") << "AccountExistBean" << QByteArray(R"({"exist": null})") << false;
        QTest::newRow("reset done") << "ResultBean" << QByteArray(R"({"succeed": true})") << true;
        QTest::newRow("reset null") << "ResultBean" << QByteArray(R"({"succeed": null})") << false;
    }
    void flagAnswersRead() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(bool, flag);
        // at() throws for a name not in the map, so a misspelt row fails instead of being skipped.
        QCOMPARE(flagAnswers().at(record)(userFixture(json)), flag);
    }

    void wrongTypeRejectsTheAnswer_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("succeed as text") << "VerificationBean" << QByteArray(R"({"succeed": "true"})");
        // The lambda returns succeed alone, yet the bad code still throws, because fromJson checks
        // the whole record first.
        QTest::newRow("code as a number, although not kept") << "VerificationBean" << QByteArray(R"({"code": 5})");
        // There is no conversion from numbers: 1 is not taken as true.
        QTest::newRow("exist as a number") << "AccountExistBean" << QByteArray(R"({"exist": 1})");
        QTest::newRow("reset succeed as text") << "ResultBean" << QByteArray(R"({"succeed": "true"})");
        // An array is rejected as a whole, before a missing key could pass for false.
        QTest::newRow("not an object") << "ResultBean" << QByteArray("[]");
    }
    void wrongTypeRejectsTheAnswer() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        // The exception type matters: an unknown record name throws std::out_of_range, which does
        // not count as the expected rejection.
        QVERIFY_THROWS_EXCEPTION(JsonParseError, flagAnswers().at(record)(userFixture(json)));
    }

    // Default-constructed records must read as "no" or as nothing set. An empty JSON object gives
    // the same settings as a default-constructed record.
    void failureValuesAreEmpty() {
        QCOMPARE(VerificationBean().succeed, false);
        QCOMPARE(AccountExistBean().exist, false);
        QCOMPARE(ResultBean().succeed, false);
        QCOMPARE(DefUserBean().id, std::optional<QString>());
        QCOMPARE(SettingWebBean::fromJson(Json::object()), SettingWebBean());
    }

    void settingsReadAllTenAddresses() {
        // One raw literal per line: Qt 6.4's moc loses the test class after one that spans lines.
        const SettingWebBean settings = SettingWebBean::fromJson(userFixture(
            R"({"userAgreementUrl": "u/agreement", "privacyPolicyUrl": "u/privacy", "aboutUsUrl": "u/about",)"
            R"( "faqUrl": "u/faq", "shareAppQrCodeUrl": "u/qr.png", "shareAppUrl": "u/share", "webAppUrl": "u/web",)"
            R"( "shareBaseUrl": "u/base", "installGuideUrl": "u/install", "cdnProbeBaseUrl": "https://probe",)"
            R"( "unknown": 7})"));
        // The ten values all differ, so two fields filled from each other's keys would show up
        // here. The extra key "unknown" holds a number and must not cause a rejection.
        QCOMPARE(settings.userAgreementUrl, std::optional<QString>("u/agreement"));
        QCOMPARE(settings.privacyPolicyUrl, std::optional<QString>("u/privacy"));
        QCOMPARE(settings.aboutUsUrl, std::optional<QString>("u/about"));
        QCOMPARE(settings.faqUrl, std::optional<QString>("u/faq"));
        QCOMPARE(settings.shareAppQrCodeUrl, std::optional<QString>("u/qr.png"));
        QCOMPARE(settings.shareAppUrl, std::optional<QString>("u/share"));
        QCOMPARE(settings.webAppUrl, std::optional<QString>("u/web"));
        QCOMPARE(settings.shareBaseUrl, std::optional<QString>("u/base"));
        QCOMPARE(settings.installGuideUrl, std::optional<QString>("u/install"));
        QCOMPARE(settings.cdnProbeBaseUrl, std::optional<QString>("https://probe"));
    }

    // The first wrong key in the server's order is the one named: "faqUrl" comes before "shareAppUrl" there,
    // although the record declares it after.
    void settingsRejectAWrongTypeNamingTheFirstKeyRead_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("named");
        QTest::newRow("number in faqUrl") << QByteArray(R"({"faqUrl": 3})") << "faqUrl";
        QTest::newRow("object in cdnProbeBaseUrl") << QByteArray(R"({"cdnProbeBaseUrl": {}})") << "cdnProbeBaseUrl";
        // Both values are wrong and shareAppUrl stands first in the text, yet faqUrl is named. The
        // order of reading decides, not the order in the document.
        QTest::newRow("faqUrl read before shareAppUrl")
            << QByteArray(R"({"shareAppUrl": false, "faqUrl": 3})") << "faqUrl";
        QTest::newRow("shareAppQrCodeUrl read before shareAppUrl")
            << QByteArray(R"({"shareAppUrl": 1, "shareAppQrCodeUrl": 2})") << "shareAppQrCodeUrl";
    }
    void settingsRejectAWrongTypeNamingTheFirstKeyRead() {
        QFETCH(QByteArray, json);
        QFETCH(QString, named);
        // A try block is used because the message has to be examined as well as the type. QFAIL
        // covers the case where nothing is thrown.
        try {
            SettingWebBean::fromJson(userFixture(json));
            QFAIL("a wrong type was accepted");
        } catch (const JsonParseError &error) {
            const QString message = QString::fromUtf8(error.what());
            // The colon closes the key, so a longer key that starts with the expected name would
            // not match. The first row needs a message starting with "SettingWebBean.faqUrl:".
            QVERIFY2(message.startsWith("SettingWebBean." + named + ":"), qPrintable(message));
        }
    }
};

// Runs on a QCoreApplication, without a display, so widgets cannot be created in these tests.
QTEST_GUILESS_MAIN(TestUserRecords)
#include "tst_user_records.moc"
