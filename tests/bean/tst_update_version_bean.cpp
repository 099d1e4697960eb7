/*
 * Checks how an update record decides that a server version is newer than the running one, how it
 * is read from JSON, and how platform numbers map to enum members. A slot ending in _data fills a
 * table, and Qt Test runs the slot of the same name once for each row, where QFETCH reads the
 * columns by name and type. No state passes from one slot to another, so they can run alone or in
 * another order.
 */
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/json_reader.h"
#include "bean/update_version_bean.h"

#include <QtTest>

#include "json/json.h"

using Json = qy::ordered_json;

class TestUpdateVersionBean : public QObject {
    Q_OBJECT
private slots:
    // The rows fit three rules: three-part server text is compared part by part; empty, null or
    // digits-only text leaves versionCode to decide; other text is never newer. When the code
    // decides, running 1.4.4 counts as 144.
    void newerThanTheRunningVersion_data() {
        QTest::addColumn<QString>("server"); // "<null>" leaves versionNumber null
        QTest::addColumn<qint64>("versionCode");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("newer");
        // Parts compare as numbers; as text, "10" would sort before "9". The code of 1 is far too
        // low to win, so the true result must come from the parts.
        QTest::newRow("patch 10 over 9") << "1.4.10" << qint64(1) << "1.4.9" << true;
        QTest::newRow("patch 9 under 10") << "1.4.9" << qint64(1) << "1.4.10" << false;
        // Once both texts have three parts the code has no say: 999 does not make an equal version
        // newer.
        QTest::newRow("same version") << "1.4.9" << qint64(999) << "1.4.9" << false;
        QTest::newRow("major wins over minor") << "2.0.0" << qint64(1) << "1.9.9" << true;
        QTest::newRow("capital V against a build suffix") << "V2.0.0" << qint64(1) << "1.9.9+87" << true;
        QTest::newRow("build suffix on the server, padded") << " v1.4.5+12 " << qint64(1) << "1.4.4" << true;
        // Malformed text does not fall back on the code: 200 is above 144, yet the answer is
        // false.
        QTest::newRow("two parts are no version") << "1.5" << qint64(200) << "1.4.4" << false;
        // 145 and 144 mark the boundary against 1.4.4: an equal code is not newer.
        QTest::newRow("empty, code above") << "" << qint64(145) << "1.4.4" << true;
        QTest::newRow("empty, code equal") << "" << qint64(144) << "1.4.4" << false;
        QTest::newRow("null, code above") << "<null>" << qint64(145) << "1.4.4" << true;
        // The digits are not read as a version: 145 would beat 144, but the code of 100 decides.
        QTest::newRow("digits only compare by code") << "145" << qint64(100) << "1.4.4" << false;
        QTest::newRow("digits only, code above") << "1" << qint64(145) << "1.4.4" << true;
        // A running version of two parts gives false on both paths, by text and by code.
        QTest::newRow("running 1.4 never splits") << "9.9.9" << qint64(999) << "1.4" << false;
        QTest::newRow("running 1.4, empty server") << "" << qint64(999) << "1.4" << false;
        // A code of 0 rules out an update even though the text 9.9.9 is higher.
        QTest::newRow("version code 0") << "9.9.9" << qint64(0) << "1.4.4" << false;
        QTest::newRow("negative version code") << "" << qint64(-1) << "1.4.4" << false;
        QTest::newRow("lower-case v only at the start") << "1.v4.5" << qint64(999) << "1.4.4" << false;
        QTest::newRow("suffix must be digits") << "1.4.5+beta" << qint64(999) << "1.4.4" << false;
        // Twenty nines exceed even the unsigned 64-bit range of about 1.8e19. The failed parse
        // must not lead to a fallback on the code 999.
        QTest::newRow("number too long to parse") << "99999999999999999999.0.0" << qint64(999) << "1.4.4" << false;
    }
    void newerThanTheRunningVersion() {
        QFETCH(QString, server);
        QFETCH(qint64, versionCode);
        QFETCH(QString, running);
        QFETCH(bool, newer);
        UpdateVersionBean bean;
        // For the marker the optional stays unset, which keeps null a separate case from empty
        // text.
        if (server != QLatin1String("<null>"))
            bean.versionNumber = server;
        bean.versionCode = versionCode;
        QCOMPARE(bean.isNewerThan(running), newer);
    }

