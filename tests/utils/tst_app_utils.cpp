/*
 * Checks formatting, feedback dates, user records, sign-in storage, keyboard closing and the
 * version text, largely through tables that Qt Test feeds row by row into the slot of the same
 * name without _data. The storage tests share one path: kSignIn is parsed to Json, read into a
 * UserBean, saved through AppUtils, then read back through UserData, the raw preferences store or
 * the file on disk. They create a TestEnv first and open UserData before saving, because a save
 * into a closed store writes nothing. Date tests depend on the Shanghai zone verified in
 * initTestCase and on AppClock, which they pin or jump.
 */
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/json_reader.h"
#include "bean/user_bean.h"
#include "bean/user_info_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "interfaces/preferences_store.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/feedback_history_date.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "json/json.h"

#include <chrono>
#include <optional>

#include <time.h>

using namespace std::chrono_literals;
using Json = qy::ordered_json;

namespace {

// The bytes are handed over as a C string, so a fixture ends at its first zero byte.
Json fixture(const QByteArray &text) {
    return Json::parse(text.constData());
}

// Waits for the asynchronous open and hands out the resulting object by reference; the caller
// doesn't own it. Tests that want a closed store must not call this before their save.
UserData &openUserData() {
    return *awaitTask(UserData::getInstance());
}

// Also returns false while the file cannot be opened, so it can be polled before the first write.
// For the same reason a negated call proves something only once the file is known to exist.
bool fileContains(const QString &path, const QByteArray &text) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

// The moment the feedback dates are measured from: 2024-03-20 12:00 UTC (20:00 in Shanghai).
const QDateTime kNow(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC);

// Name and displayId hold different texts, and gender and ageRange different numbers, so a value
// stored under the wrong key shows up as a mismatch. Tests repeat these values literally; change
// them together.
const QByteArray kSignIn = R"({"accessToken": "tok-7f3a9c", "podcastUser": {)"
                           R"("name": "island_listener", "avatarFullUrl": "http://img/avatar.png", )"
                           R"("displayId": "小岛听众", "email": "listener@example.org", "identityUserId": "idu-9", )"
                           R"("id": "user-42", "gender": 2, "ageRange": 3, "verified": true, "roleType": 1}})";

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot once per row when a
// matching _data slot exists. A failed check returns from the current slot, so later lines can
// rely on the earlier checks.
class TestAppUtils : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots; if it fails, Qt Test skips them all, so a wrong zone gives
    // one clear message instead of scattered date mismatches.
    void initTestCase() {
        // The local month and day of old feedback depend on the zone; the test runs in Shanghai.
        tzset();
        // 8 * 3600 is 28800 seconds east of UTC. The offset is taken at kNow, the moment from
        // which the pinned feedback dates are measured.
        QVERIFY2(kNow.toLocalTime().offsetFromUtc() == 8 * 3600, "TZ=Asia/Shanghai is not in effect");
    }

    // --- formatting -------------------------------------------------------------------------------------------

