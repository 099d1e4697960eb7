/*
 * Runs AccountRepository against a fake HTTP backend and checks the requests it sends, the values
 * or exceptions that come back, what lands in the preferences and the log, and how the loading box
 * behaves. Most tests are data-driven: a _data slot fills a table and the slot of the same name
 * reads one row with QFETCH, often going through callByName, which turns any result into one short
 * string. Preferences, network client and loading box are shared singletons, so each test that
 * talks to a server first stores its own server's address. The last tests swap the canned answers
 * for the sample server and follow whole sequences of calls.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "sample_account.h"
#include "sample_catalogue.h"
#include "sample_server.h"
#include "test_env.h"

#include "bean/json_reader.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "net/http_client_error.h"
#include "repository/account_repository.h"
#include "repository/episode_repository.h"
#include "repository/podcast_repository.h"
#include "repository/repository_support.h"
#include "repository/resource_repository.h"
#include "repository/subscription_repository.h"
#include "utils/app_clock.h"

#include <httplib.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

using qy::ordered_json;

namespace {
// Both prefixes end in a slash, so a test appends just the endpoint's name. They are std::string
// because the backend's route functions take that type; qs() converts them where a table column
// needs a QString.
const std::string kAccountApi = "/api/podcast-management/account/";
const std::string kDeletionApi = "/api/podcast-management/account-deletion/";
// The registration date here is text that is not a date. The "full" row of previewsRead_data still
// expects summaries and warnings to be read from this JSON, so it also shows that such a text does
// not reject the whole preview.
const QString kFullPreview =
    R"({"userData":{"userId":"u","registrationDate":"bad date"},"dataSummaries":[{"dataType":"history","count":3,"containsSensitiveData":false}],"estimatedDataSize":"1 KB","irrecoverableDataTypes":["history"],"deletionWarnings":["w1","w2"]})";

// Preferences open and the API override on the fake backend, which answers {} to every account call.
struct AccountRepositoryFixture {
    // Members are built in this order and destroyed in reverse, so the environment exists before
    // the server and outlives it.
    TestEnv env;
    FakeBackend server;

    // The order matters: routes first, then start(), then the preferences. The base address is
    // read only once the server has started, and getInstance() is awaited before instance() is
    // used to store it.
    AccountRepositoryFixture() {
        // These wildcards are the fallback for a call whose answer a test does not care about.
        // Tests that do care add an exact path through answer() and rely on that route being the
        // one that replies.
        for (const char *verb : {"GET", "POST"})
            server.routeJson(verb, "/api/*", "{}");
        // QVERIFY would merely return from this constructor and let the test carry on without a
        // server, so a failed start aborts the whole run.
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
    }
    // Every request to path answers with status, body and content type.
    void answer(const std::string &verb, const std::string &path, int status, const std::string &body,
                const std::string &contentType = "application/json") {
        // The handler runs later, when a request arrives, so it captures status, body and content
        // type by value; references to the parameters would dangle by then.
        server.route(verb, path, [=](const FakeRequest &) { return FakeResponse{status, body, contentType, {}}; });
    }
    // At least one request must have arrived, because back() on an empty container is undefined.
    // The caller in eachMethodSendsItsRequest checks the count before it calls this.
    FakeRequest last() const { return server.requests().back(); }
};

// The text of the loading box each time it is seen on screen, while the probe lives.
struct OverlayProbe {
    QStringList seen;
    QTimer timer;
    // Samples come from the event loop, so the probe has to be alive before the call starts and
    // sees the box only while events are processed during the wait.
    OverlayProbe() {
        // The lambda keeps this, which works because the timer is a member and its connection ends
        // with the probe. A QTimer cannot be copied, so the probe cannot be copied away from that
        // pointer either.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget *box = GlobalLoader::instance().box();
            if (!box)
                return;
            const auto *label = box->findChild<QLabel *>();
            // A box without a label is recorded under a marker text instead of being skipped, so
            // it makes the comparison with the expected list fail.
            const QString text = label ? label->text() : QStringLiteral("<no text>");
            // Only a change of text is added: samples A, A, B, A give the list A, B, A. A box that
            // vanishes and returns with the same text therefore still counts as one entry.
            if (seen.isEmpty() || seen.last() != text)
                seen << text;
        });
        timer.start(2);
    }
};

QString queryOf(const FakeRequest &request) {
    QStringList items;
    for (const auto &[key, value] : request.queryItems())
        items << qs(key) + "=" + qs(value);
    return items.join("&");
}

// Calls one repository method by name with fixed arguments; what it returns, or the exception's text.
QString callByName(const QString &method, QWidget *page) {
    // Each call is awaited inside the try block, so an exception from the task surfaces here and
    // becomes text. A name that matches no branch ends in "no such method", a result no row
    // expects, so a misspelt row fails.
    AccountRepository r;
    auto userBean = [](const UserBean &b) {
        // The marker "<null>" keeps a missing token apart from an empty one. The user is reported
        // by presence alone, so an empty object as podcastUser counts as yes.
        return QStringLiteral("token=%1 user=%2")
            .arg(b.accessToken.value_or("<null>"), b.podcastUser ? QStringLiteral("yes") : QStringLiteral("no"));
    };
    auto profile = [](const UserInfoBean &p) { return QStringLiteral("id=") + p.id.value_or("<null>"); };
    try {
        if (method == "loginApp")
            return userBean(awaitTask(r.loginApp(page, {{"name", "n"}, {"password", "p"}})));
        // Boolean results go through QString::number and come out as "1" or "0", which is the form
        // the result column of answersBecomeResults_data uses.
        if (method == "sendRegisterVerificationCodeToEmail")
            return QString::number(awaitTask(r.sendRegisterVerificationCodeToEmail(page, "e@x.cn")).succeed);
        if (method == "registerAccount")
            return userBean(awaitTask(r.registerAccount(page, "n", "e", "p", "c")));
        if (method == "checkUserAccountExist")
            return QString::number(awaitTask(r.checkUserAccountExist(page, "n")).exist);
        if (method == "findPwdSendVerificationToEmail")
            return QString::number(awaitTask(r.findPwdSendVerificationToEmail(page, "n", "e@x.cn")).succeed);
        // The code comes before the password here, the reverse of registerAccount. Both calls are
        // expected to send the same body, with "password":"p" and "code":"c", so the distinct
        // letters would expose swapped arguments.
        if (method == "resetPwdForAccount")
            return QString::number(awaitTask(r.resetPwdForAccount(page, "n", "e", "c", "p")).succeed);
        if (method == "sendVerificationCodeByChangeEmailAddress")
            return QString::number(awaitTask(r.sendVerificationCodeByChangeEmailAddress(page, "e@x.cn")));
        if (method == "changeEmailAddress")
            return QString::number(awaitTask(r.changeEmailAddress(page, {{"email", "e"}, {"code", "c"}})));
        if (method == "queryMeInfo")
            return profile(awaitTask(r.queryMeInfo()));
        if (method == "changeUserGender")
            return profile(awaitTask(r.changeUserGender(page, {{"gender", 1}})));
        if (method == "editUserAgeRange")
            return profile(awaitTask(r.editUserAgeRange(page, {{"ageRange", 2}})));
        if (method == "editUserIcon")
            return profile(awaitTask(r.editUserIcon(page, {{"avatarResourceId", "r1"}})));
        if (method == "requestAccountDeletion")
            return awaitTask(r.requestAccountDeletion(page, "pw", "why")).id.value_or("<null>");
        // An optional result is reduced to whether it holds a value; what the record contains is
        // checked by deletionRecordsRead and previewsRead.
        if (method == "getDeletionStatus")
            return awaitTask(r.getDeletionStatus()) ? "record" : "none";
        if (method == "cancelAccountDeletion")
            return awaitTask(r.cancelAccountDeletion(page, "pw", "changed")).id.value_or("<null>");
        if (method == "getDeletionPreview")
            return awaitTask(r.getDeletionPreview()) ? "record" : "none";
    } catch (const AccountDeletionError &e) {
        // The prefix tells which exception type left the repository: "threw" for an
        // AccountDeletionError, "rejected" for a JsonParseError. Rows depend on it, since the same
        // bad answer can surface as either, according to the method called.
        return QStringLiteral("threw: ") + e.message();
    } catch (const JsonParseError &e) {
        return QStringLiteral("rejected: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no such method");
}

// Flattens a record to one line so that a row can compare all of these fields at once, with "null"
// for each one that is not set. Times are converted to UTC first, otherwise the text would depend
// on the offset in the JSON: 09:07+08:00 prints as 01:07Z.
QString describeAccount(const AccountDeletionRequestBean &b) {
    auto text = [](const std::optional<QString> &v) { return v.value_or("null"); };
    return QStringLiteral("id=%1 status=%2 requestedAt=%3 scheduled=%4 remainingDays=%5 canCancel=%6")
        .arg(text(b.id), b.status ? toString(*b.status) : QStringLiteral("null"),
             b.requestedAt ? b.requestedAt->toUTC().toString(Qt::ISODate) : QStringLiteral("null"),
             b.scheduledDeletionAt ? b.scheduledDeletionAt->toUTC().toString(Qt::ISODate) : QStringLiteral("null"),
             b.remainingDays ? QString::number(*b.remainingDays) : QStringLiteral("null"),
             b.canCancel ? (*b.canCancel ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null"));
}
} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only supplies the
// rows for its namesake. The column names given to addColumn must match the variable names in
// QFETCH, and so must their types.
class TestAccountRepository : public QObject {
    Q_OBJECT
private slots:
    void eachMethodSendsItsRequest_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("body");
        // An empty text in this column means that no box may appear at all during the call.
        QTest::addColumn<QString>("overlay");
        const QString loading = "数据加载中...";
        // Bodies are compared as text, so the order of the keys counts as well as their values.
        // Registration and password reset share this one.
        const QString fourKeys = R"({"name":"n","email":"e","password":"p","code":"c"})";
        auto row = [](const char *method, const char *verb, const std::string &path, const QString &query,
                      const QString &body, const QString &overlay) {
            // The method name serves both as the row's tag and as the value callByName receives,
            // so a failure report names the method directly.
            QTest::newRow(method) << method << verb << qs(path) << query << body << overlay;
        };
        row("loginApp", "POST", kAccountApi + "login-by-name", "", R"({"name":"n","password":"p"})", "登录中...");
        row("sendRegisterVerificationCodeToEmail", "GET", kAccountApi + "send-register-code", "email=e@x.cn", "",
            loading);
        row("registerAccount", "POST", kAccountApi + "register", "", fourKeys, loading);
        row("checkUserAccountExist", "GET", kAccountApi + "check-name-exist", "name=n", "", loading);
        row("findPwdSendVerificationToEmail", "GET", kAccountApi + "send-password-reset-code", "name=n&email=e@x.cn",
            "", loading);
        row("resetPwdForAccount", "POST", kAccountApi + "reset-password", "", fourKeys, loading);
        row("sendVerificationCodeByChangeEmailAddress", "GET", kAccountApi + "send-change-email-code", "email=e@x.cn",
            "", loading);
        row("changeEmailAddress", "POST", kAccountApi + "change-email", "", R"({"email":"e","code":"c"})", loading);
        // The profile read, the deletion status and the deletion preview are called without a
        // page, and their rows expect no box.
        row("queryMeInfo", "GET", kAccountApi + "get-mine-info", "", "", "");
        row("changeUserGender", "POST", kAccountApi + "change-gender", "", R"({"gender":1})", loading);
        row("editUserAgeRange", "POST", kAccountApi + "change-age-range", "", R"({"ageRange":2})", loading);
        row("editUserIcon", "POST", kAccountApi + "change-avatar", "", R"({"avatarResourceId":"r1"})", loading);
        // The caller passes only the password and the reason; confirmDeletion and acceptTerms are
        // expected to be added by the repository, both as true.
        row("requestAccountDeletion", "POST", kDeletionApi + "request", "",
            R"({"passwordConfirmation":"pw","deletionReason":"why","confirmDeletion":true,"acceptTerms":true})",
            "正在提交删除请求...");
        row("getDeletionStatus", "GET", kDeletionApi + "status", "", "", "");
        row("cancelAccountDeletion", "POST", kDeletionApi + "cancel", "",
            R"({"passwordConfirmation":"pw","cancellationReason":"changed"})", "正在取消删除请求...");
        row("getDeletionPreview", "GET", kDeletionApi + "preview", "", "", "");
    }
    void eachMethodSendsItsRequest() {
        QFETCH(QString, method);
        QFETCH(QString, verb);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QString, body);
        QFETCH(QString, overlay);
        AccountRepositoryFixture f;
        FakeFault slow;
        slow.delayBeforeHeadersMs = 80; // long enough for the box to be drawn
        // The fault is tied to this row's verb and path, so a request sent anywhere else is not
        // delayed. With the probe sampling every 2 ms, an 80 ms delay leaves room for dozens of
        // samples.
        f.server.fault(verb.toStdString(), path.toStdString(), slow);
        QWidget page;
        page.show();
        OverlayProbe probe;
        // The returned text is ignored because only the request and the box matter here; results
        // are the business of answersBecomeResults. A name callByName does not know sends nothing
        // and fails on the request count below.
        callByName(method, &page);
        // Exactly one request is expected, so a retry or an additional call fails here. The check
        // also has to come before last(), which needs a non-empty list.
        QCOMPARE(f.server.requests().size(), std::size_t(1));
        const FakeRequest request = f.last();
        QCOMPARE(qs(request.method), verb);
        QCOMPARE(qs(request.path), path);
        QCOMPARE(queryOf(request), query);
        QCOMPARE(qs(request.body), body);
        // The header must begin with application/json; a suffix such as a charset is accepted.
        // Requests without a body are not held to this.
        if (!body.isEmpty())
            QVERIFY(request.header("Content-Type").find("application/json") == 0);
        // A list with one entry demands that the right text was seen and no other text before or
        // after it.
        QCOMPARE(probe.seen, overlay.isEmpty() ? QStringList() : QStringList{overlay});
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // The result column holds the exact text callByName returns, including the prefix for an
    // exception. Status, body and content type vary separately, so the rows show which of them
    // decides the outcome.
    void answersBecomeResults_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("result");
        const QString json = "application/json";
        const char *sendCode = "sendVerificationCodeByChangeEmailAddress";
        QTest::newRow("change e-mail: succeed true")
            << "changeEmailAddress" << 200 << R"({"succeed":true})" << json << "1";
        QTest::newRow("change e-mail: {}") << "changeEmailAddress" << 200 << "{}" << json << "0";
        // An HTTP error does not throw from this method: the result is the same "0" that an empty
        // object gives.
        QTest::newRow("change e-mail: 500") << "changeEmailAddress" << 500 << "{}" << json << "0";
        QTest::newRow("name check: {}") << "checkUserAccountExist" << 200 << "{}" << json << "0";
        QTest::newRow("name check: exists") << "checkUserAccountExist" << 200 << R"({"exist":true})" << json << "1";
        // A plain text answer counts as not succeeded, yet a JSON object whose succeed has the
        // wrong type is rejected with the field's name. The next rows set the two side by side.
        QTest::newRow("reset: text ok") << "resetPwdForAccount" << 200 << "ok"
                                        << "text/plain"
                                        << "0";
        QTest::newRow("reset: succeed") << "resetPwdForAccount" << 200 << R"({"succeed":true})" << json << "1";
        QTest::newRow("reset: wrong type") << "resetPwdForAccount" << 200 << R"({"succeed":"true"})" << json
                                           << "rejected: ResultBean.succeed: expected a boolean, found a value of "
                                              "type string";
        // This method accepts two forms of success, a bare true and an object with succeed set to
        // true. The other bodies in these rows give "0" without an exception, even succeed as
        // text, which the password reset rejects.
        QTest::newRow("send code: true") << sendCode << 200 << "true" << json << "1";
        QTest::newRow("send code: {}") << sendCode << 200 << "{}" << json << "0";
        QTest::newRow("send code: succeed true") << sendCode << 200 << R"({"succeed":true})" << json << "1";
        QTest::newRow("send code: succeed false") << sendCode << 200 << R"({"succeed":false})" << json << "0";
        QTest::newRow("send code: false") << sendCode << 200 << "false" << json << "0";
        QTest::newRow("send code: null") << sendCode << 200 << "null" << json << "0";
        QTest::newRow("send code: empty body") << sendCode << 200 << "" << json << "0";
        QTest::newRow("send code: text") << sendCode << 200 << "sent"
                                         << "text/plain"
                                         << "0";
        QTest::newRow("send code: succeed as text") << sendCode << 200 << R"({"succeed":"true"})" << json << "0";
        // The status outweighs the body: the same true that means success with 200 gives "0" with
        // 500.
        QTest::newRow("send code: 500") << sendCode << 500 << "true" << json << "0";
        QTest::newRow("sign-in: token and user")
            << "loginApp" << 200 << R"({"accessToken":"t","podcastUser":{}})" << json << "token=t user=yes";
        // A refused sign-in returns a bean without token or user instead of throwing, so a caller
        // has to look at podcastUser or accessToken to learn whether it worked.
        QTest::newRow("sign-in: 400") << "loginApp" << 400 << R"({"error":{"message":"用户名或密码错误"}})" << json
                                      << "token=<null> user=no";
        QTest::newRow("register: no user")
            << "registerAccount" << 200 << R"({"accessToken":"t"})" << json << "token=t user=no";
        QTest::newRow("gender: profile") << "changeUserGender" << 200 << R"({"id":"u1","gender":1})" << json << "id=u1";
        // The body holds a valid id, but with status 500 it is not used and the returned profile
        // has none.
        QTest::newRow("age range: 500") << "editUserAgeRange" << 500 << R"({"id":"u1"})" << json << "id=<null>";
        QTest::newRow("status: null") << "getDeletionStatus" << 200 << "null" << json << "none";
        QTest::newRow("status: record") << "getDeletionStatus" << 200 << R"({"id":"d1"})" << json << "record";
        QTest::newRow("status: 500") << "getDeletionStatus" << 500 << "{}" << json << "none";
        QTest::newRow("preview: null") << "getDeletionPreview" << 200 << "null" << json << "none";
        QTest::newRow("preview: record") << "getDeletionPreview" << 200 << R"({"deletionWarnings":["w"]})" << json
                                         << "record";
        QTest::newRow("preview: summary not an object")
            << "getDeletionPreview" << 200 << R"({"dataSummaries":[1]})" << json
            << "rejected: DataDeletionPreviewBean.dataSummaries: expected a list of objects, found an integer";
        // The number 7 matches no state. Cancelling lets the JsonParseError through, while
        // requesting a deletion, in the next row, reports the same text as an
        // AccountDeletionError, so callers of the two have different types to catch.
        QTest::newRow("cancel: bad status") << "cancelAccountDeletion" << 200 << R"({"status":7})" << json
                                            << "rejected: AccountDeletionRequestBean.status: no state has the "
                                               "number 7";
        QTest::newRow("request: bad status") << "requestAccountDeletion" << 200 << R"({"status":7})" << json
                                             << "threw: AccountDeletionRequestBean.status: no state has the number 7";
        QTest::newRow("request: text answer") << "requestAccountDeletion" << 200 << "done"
                                              << "text/plain"
                                              << "threw: AccountDeletionRequestBean: expected an object, found a "
                                                 "value of type string";
    }
    void answersBecomeResults() {
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, contentType);
        QFETCH(QString, result);
        AccountRepositoryFixture f;
        // Each method that a row uses needs an entry here, with the same verb and path as in
        // eachMethodSendsItsRequest_data.
        const QMap<QString, std::pair<std::string, std::string>> routes = {
            {"changeEmailAddress", {"POST", kAccountApi + "change-email"}},
            {"checkUserAccountExist", {"GET", kAccountApi + "check-name-exist"}},
            {"resetPwdForAccount", {"POST", kAccountApi + "reset-password"}},
            {"sendVerificationCodeByChangeEmailAddress", {"GET", kAccountApi + "send-change-email-code"}},
            {"loginApp", {"POST", kAccountApi + "login-by-name"}},
            {"registerAccount", {"POST", kAccountApi + "register"}},
            {"changeUserGender", {"POST", kAccountApi + "change-gender"}},
            {"editUserAgeRange", {"POST", kAccountApi + "change-age-range"}},
            {"getDeletionStatus", {"GET", kDeletionApi + "status"}},
            {"getDeletionPreview", {"GET", kDeletionApi + "preview"}},
            {"cancelAccountDeletion", {"POST", kDeletionApi + "cancel"}},
            {"requestAccountDeletion", {"POST", kDeletionApi + "request"}}};
        // QMap::value() returns a default pair for an unknown key, so without this check a row
        // lacking an entry would set up a useless route and the fixture's {} would answer instead.
        QVERIFY(routes.contains(method));
        const auto [verb, path] = routes.value(method);
        f.answer(verb, path, status, body.toStdString(), contentType.toStdString());
        QWidget page;
        QCOMPARE(callByName(method, &page), result);
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // The profile read logs which keys came back, never what they hold; a null answer logs nothing.
    void theProfileReadLogsKeyNamesOnly_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("lines");
        const QString line = "Response from /api/podcast-management/account/get-mine-info: ";
        QTest::newRow("null") << "null"
                              << "<null>" << QStringList();
        QTest::newRow("empty body") << ""
                                    << "<null>" << QStringList();
        // The expected line lists the keys in the order of the body and nothing else. Whole lines
        // are compared, so a value added to the line would fail the test.
        QTest::newRow("profile") << R"({"id":"u-77","email":"hidden@example.org","name":"shy"})"
                                 << "u-77" << QStringList{line + "{id, email, name}"};
    }
    void theProfileReadLogsKeyNamesOnly() {
        QFETCH(QString, body);
        QFETCH(QString, id);
        QFETCH(QStringList, lines);
        AccountRepositoryFixture f;
        f.answer("GET", kAccountApi + "get-mine-info", 200, body.toStdString());
        // The fixture's own set-up may have written to the log, so it is emptied just before the
        // call under test.
        f.env.clearLog();
        const UserInfoBean profile = awaitTask(AccountRepository().queryMeInfo());
        QCOMPARE(profile.id.value_or("<null>"), id);
        // Without an id the entire profile must equal a default one, which shows that the other
        // fields stayed unset too.
        if (id == "<null>")
            QCOMPARE(profile, UserInfoBean{});
        QCOMPARE(f.env.logLinesStartingWith("Response from"), lines);
    }

    void anAvatarChangeIsStoredOnlyWhenItSucceeds_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 200;
        QTest::newRow("server error") << 500;
    }
    void anAvatarChangeIsStoredOnlyWhenItSucceeds() {
        QFETCH(int, status);
        AccountRepositoryFixture f;
        // The names shift on their way to the preferences: the body's name, n2, is expected under
        // PrefKeys::displayId, and the body's displayId, 昵称2, under PrefKeys::nickName. The same
        // body is sent with 500, so only the status separates the two rows.
        f.answer("POST", kAccountApi + "change-avatar", status,
                 "{\"name\":\"n2\",\"avatarFullUrl\":\"https://img/a2.png\",\"displayId\":\"昵称2\","
                 "\"email\":\"e2@x.cn\",\"identityUserId\":\"i2\",\"id\":\"u2\",\"gender\":2,\"ageRange\":3}");
        UserData &data = UserData::instance();
        // Four keys get old values and the others stay unset. After a failure the old values must
        // still be there, and the unset keys must read as empty text or 0.
        awaitTask(data.setStringValue(PrefKeys::avatar, "https://img/a1.png"));
        awaitTask(data.setStringValue(PrefKeys::id, "u1"));
        awaitTask(data.setStringValue(PrefKeys::email, "e1@x.cn"));
        awaitTask(data.setIntValue(PrefKeys::gender, 1));
        QWidget page;
        const UserInfoBean profile = awaitTask(AccountRepository().editUserIcon(&page, {{"avatarResourceId", "r2"}}));
        // Read right at the return: the writes must already be done.
        const QStringList stored = {data.getStringValue(PrefKeys::avatar),
                                    data.getStringValue(PrefKeys::id),
                                    data.getStringValue(PrefKeys::email),
                                    data.getStringValue(PrefKeys::displayId),
                                    data.getStringValue(PrefKeys::nickName),
                                    data.getStringValue(PrefKeys::identityUserId),
                                    QString::number(data.getIntValue(PrefKeys::gender)),
                                    QString::number(data.getIntValue(PrefKeys::ageRange))};
        if (status == 200) {
            QCOMPARE(profile.id, std::optional<QString>("u2"));
            QCOMPARE(stored, QStringList({"https://img/a2.png", "u2", "e2@x.cn", "n2", "昵称2", "i2", "2", "3"}));
        } else {
            // A failed change returns a default profile and leaves every checked preference as it
            // was before the call; none may be overwritten from the error's body.
            QCOMPARE(profile, UserInfoBean{});
            QCOMPARE(stored, QStringList({"https://img/a1.png", "u1", "e1@x.cn", "", "", "", "1", "0"}));
        }
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // The sign-in box goes after 10 s while the request runs on, and the late answer still comes back.
    void aSlowSignInOutlivesItsBox() {
        AccountRepositoryFixture f;
        AppClock::instance().setSpeedFactor(4); // 10 s of box in 2.5 s; the 30 s receive time-out in 7.5 s
        // This fault carries the full answer, status and body as well as the delay, so no separate
        // route is needed for the sign-in.
        FakeFault slow;
        slow.status = 200;
        slow.body = R"({"accessToken":"late","podcastUser":{"id":"u1"}})";
        slow.delayBeforeHeadersMs = 5000; // 20 s on the app's clock
        f.server.fault("POST", kAccountApi + "login-by-name", slow);
        QWidget page;
        page.show();
        // Start, hiding and return are all read from the app's clock, so the limits below are in
        // sped-up milliseconds: one real second counts as 4000.
        const qint64 start = AppClock::instance().monotonicMs();
        std::optional<qint64> hiddenAt;
        bool sawBox = false;
        QTimer probe;
        // The box is not there yet when the timer starts, so a hidden state counts only after a
        // box has been seen. hiddenAt is then set once and keeps the first such moment.
        connect(&probe, &QTimer::timeout, [&] {
            const bool visible = GlobalLoader::instance().isVisible();
            sawBox = sawBox || GlobalLoader::instance().box();
            if (sawBox && !visible && !hiddenAt)
                hiddenAt = AppClock::instance().monotonicMs() - start;
        });
        probe.start(5);
        const UserBean answer =
            awaitTask(AccountRepository().loginApp(&page, {{"name", "n"}, {"password", "p"}}), 30000);
        const qint64 returnedAt = AppClock::instance().monotonicMs() - start;
        // The clock is reset before the checks because a failing QVERIFY returns at once, and the
        // faster clock would then carry over into the tests that follow.
        AppClock::instance().reset();
        QVERIFY(sawBox);
        QVERIFY(hiddenAt.has_value());
        // The upper limit allows 4000 ms on the app's clock, which is one real second, for timer
        // and scheduling delay. The value is printed on failure, since the condition alone would
        // not show how far off it was.
        QVERIFY2(*hiddenAt >= 10000 && *hiddenAt < 10000 + 4000, qPrintable(QString::number(*hiddenAt)));
        // The answer is due at about 20000 on this clock, and 18000 leaves some tolerance. That is
        // still above the latest moment allowed for hiding, 14000, so the answer provably came
        // after the box had gone.
        QVERIFY2(returnedAt >= 18000, qPrintable(QString::number(returnedAt)));
        QCOMPARE(answer.accessToken, std::optional<QString>("late"));
        QVERIFY(answer.podcastUser.has_value());
    }

    void deletionRecordsRead_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // the record, or the start of the rejection
        // The baseline is a record with nothing set. Rows replace only the fields they are about,
        // so each row also checks that the remaining fields stay null.
        const QString empty = "id=null status=null requestedAt=null scheduled=null remainingDays=null canCancel=null";
        // replace() changes a string in place, so it works on a copy and leaves the baseline
        // intact for later rows.
        auto withStatus = [&](const char *status) { return QString(empty).replace("status=null", status); };
        QTest::newRow("status by number") << R"({"status":3})" << withStatus("status=cancelled");
        QTest::newRow("status by name") << R"({"status":"cancelled"})" << withStatus("status=cancelled");
        // A text that names no state, a boolean and a fraction all read as pending. An integer is
        // treated more strictly: 0 and 4 are accepted as pending and failed, while 7 and -1 reject
        // the record.
        QTest::newRow("status name is case-sensitive") << R"({"status":"Cancelled"})" << withStatus("status=pending");
        QTest::newRow("status unknown name") << R"({"status":"gone"})" << withStatus("status=pending");
        QTest::newRow("status boolean") << R"({"status":true})" << withStatus("status=pending");
        QTest::newRow("status fraction") << R"({"status":1.5})" << withStatus("status=pending");
        QTest::newRow("status first and last") << R"({"status":0})" << withStatus("status=pending");
        QTest::newRow("status 4") << R"({"status":4})" << withStatus("status=failed");
        QTest::newRow("status out of range") << R"({"status":7})"
                                             << "rejects";
        QTest::newRow("status negative") << R"({"status":-1})"
                                         << "rejects";
        // A missing or null status stays unset and does not turn into pending, so a caller can
        // tell "no status" from "a status that was not understood".
        QTest::newRow("status absent") << "{}" << empty;
        QTest::newRow("status null") << R"({"status":null})" << empty;
        QTest::newRow("date-times")
            << R"({"id":"d1","requestedAt":"2026-03-05T09:07:00+08:00","scheduledDeletionAt":"2026-06-03T01:07:00Z"})"
            << QString(empty)
                   .replace("id=null", "id=d1")
                   .replace("requestedAt=null", "requestedAt=2026-03-05T01:07:00Z")
                   .replace("scheduled=null", "scheduled=2026-06-03T01:07:00Z");
        // A text that cannot be parsed leaves the time unset, but a value of another type, such as
        // the number 5 in the next row, rejects the record.
        QTest::newRow("date-time not parsed") << R"({"requestedAt":"x"})" << empty;
        QTest::newRow("date-time a number") << R"({"requestedAt":5})"
                                            << "rejects";
        // cancelledAt does not appear in the text describeAccount builds, yet its type is still
        // checked while reading, so a number there rejects the record.
        QTest::newRow("dropped date-time a number") << R"({"cancelledAt":5})"
                                                    << "rejects";
        QTest::newRow("null days and flag") << R"({"remainingDays":null,"canCancel":null})" << empty;
        // Zero and false are real values and must not collapse into null: zero days left is
        // different from an unknown number of days.
        QTest::newRow("zero days and false") << R"({"remainingDays":0,"canCancel":false})"
                                             << QString(empty)
                                                    .replace("remainingDays=null", "remainingDays=0")
                                                    .replace("canCancel=null", "canCancel=false");
        QTest::newRow("days as text") << R"({"remainingDays":"90"})"
                                      << "rejects";
        QTest::newRow("flag as text") << R"({"canCancel":"yes"})"
                                      << "rejects";
        // The list's items are checked one by one; the first is a text, and the 1 after it is
        // enough to reject the record.
        QTest::newRow("deleted types not texts") << R"({"deletedDataTypes":["a",1]})"
                                                 << "rejects";
        QTest::newRow("user id a number") << R"({"userId":1})"
                                          << "rejects";
    }
    void deletionRecordsRead() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // Parsing happens outside the exception check, so a typo in a row's JSON fails the test
        // and cannot pass for an expected rejection.
        const ordered_json value = ordered_json::parse(json.toStdString());
        if (expected == "rejects") {
            QVERIFY_THROWS_EXCEPTION(JsonParseError, AccountDeletionRequestBean::fromJson(value));
            return;
        }
        QCOMPARE(describeAccount(AccountDeletionRequestBean::fromJson(value)), expected);
    }

    void previewsRead_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // summaries' names and warnings, or "rejects"
        QTest::newRow("empty") << "{}"
                               << "summaries=null warnings=null";
        QTest::newRow("full") << kFullPreview << "summaries=history:3 warnings=w1|w2";
        QTest::newRow("summary not an object") << R"({"dataSummaries":["history"]})"
                                               << "rejects";
        QTest::newRow("summary count a text") << R"({"dataSummaries":[{"count":"3"}]})"
                                              << "rejects";
        QTest::newRow("warning not a text") << R"({"deletionWarnings":[1]})"
                                            << "rejects";
        QTest::newRow("user data not an object") << R"({"userData":"u"})"
                                                 << "rejects";
        // A date of the wrong type rejects the preview, in contrast to kFullPreview, where a date
        // in unreadable text is tolerated.
        QTest::newRow("user data date a number") << R"({"userData":{"lastActiveDate":1}})"
                                                 << "rejects";
    }
    void previewsRead() {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const ordered_json value = ordered_json::parse(json.toStdString());
        if (expected == "rejects") {
            QVERIFY_THROWS_EXCEPTION(JsonParseError, DataDeletionPreviewBean::fromJson(value));
            return;
        }
        const DataDeletionPreviewBean preview = DataDeletionPreviewBean::fromJson(value);
        // A missing list gives "null", whereas an empty list would give an empty text, so the two
        // stay distinguishable in the result.
        QString summaries = "null";
        if (preview.dataSummaries) {
            QStringList names;
            // Each summary becomes name:count, as in history:3. A missing count shows as -1 and a
            // missing name as "null", so gaps remain visible.
            for (const DataTypeSummary &s : *preview.dataSummaries)
                names << s.dataType.value_or("null") + ":" + QString::number(s.count.value_or(-1));
            summaries = names.join(",");
        }
        const QString warnings = preview.deletionWarnings ? preview.deletionWarnings->join("|") : QString("null");
        QCOMPARE(QStringLiteral("summaries=%1 warnings=%2").arg(summaries, warnings), expected);
    }

    // A refused request or cancellation throws with the pipeline's message, the service's reason in it, and takes its
    // box away.
    void aRefusedDeletionCallThrowsThePipelinesMessage_data() {
        QTest::addColumn<QString>("method");
        QTest::newRow("request") << "requestAccountDeletion";
        QTest::newRow("cancel") << "cancelAccountDeletion";
    }
    void aRefusedDeletionCallThrowsThePipelinesMessage() {
        QFETCH(QString, method);
        AccountRepositoryFixture f;
        f.answer("POST", method == "requestAccountDeletion" ? kDeletionApi + "request" : kDeletionApi + "cancel", 400,
                 R"({"error":{"message":"密码验证失败"}})");
        QWidget page;
        page.show();
        // The expected text joins the status line and the reason taken from error.message. Both
        // methods are held to the same text and to the same exception type, which the prefix
        // shows.
        QCOMPARE(callByName(method, &page), QStringLiteral("threw: HTTP status 400: 密码验证失败"));
        QVERIFY(!GlobalLoader::instance().isVisible());
        // Being hidden is not enough here: box() must return null, so the widget itself has been
        // given up even though the call ended in an exception.
        QVERIFY(!GlobalLoader::instance().box());
    }

    void theErrorBodyGivesTheMessage_data() {
        QTest::addColumn<QString>("body"); // "<none>" for a response without a body
        // This is the message the HttpClientError itself carries. The next two columns are the
        // expected texts for a deletion request and for a cancellation, which read the error body
        // by different rules.
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("cancel");
        const QString t = "HTTP status 400";
        QTest::newRow("no response") << "<no response>" << t << t << t;
        QTest::newRow("no body") << "<none>" << t << t << t;
        // A cancellation takes its message from error.message or message only. A deletion request
        // also accepts error as a text, detail, title or a body that is itself a text, which is
        // why the last two columns part ways in later rows.
        QTest::newRow("error.message") << R"({"error":{"message":"m1"}})" << t << "m1"
                                       << "m1";
        QTest::newRow("message") << R"({"message":"m2"})" << t << "m2"
                                 << "m2";
        QTest::newRow("error text") << R"({"error":"e3"})" << t << "e3" << t;
        QTest::newRow("detail") << R"({"detail":"d4"})" << t << "d4" << t;
        QTest::newRow("title") << R"({"title":"t5"})" << t << "t5" << t;
        QTest::newRow("error.message before message") << R"({"message":"m2","error":{"message":"m1"}})" << t << "m1"
                                                      << "m1";
        QTest::newRow("detail before title") << R"({"title":"t5","detail":"d4"})" << t << "d4" << t;
        // An error object without a message is used as compact JSON text for a request and comes
        // ahead of detail. The cancellation finds nothing it reads and keeps the transport
        // message.
        QTest::newRow("error object without message")
            << R"({"error":{"code":1},"detail":"d4"})" << t << R"({"code":1})" << t;
        // A key that is present but null counts as absent, so the search goes on to detail instead
        // of giving an empty message.
        QTest::newRow("null keys skipped") << R"({"message":null,"detail":"d4"})" << t << "d4" << t;
        QTest::newRow("text body") << R"("服务暂不可用")" << t << "服务暂不可用" << t;
        QTest::newRow("empty object") << "{}" << t << t << t;
        QTest::newRow("list body") << R"(["x"])" << t << t << t;
        // For a deletion request this particular text in the body gives way to the transport
        // message, while a cancellation passes it on unchanged.
        QTest::newRow("body says 请求失败") << R"({"message":"请求失败"})" << t << t << "请求失败";
        // With nothing usable in the body or in the transport message, each kind of call ends in a
        // fixed text of its own, so the user is not shown an empty message.
        QTest::newRow("empty transport message") << "{}"
                                                 << ""
                                                 << "网络请求失败"
                                                 << "请求失败";
    }
    void theErrorBodyGivesTheMessage() {
        QFETCH(QString, body);
        QFETCH(QString, transport);
        QFETCH(QString, request);
        QFETCH(QString, cancel);
        std::optional<HttpErrorResponse> response;
        if (body != "<no response>") {
            // The flag in the middle says whether a body came at all. The body starts as JSON null
            // and is filled only when the row has one, which keeps "no body" apart from "{}".
            response = HttpErrorResponse{400, body != "<none>", ordered_json()};
            if (body != "<none>")
                response->body = ordered_json::parse(body.toStdString());
        }
        const HttpClientError error(HttpClientError::Kind::badResponse, transport, response);
        using Call = AccountRepository::DeletionCall;
        // The function is static and works on the error alone, so this test needs no server and
        // can give the same error to both kinds of call.
        QCOMPARE(AccountRepository::deletionFailureMessage(Call::request, error), request);
        QCOMPARE(AccountRepository::deletionFailureMessage(Call::cancel, error), cancel);
    }

    // Passwords, e-mail addresses and tokens stay out of the log, whether a call succeeds or fails.
    void noSecretReachesTheLog_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("answered") << 200;
        QTest::newRow("refused") << 400;
    }
    void noSecretReachesTheLog() {
        QFETCH(int, status);
        AccountRepositoryFixture f;
        // The strings are unusual enough that finding one in the log can only mean this test's
        // data got there.
        const QString password = "Pw-7f3c-secret";
        const QString email = "quiet.listener@example.org";
        const QString token = "tok-91ab-secret";
        const ordered_json profile = {
            {"id", "u1"}, {"name", "quiet"}, {"email", email.toStdString()}, {"displayId", "静"}};
        const std::string user = profile.dump();
        const std::string signedIn =
            ordered_json{{"accessToken", token.toStdString()}, {"podcastUser", profile}}.dump();
        // The answers contain the token and the address, and they keep these bodies with status
        // 400 as well. The refused row thus checks that error logging does not print what the
        // service sent back.
        f.answer("POST", kAccountApi + "login-by-name", status, signedIn);
        f.answer("POST", kAccountApi + "register", status, signedIn);
        f.answer("POST", kAccountApi + "reset-password", status, R"({"succeed":true})");
        f.answer("GET", kAccountApi + "send-register-code", status, R"({"succeed":true,"code":"123456"})");
        f.answer("GET", kAccountApi + "get-mine-info", status, user);
        // The password is placed in the answer as deletionReason, so it would show up if the
        // response body were logged and not just if the request were.
        f.answer("POST", kDeletionApi + "request", status,
                 ordered_json{{"id", "d1"}, {"deletionReason", password.toStdString()}}.dump());
        f.env.clearLog();
        QWidget page;
        AccountRepository r;
        awaitTask(r.loginApp(&page, {{"name", "quiet"}, {"password", password.toStdString()}}));
        awaitTask(r.sendRegisterVerificationCodeToEmail(&page, email));
        awaitTask(r.registerAccount(&page, "quiet", email, password, "123456"));
        awaitTask(r.resetPwdForAccount(&page, "quiet", email, "123456", password));
        awaitTask(r.queryMeInfo());
        // With status 400 this call throws, whereas the calls above return default results. The
        // exception is dropped because the test is about the log, whose lines are examined
        // afterwards in both rows.
        try {
            awaitTask(r.requestAccountDeletion(&page, password, "reason"));
        } catch (const AccountDeletionError &) {
        }
        const QStringList lines = f.env.logLines();
        QVERIFY(!lines.isEmpty()); // the log is being captured
        for (const QString &secret : {password, email, token})
            QCOMPARE(f.env.logLinesContaining(secret), QStringList());
    }

    // The sample server's account endpoints, as the client meets them.
    void theSampleAccountSignsInAndRequestsDeletion() {
        // The environment and server are set up by hand and not through AccountRepositoryFixture,
        // whose wildcard {} routes would sit beside the ones the sample account installs.
        TestEnv env;
        FakeBackend server;
        // The server's console callback and the test body both use this list and may run on
        // different threads, so each access takes the lock.
        QMutex consoleLock;
        QStringList console;
        installSampleAccount(server, [&](const std::string &line) {
            QMutexLocker lock(&consoleLock);
            console << qs(line);
        });
        QVERIFY(server.start());
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        QWidget page;
        AccountRepository r;

        const UserBean wrong = awaitTask(r.loginApp(&page, {{"name", kSampleAccountName}, {"password", "nope"}}));
        // A wrong password does not throw: the returned bean simply has no user, and the service's
        // reason reaches the listener as a toast.
        QVERIFY(!wrong.podcastUser);
        QCOMPARE(env.toasts().texts.value(0), QStringLiteral("用户名或密码错误"));
        QCOMPARE(awaitTask(r.queryMeInfo()), UserInfoBean{}); // 401 without a token

        const UserBean user =
            awaitTask(r.loginApp(&page, {{"name", kSampleAccountName}, {"password", kSampleAccountPassword}}));
        QVERIFY(user.podcastUser && user.accessToken && !user.accessToken->isEmpty());
        // The test attaches the token itself; until then the profile read above stays empty. The
        // header is kept in the shared network client, so it applies to the calls of every
        // repository that follows.
        AppNet::instance().addTokenToHead(*user.accessToken);
        QCOMPARE(awaitTask(r.queryMeInfo()).name, std::optional<QString>(kSampleAccountName));
        QVERIFY(awaitTask(r.checkUserAccountExist(&page, kSampleAccountName)).exist);
        QCOMPARE(awaitTask(r.changeUserGender(&page, {{"gender", 2}})).gender, 2);
        // "Not set" goes as null and is stored as 0.
        QCOMPARE(awaitTask(r.changeUserGender(&page, {{"gender", nullptr}})).gender, 0);
        QCOMPARE(awaitTask(r.editUserAgeRange(&page, {{"ageRange", 3}})).ageRange, 3);
        const UserInfoBean unsetAge = awaitTask(r.editUserAgeRange(&page, {{"ageRange", nullptr}}));
        // A failed call returns a default bean without an id. Checking the id first proves that
        // the 0 below came from the server.
        QVERIFY(unsetAge.id && !unsetAge.id->isEmpty());
        QCOMPARE(unsetAge.ageRange, 0);

        QVERIFY(awaitTask(r.sendVerificationCodeByChangeEmailAddress(&page, "new@example.com")));
        QString code;
        {
            // The inner block releases the lock before the next request. Were it still held, a
            // console line written while that request is handled would wait for a lock this thread
            // does not give up.
            QMutexLocker lock(&consoleLock);
            // The code is read from the newest console line, the six digits at its end. With an
            // empty console, value() gives an empty string, the pattern finds nothing and the
            // check on code below fails cleanly.
            const QRegularExpressionMatch match =
                QRegularExpression("new@example.com: (\\d{6})$").match(console.value(console.size() - 1));
            code = match.captured(1);
        }
        QVERIFY(!code.isEmpty());
        QVERIFY(awaitTask(r.changeEmailAddress(&page, {{"email", "new@example.com"}, {"code", code.toStdString()}})));
        QCOMPARE(awaitTask(r.queryMeInfo()).email, std::optional<QString>("new@example.com"));

        // Before any request there is no record, and the repository reports this as an empty
        // optional and not as an error.
        QVERIFY(!awaitTask(r.getDeletionStatus()));
        const std::optional<DataDeletionPreviewBean> preview = awaitTask(r.getDeletionPreview());
        QVERIFY(preview && preview->deletionWarnings && !preview->deletionWarnings->isEmpty());
        // Unlike the sign-in, a deletion request with a wrong password throws, so a caller cannot
        // mistake the refusal for an accepted request.
        QVERIFY_THROWS_EXCEPTION(AccountDeletionError, awaitTask(r.requestAccountDeletion(&page, "nope", "")));
        const AccountDeletionRequestBean request =
            awaitTask(r.requestAccountDeletion(&page, kSampleAccountPassword, "不再使用"));
        QVERIFY(request.id && !request.id->isEmpty());
        QCOMPARE(request.status, std::optional(AccountDeletionStatus::pending));
        // The remaining days and the distance between the two dates must agree, both 90. daysTo
        // counts calendar days, so the time of day plays no part.
        QCOMPARE(request.remainingDays, std::optional<qint64>(90));
        QVERIFY(request.requestedAt && request.scheduledDeletionAt);
        QCOMPARE(request.requestedAt->daysTo(*request.scheduledDeletionAt), 90);
        QCOMPARE(awaitTask(r.getDeletionStatus())->id, request.id);
        const AccountDeletionRequestBean cancelled =
            awaitTask(r.cancelAccountDeletion(&page, kSampleAccountPassword, "改主意了"));
        QCOMPARE(cancelled.status, std::optional(AccountDeletionStatus::cancelled));
        // After the cancellation the status is empty again: the cancelled record is returned by
        // that call but no longer reported as a current one.
        QVERIFY(!awaitTask(r.getDeletionStatus()));
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // A new avatar on the sample server names where the uploaded picture is served: the client can show it.
    void theSampleServerServesTheNewAvatar() {
        TestEnv env;
        FakeBackend server;
        installSampleServer(server, [](const std::string &) {});
        QVERIFY(server.start());
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        QWidget page;
        AccountRepository accounts;
        const UserBean user =
            awaitTask(accounts.loginApp(&page, {{"name", kSampleAccountName}, {"password", kSampleAccountPassword}}));
        QVERIFY(user.accessToken && !user.accessToken->isEmpty());
        AppNet::instance().addTokenToHead(*user.accessToken);
        // The picture goes into the test environment's home directory, which is there for the
        // length of this test because env is declared first.
        const QString file = env.home() + QStringLiteral("/avatar.jpg");
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(file, "JPEG"));
        const SourceResultBean uploaded = awaitTask(ResourceRepository().uploadFileToService(&page, file, false));
        QVERIFY(uploaded.id && !uploaded.id->isEmpty());
        const UserInfoBean profile =
            awaitTask(accounts.editUserIcon(&page, {{"avatarResourceId", uploaded.id->toStdString()}}));
        // A missing address gives an empty QUrl, whose port() is -1, so the comparison below fails
        // for it as well as for an address on some other server.
        const QUrl avatar(profile.avatarFullUrl.value_or(QString()));
        QCOMPARE(avatar.port(), server.port());
        // A fresh client without the app's headers fetches the picture, so it has to be served
        // without a token. Only the path of the avatar address is used; the host is fixed to the
        // local machine.
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(5);
        const httplib::Result served = client.Get(avatar.path().toStdString());
        // The result is empty when no response arrived, so this has to be checked before the
        // status is read through the arrow.
        QVERIFY(served);
        QCOMPARE(served->status, 200);
        QFile sent(file);
        QVERIFY(sent.open(QIODevice::ReadOnly));
        // The served bytes are compared with the file as it was saved and not with the QImage,
        // because JPEG is lossy and its decoded pixels may differ from the original fill.
        QCOMPARE(QByteArray::fromStdString(served->body), sent.readAll());
    }

    // What a listener keeps on the sample server belongs to the account: a later sign-in, with a new token, finds
    // it; a token no account issued signs nobody in, and a guest keeps none of it.
    void theSampleServerKeepsAnAccountsThingsAcrossSignIns() {
        TestEnv env;
        FakeBackend server;
        installSampleServer(server, [](const std::string &) {});
        QVERIFY(server.start());
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        QWidget page;
        AccountRepository accounts;
        EpisodeRepository episodes;
        PodcastRepository podcasts;
        SubscriptionRepository subscriptions;
        // The ids are read from the catalogue instead of being written out here, and at() throws
        // if the catalogue has become too short for these positions.
        const QString episodeId = qs(sampleCatalogue().episodes.at(1).at("id").get<std::string>());
        const QString podcastId = qs(sampleCatalogue().podcasts.at(2).at("id").get<std::string>());
        // Signing in also replaces the token in the shared client, so all repositories act under
        // the new sign-in from then on. A failed sign-in sets and returns an empty token, which
        // the checks after each call catch.
        const auto signIn = [&] {
            const UserBean user = awaitTask(
                accounts.loginApp(&page, {{"name", kSampleAccountName}, {"password", kSampleAccountPassword}}));
            const QString token = user.accessToken.value_or(QString());
            AppNet::instance().addTokenToHead(token);
            return token;
        };
        // Looks for the two ids in the account's own lists and only in the page that pageQuery(0,
        // 50) asks for. The answer is in fixed order, favourite before subscription, whatever
        // order the server uses.
        const auto keeps = [&] {
            bool favourite = false;
            for (const AudioBean &episode :
                 awaitTask(episodes.queryMyCollectEpisodeList(RepositorySupport::pageQuery(0, 50))))
                favourite = favourite || episode.id == episodeId;
            bool subscribed = false;
            for (const SubPodcastBean &entry :
                 awaitTask(subscriptions.queryMySubscriptionList(RepositorySupport::pageQuery(0, 50))))
                subscribed = subscribed || entry.podcastId == podcastId;
            QStringList kept;
            if (favourite)
                kept << QStringLiteral("favourite");
            if (subscribed)
                kept << QStringLiteral("subscription");
            return kept;
        };

        // What the two marks say: the episode's favourite star and the podcast's subscription.
        const auto marks = [&] {
            QStringList shown;
            if (awaitTask(episodes.queryEpisodeIsFavorite(episodeId)))
                shown << QStringLiteral("favourite");
            if (awaitTask(podcasts.queryPodcastSubscribeState(podcastId)))
                shown << QStringLiteral("subscription");
            return shown;
        };

        const QString first = signIn();
        QVERIFY(!first.isEmpty());
        // The account must start with neither item, otherwise finding them later would not prove
        // that the two calls below had stored them.
        QCOMPARE(keeps(), QStringList());
        // This method both adds and cancels, so the test calls it once, right after the check that
        // the episode is not yet a favourite.
        QVERIFY(awaitTask(episodes.addOrCancelEpisodeFavorite(episodeId)));
        QVERIFY(awaitTask(podcasts.addSubscribePodcast(podcastId)));
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // braced list at its comma into another macro argument.
        QCOMPARE(keeps(), (QStringList{"favourite", "subscription"}));

        const QString second = signIn();
        QVERIFY(!second.isEmpty());
        // The tokens must differ for the next checks to mean anything: the items are then found
        // under a token that did not exist when they were stored.
        QVERIFY(second != first);
        QCOMPARE(keeps(), (QStringList{"favourite", "subscription"}));
        // The marks come from per-item queries and not from the lists keeps() reads, so both views
        // of the same data are compared after the second sign-in.
        QCOMPARE(marks(), (QStringList{"favourite", "subscription"}));

        AppNet::instance().addTokenToHead(QStringLiteral("never-issued"));
        // The same two queries that found both items a moment ago must now find nothing, so the
        // answer depends on the token and not on the ids alone.
        QCOMPARE(marks(), QStringList());
        AppNet::instance().addTokenToHead(QString());
        QCOMPARE(marks(), QStringList());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc file has
// to be included here, after the class, for its meta-object code to be built.
QY_TEST_MAIN(TestAccountRepository)
#include "tst_account_repository.moc"