    // A default-constructed bean must not trigger an update, not even against the very low version
    // 0.0.1.
    void failureValueIsNeverNewer() {
        const UpdateVersionBean empty;
        QCOMPARE(empty.versionCode, qint64(0));
        QVERIFY(!empty.forceUpdate);
        QVERIFY(!empty.isNewerThan(QStringLiteral("0.0.1")));
    }

    void parsesAndRejects_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("full") << QByteArray(R"({"releaseNotes":"n","versionNumber":"1.2.3","versionCode":123,
            "forceUpdate":true,"id":"v1","platformType":32,"apkUrl":"a"})")
                              << false;
        // Null is accepted for a number and a flag and leaves both at their defaults.
        QTest::newRow("nulls") << QByteArray(R"({"versionCode":null,"forceUpdate":null})") << false;
        QTest::newRow("code as text") << QByteArray(R"({"versionCode":"123"})") << true;
        // The type is checked even for keys whose value is dropped, so a bad one rejects the whole
        // record.
        QTest::newRow("dropped platformType as text") << QByteArray(R"({"platformType":"32"})") << true;
        QTest::newRow("dropped appStoreUrl as number") << QByteArray(R"({"appStoreUrl":1})") << true;
    }
    void parsesAndRejects() {
        QFETCH(QByteArray, json);
        QFETCH(bool, rejected);
        const Json value = Json::parse(json.constData());
        if (rejected) {
            QVERIFY_THROWS_EXCEPTION(JsonParseError, UpdateVersionBean::fromJson(value));
            return;
        }
        const UpdateVersionBean bean = UpdateVersionBean::fromJson(value);
        // Of the accepted rows only "full" has an id, so the key tells which expectations apply.
        if (value.contains("id")) {
            QCOMPARE(bean.versionNumber, std::optional<QString>("1.2.3"));
            QCOMPARE(bean.versionCode, qint64(123));
            QVERIFY(bean.forceUpdate);
            QCOMPARE(bean.releaseNotes, std::optional<QString>("n"));
        } else {
            // Comparing whole beans shows that nulls leave no trace in any compared field.
            QCOMPARE(bean, UpdateVersionBean());
        }
    }

    void platformFromValue_data() {
        QTest::addColumn<std::optional<qint64>>("wire");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        // Numbers match a member exactly and are not split into bits, so 3 is unknown although 1
        // has a member.
        QTest::newRow("3 has no member") << std::optional<qint64>(3) << "PlatformEnumType.unknown"
                                         << "未知";
        QTest::newRow("null") << std::optional<qint64>() << "PlatformEnumType.unknown"
                              << "未知";
        QTest::newRow("32") << std::optional<qint64>(32) << "PlatformEnumType.tavroMac"
                            << "Tavro Mac";
        QTest::newRow("1") << std::optional<qint64>(1) << "PlatformEnumType.dorelAndroid"
                           << "Dorel Android";
        QTest::newRow("256") << std::optional<qint64>(256) << "PlatformEnumType.newTavroIOS"
                             << "青屿听坊 iOS";
        QTest::newRow("512") << std::optional<qint64>(512) << "PlatformEnumType.newTavroWeb"
                             << "青屿听坊 Web";
        QTest::newRow("1024") << std::optional<qint64>(1024) << "PlatformEnumType.unknown"
                              << "未知";
    }
    void platformFromValue() {
        QFETCH(std::optional<qint64>, wire);
        QFETCH(QString, text);
        QFETCH(QString, label);
        const PlatformEnumType type = PlatformEnumTypes::fromValue(wire);
        QCOMPARE(toString(type), text);
        QCOMPARE(PlatformEnumTypes::label(type), label);
    }

    // Fails if two listed members share a number, since fromValue can return just one of them, or
    // if a listed member is missing from the lookup. Comparing as int makes a failure print
    // numbers.
    void everyPlatformRoundTrips() {
        for (PlatformEnumType type : PlatformEnumTypes::values())
            QCOMPARE(int(PlatformEnumTypes::fromValue(PlatformEnumTypes::value(type))), int(type));
    }
};

QY_TEST_MAIN(TestUpdateVersionBean)
#include "tst_update_version_bean.moc"