    void formatDuration_data() {
        // The column holds a plain qint64 and the test wraps it in milliseconds. QFETCH must name
        // exactly the type declared here, or the row aborts.
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        // Parts of a second are cut off, not rounded: 999 ms still shows as 0 s.
        QTest::newRow("under a second") << qint64(999) << "00:00";
        QTest::newRow("61 s") << qint64(61'000) << "01:01";
        // 3599 seconds is the last value shown in two fields; one second more, in the next row,
        // brings in the hour field.
        QTest::newRow("59 min 59 s") << qint64((59 * 60 + 59) * 1000) << "59:59";
        QTest::newRow("one hour") << qint64(3600'000) << "01:00:00";
        QTest::newRow("1 h 2 min 3 s") << qint64((3600 + 120 + 3) * 1000) << "01:02:03";
        // Hours are neither wrapped into days nor cut to two digits, so the field grows to three.
        QTest::newRow("100 h") << qint64(100LL * 3600'000) << "100:00:00";
        // A negative length is held at zero instead of printing a minus sign.
        QTest::newRow("negative") << qint64(-5000) << "00:00";
    }
    void formatDuration() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(AppUtils::formatDuration(std::chrono::milliseconds(ms)), text);
    }

    void convertTimeStrWithT_data() {
        // The expected text is whatever stands before the first capital T, with blanks trimmed.
        // Without a T the result is empty, unlike timeWithTToYMDHS, which gives text it cannot
        // read back unchanged.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        // String literals may be streamed into QString columns because Qt Test converts them from
        // UTF-8. Columns of other types, such as QByteArray, need an explicit value.
        QTest::newRow("date-time") << "2024-03-05T09:07:00Z"
                                   << "2024-03-05";
        QTest::newRow("bare date") << "2024-03-05"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
        // There is a blank before the date and another before the T, so trimming has to happen on
        // both ends of the cut piece.
        QTest::newRow("blanks trimmed") << " 2024-03-05 T09:07"
                                        << "2024-03-05";
        QTest::newRow("lower-case t is no T") << "2024-03-05t09:07"
                                              << "";
        QTest::newRow("first T only") << "2024-03-05T09T10"
                                      << "2024-03-05";
    }
    void convertTimeStrWithT() {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QCOMPARE(AppUtils::convertTimeStrWithT(input), text);
    }

    void timeWithTToYMDHS_data() {
        // Zoned input is shown in UTC and unzoned input as written. The local Shanghai zone must
        // not leak in, or the rows would be eight hours off.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("unzoned as written") << "2024-03-05T09:07:00"
                                            << "2024年03月05日 09:07";
        QTest::newRow("UTC") << "2024-03-05T09:07:00Z"
                             << "2024年03月05日 09:07";
        // 09:07 at +08:00 is 01:07 in UTC.
        QTest::newRow("offset to UTC") << "2024-03-05T09:07:00+08:00"
                                       << "2024年03月05日 01:07";
        // Taking eight hours from 01:07 lands at 17:07 on the day before, so the date has to be
        // converted along with the time.
        QTest::newRow("offset crosses midnight") << "2024-03-05T01:07:00+08:00"
                                                 << "2024年03月04日 17:07";
        // Rounding the seven-digit fraction would carry 59.9999999 s into the next minute and give
        // 09:08.
        QTest::newRow("seconds not rounded") << "2024-03-05T09:07:59.9999999"
                                             << "2024年03月05日 09:07";
        QTest::newRow("bare date") << "2024-03-05"
                                   << "2024年03月05日 00:00";
        // The year prints without leading zeros while month, day, hour and minute keep two digits.
        QTest::newRow("year unpadded") << "0999-01-02T03:04:05"
                                       << "999年01月02日 03:04";
        QTest::newRow("not a date") << "昨天"
                                    << "昨天";
        // An impossible month counts as unreadable, so the input comes back as it was instead of
        // rolling over into the next year.
        QTest::newRow("month 13") << "2024-13-05T09:07:00"
                                  << "2024-13-05T09:07:00";
        QTest::newRow("empty") << ""
                               << "";
    }
    void timeWithTToYMDHS() {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QCOMPARE(AppUtils::timeWithTToYMDHS(input), text);
    }

    void convertBytesToMB_data() {
        // The divisor is 1048576, and the result is rounded to one decimal, in contrast to
        // formatDuration, which cuts off.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0.0M";
        QTest::newRow("five MiB") << qint64(5 * 1048576) << "5.0M";
        QTest::newRow("one and a half") << qint64(1572864) << "1.5M";
        // 1048575 / 1048576 is about 0.999999, which rounds up to 1.0.
        QTest::newRow("just under one") << qint64(1048575) << "1.0M";
        QTest::newRow("a tenth") << qint64(104858) << "0.1M";
        // The product is 10737418240, beyond 32 bits; the LL suffix keeps the multiplication
        // itself from overflowing before the conversion to qint64.
        QTest::newRow("ten GiB") << qint64(10LL * 1024 * 1048576) << "10240.0M";
    }
    void convertBytesToMB() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(AppUtils::convertBytesToMB(bytes), text);
    }

    // --- feedback-history dates -------------------------------------------------------------------------------

    void parseFeedbackCreationTime_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("utc"); // ISO with milliseconds, or "" for none
        // Text without a zone is taken as UTC, not as Shanghai time; a local reading would give
        // 16:00 on the previous day.
        QTest::newRow("bare date is midnight UTC") << "2024-03-05"
                                                   << "2024-03-05T00:00:00.000Z";
        QTest::newRow("space, no zone is UTC") << "2024-03-05 10:00:00"
                                               << "2024-03-05T10:00:00.000Z";
        QTest::newRow("T, no zone is UTC") << "2024-03-05T10:00:00"
                                           << "2024-03-05T10:00:00.000Z";
        QTest::newRow("offset") << "2024-03-05T10:00:00+08:00"
                                << "2024-03-05T02:00:00.000Z";
        QTest::newRow("offset without colon") << "2024-03-05T10:00:00+0800"
                                              << "2024-03-05T02:00:00.000Z";
        // The offset may leave out its minutes. Ten o'clock at five hours behind UTC is 15:00 UTC.
        QTest::newRow("hours-only offset") << "2024-03-05T10:00:00-05"
                                           << "2024-03-05T15:00:00.000Z";
        QTest::newRow("lower-case z and t") << "2024-03-05t10:00:00z"
                                            << "2024-03-05T10:00:00.000Z";
        QTest::newRow("seven-digit fraction") << "2024-03-05T10:00:00.1234567"
                                              << "2024-03-05T10:00:00.123Z";
        QTest::newRow("trimmed") << "  2024-03-05T10:00:00Z \n"
                                 << "2024-03-05T10:00:00.000Z";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("words") << "last week"
                               << "";
        // Dates missing from the calendar are refused; they don't roll over to 1 March.
        QTest::newRow("30 February") << "2024-02-30"
                                     << "";
        // Hour 24 is refused instead of being read as midnight of the following day.
        QTest::newRow("hour 24") << "2024-03-05T24:00:00Z"
                                 << "";
        QTest::newRow("offset hour 24") << "2024-03-05T10:00:00+24:00"
                                        << "";
    }
    void parseFeedbackCreationTime() {
        QFETCH(QString, input);
        QFETCH(QString, utc);
        // The leading :: is needed because this slot has the same name as the free function and
        // hides it inside the class.
        const std::optional<QDateTime> parsed = ::parseFeedbackCreationTime(input);
        // An empty expectation means that parsing must fail, so this line checks both directions
        // before the optional is opened.
        QCOMPARE(parsed.has_value(), !utc.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->timeSpec(), Qt::UTC);
            // For a UTC value Qt ends this format with Z, which is why the expected texts in the
            // table carry one.
            QCOMPARE(parsed->toString(Qt::ISODateWithMs), utc);
        }
    }

    void formatFeedbackHistoryDate_data() {
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("text");
        // Five minutes ahead of kNow gives a negative age, which reads as "just now" and not as a
        // negative number of minutes.
        QTest::newRow("in the future") << "2024-03-20T12:05:00Z"
                                       << "刚刚";
        // The next two rows stand on either side of the first limit: 59 s is still "just now", 60
        // s is one minute.
        QTest::newRow("59 s") << "2024-03-20T11:59:01Z"
                              << "刚刚";
        QTest::newRow("1 min") << "2024-03-20T11:59:00Z"
                               << "1分钟前";
        // Whole units are counted by cutting off: 3599 s is 59 minutes and not yet an hour.
        QTest::newRow("59 min 59 s") << "2024-03-20T11:00:01Z"
                                     << "59分钟前";
        QTest::newRow("1 h") << "2024-03-20T11:00:00Z"
                             << "1小时前";
        QTest::newRow("23 h 59 min") << "2024-03-19T12:00:01Z"
                                     << "23小时前";
        QTest::newRow("1 day") << "2024-03-19T12:00:00Z"
                               << "1天前";
        // One second short of seven full days, this is the last age shown as a count of days.
        QTest::newRow("6 days 23 h") << "2024-03-13T12:00:01Z"
                                     << "6天前";
        // From exactly seven days on, the text switches to month and day in local time. 12:00 UTC
        // is 20:00 in Shanghai, still the 13th.
        QTest::newRow("7 days, local day") << "2024-03-13T12:00:00Z"
                                           << "3月13日";
        // 20:00 UTC on the 11th is 04:00 on the 12th in Shanghai, so using the UTC day here would
        // give the wrong date.
        QTest::newRow("8 days, next day locally") << "2024-03-11T20:00:00Z"
                                                  << "3月12日";
        QTest::newRow("months ago unpadded") << "2024-01-05T00:00:00Z"
                                             << "1月5日";
        // 19:30 at +08:00 is 11:30 UTC, half an hour before kNow.
        QTest::newRow("zoned text") << "2024-03-20 19:30:00+08:00"
                                    << "30分钟前";
        QTest::newRow("unzoned text is UTC") << "2024-03-20 11:30:00"
                                             << "30分钟前";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("unparsable unchanged") << "上周三"
                                              << "上周三";
    }
    void formatFeedbackHistoryDate() {
        QFETCH(QString, created);
        QFETCH(QString, text);
        TestEnv env;
        // Ages are measured against AppClock, so pinning its wall source makes the table
        // independent of the real date. The lambda captures nothing, as kNow has static lifetime.
        AppClock::instance().setWallSourceForTests([] { return kNow.toMSecsSinceEpoch(); });
        QCOMPARE(::formatFeedbackHistoryDate(created), text);
    }

    void feedbackDateFollowsAJumpedClock() {
        TestEnv env;
        auto &clock = AppClock::instance();
        // ISODate drops the milliseconds, so the created time lies up to 999 ms before the clock's
        // present, well within the first minute.
        const QString created = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC).toString(Qt::ISODate);
        QCOMPARE(::formatFeedbackHistoryDate(created), QStringLiteral("刚刚"));
        // The extra 30 seconds keep the age clear of the limit: 7230 s plus the test's own running
        // time still counts as two whole hours.
        clock.jumpWallTime(2h + 30s);
        QCOMPARE(::formatFeedbackHistoryDate(created), QStringLiteral("2小时前"));
    }

    // --- user records -----------------------------------------------------------------------------------------

    void userRecordWrongTypeRejects_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        // Converts both texts to the column types; a bare literal would reach the json column as a
        // QString and not match its QByteArray type.
        const auto row = [](const char *name, const char *record, const char *json) {
            QTest::newRow(name) << QString(record) << QByteArray(json);
        };
        row("verifiedTime as a date text", "UserInfoBean", R"({"verifiedTime": "2024-03-05T00:00:00Z"})");
        row("gender as text", "UserInfoBean", R"({"gender": "1"})");
        // A real number is refused even when its value is whole; integer codes must be written as
        // integers.
        row("ageRange as real", "UserInfoBean", R"({"ageRange": 2.0})");
        row("name as number", "UserInfoBean", R"({"name": 7})");
        row("id as number", "UserInfoBean", R"({"id": 42})");
        row("bio as list", "UserInfoBean", R"({"bio": []})");
        row("verified as 1", "UserInfoBean", R"({"verified": 1})");
        row("certificatedTime as number", "UserInfoBean", R"({"certificatedTime": 1})");
        row("blocked as text", "UserInfoBean", R"({"blocked": "false"})");
        row("blockedType as text", "UserInfoBean", R"({"blockedType": "1"})");
        row("creatorId as object", "UserInfoBean", R"({"creatorId": {}})");
        row("not an object", "UserInfoBean", R"([])");
        row("podcastUser as text", "UserBean", R"({"podcastUser": "x"})");
        row("podcastUser as list", "UserBean", R"({"podcastUser": []})");
        // The outer record is well formed here, so the error has to travel up from the nested
        // profile through UserBean::fromJson.
        row("podcastUser with a bad key", "UserBean", R"({"podcastUser": {"roleType": "admin"}})");
        row("accessToken as number", "UserBean", R"({"accessToken": 1})");
    }
    void userRecordWrongTypeRejects() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        // Parsed outside the exception checks, so a malformed fixture fails the test instead of
        // passing for the expected rejection.
        const Json value = fixture(json);
        // Any name other than "UserBean" is read as a UserInfoBean, so a further kind of record
        // needs its own branch here.
        if (record == QLatin1String("UserBean"))
            QVERIFY_THROWS_EXCEPTION(JsonParseError, UserBean::fromJson(value));
        else
            QVERIFY_THROWS_EXCEPTION(JsonParseError, UserInfoBean::fromJson(value));
    }

    void profileReadsItsKeys() {
        const UserBean answer = UserBean::fromJson(fixture(kSignIn));
        QCOMPARE(answer.accessToken, QString("tok-7f3a9c"));
        // The optional is dereferenced on the next line; this check ends the test first if the
        // profile is missing.
        QVERIFY(answer.podcastUser);
        const UserInfoBean &user = *answer.podcastUser;
        QCOMPARE(user.name, QString("island_listener"));
        QCOMPARE(user.avatarFullUrl, QString("http://img/avatar.png"));
        QCOMPARE(user.displayId, QString("小岛听众"));
        QCOMPARE(user.email, QString("listener@example.org"));
        QCOMPARE(user.identityUserId, QString("idu-9"));
        QCOMPARE(user.id, QString("user-42"));
        QCOMPARE(user.gender, 2);
        QCOMPARE(user.ageRange, 3);
    }

    void nullCodesGiveTheEmptyProfile() {
        const UserInfoBean user = UserInfoBean::fromJson(fixture(R"({"gender": null, "ageRange": null})"));
        // Comparing against a default record also covers the fields that the checks below don't
        // name.
        QCOMPARE(user, UserInfoBean{});
        // Missing texts must be null optionals; an empty string would count as present and fail
        // here.
        QVERIFY(!user.name && !user.avatarFullUrl && !user.displayId && !user.email && !user.identityUserId &&
                !user.id);
        QCOMPARE(user.gender, 0);
        QCOMPARE(user.ageRange, 0);
    }

    void signInAnswerShapes_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("hasUser");
        // An empty token is still a present one, and an empty object still yields a profile; both
        // differ from the missing keys of the rows below.
        QTest::newRow("empty token, empty user")
            << QByteArray(R"({"accessToken": "", "podcastUser": {}})") << std::optional<QString>(QString("")) << true;
        QTest::newRow("token without user")
            << QByteArray(R"({"accessToken": "t"})") << std::optional<QString>(QString("t")) << false;
        // An explicit null reads the same as a key that isn't there.
        QTest::newRow("user null") << QByteArray(R"({"accessToken": null, "podcastUser": null})")
                                   << std::optional<QString>() << false;
        QTest::newRow("empty object") << QByteArray("{}") << std::optional<QString>() << false;
    }
    void signInAnswerShapes() {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, hasUser);
        const UserBean answer = UserBean::fromJson(fixture(json));
        QCOMPARE(answer.accessToken, token);
        QCOMPARE(answer.podcastUser.has_value(), hasUser);
        if (hasUser)
            QCOMPARE(*answer.podcastUser, UserInfoBean{});
    }

    // --- user storage -----------------------------------------------------------------------------------------

    void signInStoresEveryKeyWithItsType_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value"); // a QString for text keys, a qint64 for integer keys
        QTest::newRow("token") << PrefKeys::token << QVariant(QString("tok-7f3a9c"));
        QTest::newRow("avatar") << PrefKeys::avatar << QVariant(QString("http://img/avatar.png"));
        // These two keys are stored crosswise: the profile's name goes under displayId and its
        // displayId under nickName. Code reading the keys has to expect that order.
        QTest::newRow("displayId holds the name") << PrefKeys::displayId << QVariant(QString("island_listener"));
        QTest::newRow("nickName holds the displayId") << PrefKeys::nickName << QVariant(QString("小岛听众"));
        QTest::newRow("identityUserId") << PrefKeys::identityUserId << QVariant(QString("idu-9"));
        QTest::newRow("id") << PrefKeys::id << QVariant(QString("user-42"));
        // The variant's type selects the branch in the test, so integer keys need an explicit
        // qint64; a plain int would be treated as text.
        QTest::newRow("gender") << PrefKeys::gender << QVariant(qint64(2));
        QTest::newRow("email") << PrefKeys::email << QVariant(QString("listener@example.org"));
        QTest::newRow("ageRange") << PrefKeys::ageRange << QVariant(qint64(3));
    }
    void signInStoresEveryKeyWithItsType() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        TestEnv env;
        UserData &data = openUserData();
        awaitTask(AppUtils::instance().saveUserDataToLocal(UserBean::fromJson(fixture(kSignIn))));

        // Seen at once by whoever awaited the save.
        IPreferencesStore &store = *UserData::store();
        if (value.typeId() == QMetaType::LongLong) {
            QCOMPARE(store.getInt(key), std::optional<qint64>(value.toLongLong()));
            // The text getter must find nothing under an integer key, which shows that the value
            // was stored as a number and not as text.
            QCOMPARE(store.getString(key), std::optional<QString>());
        } else {
            // UserData reads the token and the ordinary texts through the same call, although they
            // live in different stores.
            QCOMPARE(data.getStringValue(key), value.toString());
            // The token lives in the secret store, never in the preferences file.
            if (key == PrefKeys::token)
                QVERIFY(!store.contains(key));
            else
                QCOMPARE(store.getString(key), std::optional<QString>(value.toString()));
        }

        // And kept across a restart (integer writes persist without being awaited).
        QTRY_VERIFY_WITH_TIMEOUT(fileContains(env.preferencesFilePath(), "ageRange"), 10000);
        // The wait above comes first because an integer write may still be on its way to the file.
        // The references data and store date from before the reopening and are not used after it.
        env.reopenStores();
        UserData &again = openUserData();
        // The fallback of -1 matches no expected value, so a lost key cannot pass as a stored one.
        if (value.typeId() == QMetaType::LongLong)
            QCOMPARE(again.getIntValue(key, -1), value.toLongLong());
        else
            QCOMPARE(again.getStringValue(key), value.toString());
    }

    void tokenNeverReachesThePreferencesFileNorTheLog() {
        TestEnv env;
        openUserData();
        awaitTask(AppUtils::instance().saveUserDataToLocal(UserBean::fromJson(fixture(kSignIn))));
        // Without this wait the next check could pass simply because the file isn't there yet, as
        // fileContains returns false for a file it cannot open.
        QTRY_VERIFY_WITH_TIMEOUT(fileContains(env.preferencesFilePath(), "ageRange"), 10000);
        QVERIFY(!fileContains(env.preferencesFilePath(), "tok-7f3a9c"));
        QVERIFY(!env.logLines().join(u'\n').contains(QStringLiteral("tok-7f3a9c")));
    }

    void missingValuesOverwriteWithEmptyAndZero() {
        TestEnv env;
        UserData &data = openUserData();
        // The first save fills every key, so that the second one has something to overwrite.
        awaitTask(AppUtils::instance().saveUserDataToLocal(UserBean::fromJson(fixture(kSignIn))));
        // An answer without a token signs out; an empty profile clears every profile key.
        awaitTask(AppUtils::instance().saveUserDataToLocal(UserBean::fromJson(fixture(R"({"podcastUser": {}})"))));
        for (const QString &key : {PrefKeys::token, PrefKeys::avatar, PrefKeys::displayId, PrefKeys::nickName,
                                   PrefKeys::identityUserId, PrefKeys::id, PrefKeys::email})
            QVERIFY2(data.getStringValue(key).isEmpty(), qPrintable(key));
        // The integer keys must hold a stored zero; a removed key would give a null optional and
        // fail.
        QCOMPARE(UserData::store()->getInt(PrefKeys::gender), std::optional<qint64>(0));
        QCOMPARE(UserData::store()->getInt(PrefKeys::ageRange), std::optional<qint64>(0));
    }

    void answerWithoutProfileWritesOnlyTheToken() {
        TestEnv env;
        UserData &data = openUserData();
        awaitTask(AppUtils::instance().saveUserDataToLocal(UserBean::fromJson(fixture(kSignIn))));
        // With no podcastUser in the answer the stored profile stays. That differs from the empty
        // object in the test above, which clears it.
        awaitTask(AppUtils::instance().saveUserDataToLocal(UserBean::fromJson(fixture(R"({"accessToken": "t2"})"))));
        QCOMPARE(data.getStringValue(PrefKeys::token), QStringLiteral("t2"));
        QCOMPARE(data.getStringValue(PrefKeys::id), QStringLiteral("user-42"));
        QCOMPARE(data.getIntValue(PrefKeys::gender), 2);
    }

    void closedStoreWritesNothingAndDoesNotFail() {
        TestEnv env;
        // The test means something only while nothing has opened the store, so this condition is
        // checked before the saves.
        QVERIFY(!UserData::instance().isOpen());
        awaitTask(AppUtils::instance().saveUserDataToLocal(UserBean::fromJson(fixture(kSignIn))));
        // The UserBean is a temporary that lives until the end of the statement, so its profile
        // still exists while awaitTask waits.
        awaitTask(AppUtils::instance().saveUserInfoToLocal(*UserBean::fromJson(fixture(kSignIn)).podcastUser));
        QVERIFY(env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty());

        UserData &data = openUserData();
        // Opened only now, the store must be empty: the earlier saves were dropped and not held
        // back for later.
        QVERIFY(UserData::store()->keys().isEmpty());
        // The token has its own check because it is kept outside the preferences, whose key list
        // would not show it.
        QCOMPARE(data.getStringValue(PrefKeys::token), QString());
    }

    // --- keyboard and version ---------------------------------------------------------------------------------

    void closeKeyboard_data() {
        QTest::addColumn<QString>("focus");  // where the focus is: "edit", "window" or "none"
        QTest::addColumn<bool>("fromOther"); // the context is in a second window
        QTest::addColumn<bool>("cleared");
        // Of the four cases this one alone loses its focus: a child holds it and the context lies
        // in the same window.
        QTest::newRow("edit focused") << "edit" << false << true;
        QTest::newRow("window holds the focus") << "window" << false << false;
        QTest::newRow("nothing focused") << "none" << false << false;
        QTest::newRow("other window has nothing focused") << "edit" << true << false;
    }
    void closeKeyboard() {
        QFETCH(QString, focus);
        QFETCH(bool, fromOther);
        QFETCH(bool, cleared);
        QWidget window;
        // Lets the window itself take the focus, which the "window" row needs.
        window.setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(&window);
        auto *edit = new QLineEdit(&window);
        // Puts the button one level deeper, so its direct parent is not the window and the window
        // has to be found from further down.
        auto *inner = new QWidget(&window);
        auto *button = new QPushButton(QStringLiteral("OK"), inner);
        // Keeps the button out of the focus order, leaving the line edit as the one child that can
        // take the focus.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(edit);
        layout->addWidget(inner);
        window.show();
        QWidget other;
        auto *otherChild = new QWidget(&other);
        // The second window is shown before the first one is activated, so that showing it cannot
        // take the activation away afterwards.
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Activation focuses the first child that takes focus; each row sets its own.
        if (QWidget *focused = window.focusWidget())
            focused->clearFocus();
        QCOMPARE(window.focusWidget(), nullptr);
        QWidget *expected = nullptr;
        if (focus == QLatin1String("edit"))
            expected = edit;
        else if (focus == QLatin1String("window"))
            expected = &window;
        // The "none" row leaves expected null, and the final comparisons then check that the focus
        // is still nowhere.
        if (expected) {
            expected->setFocus();
            // The focus may arrive through the event loop, so this polls instead of comparing
            // once.
            QTRY_COMPARE(QApplication::focusWidget(), expected);
        }

        AppUtils::instance().closeKeyboard(fromOther ? otherChild : button);
        // The window remembers its own focus child apart from the application-wide focus, so both
        // are checked; clearing one alone would let the field regain the focus.
        QCOMPARE(window.focusWidget(), cleared ? nullptr : expected);
        QCOMPARE(QApplication::focusWidget(), cleared ? nullptr : expected);
    }

    void appVersionIsTheVersionNameOnly() {
        TestEnv env;
        const QString version = awaitTask(AppUtils::instance().platformAppVersion());
        // Compares the whole text, so anything appended to the version name, such as a build
        // number, fails here.
        QCOMPARE(version, QString::fromUtf8(BuildSettings::kAppVersion));
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QY_TEST_MAIN(TestAppUtils)
#include "tst_app_utils.moc"
