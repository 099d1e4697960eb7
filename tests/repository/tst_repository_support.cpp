/*
 * Checks the helpers that turn a NetResult into a list, a record, a yes/no or a failure value, and
 * the guard that shows the overlay around a request. Most cases hand parsed JSON straight to a
 * helper and need no network. The transport case adds a TestEnv to capture log lines and toasts,
 * and the overlay case runs queryItems against a fake backend, so that the guard, AppNet, the
 * paging query and the list reader work as one chain.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "test_env.h"

#include "bean/json_reader.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/repository_support.h"

#include <QtTest>

using qy::ordered_json;
using namespace RepositorySupport;

namespace {
// Smallest record the readers accept: a missing id becomes an empty string, while an id of another
// type throws JsonParseError from the reader.
struct Item {
    QString id;
    static Item fromJson(const ordered_json &json) {
        JsonReader reader(json, "Item");
        return Item{reader.text("id").value_or(QString())};
    }
};

// A NetResult built from a NetResponse is a failed request, whereas one built from JSON is an
// answer. The readers below have to tell the two apart.
NetResult failed() {
    NetResponse response;
    response.message = QStringLiteral("网络请求失败");
    return NetResult(response);
}

// A repository-shaped method: loader around one request, its list read from the answer.
QCoro::Task<QList<Item>> queryItems(QWidget *context, QString path) {
    // The guard lives in the coroutine's frame, so it spans the suspension and is released on
    // co_return as well as when reading the list throws.
    LoaderGuard loader(context);
    const NetResult answer = co_await AppNet::instance().get(path, {}, pageQuery(2, 10));
    co_return readPagedList<Item>(answer);
}

// The co_return behind the throws is unreachable but needed: it makes this a coroutine, so the
// exception is kept in the task until it is awaited and does not leave the call itself.
QCoro::Task<QString> failsWith(int kind) {
    if (kind == 0)
        throw HttpClientError(HttpClientError::Kind::connectionError, QStringLiteral("refused"));
    throw std::logic_error("not a transport error");
    co_return QString();
}
} // namespace

class TestRepositorySupport : public QObject {
    Q_OBJECT
private slots:
    // A wrong shape around the elements gives an empty list without an exception. That differs
    // from a wrong element, which throws.
    void readsPagedLists_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("items null") << QByteArray(R"({"items":null,"totalCount":0})") << QStringList{};
        QTest::newRow("items missing") << QByteArray(R"({"totalCount":3})") << QStringList{};
        QTest::newRow("items an object") << QByteArray(R"({"items":{"id":"a"}})") << QStringList{};
        QTest::newRow("answer a list") << QByteArray(R"([{"id":"a"}])") << QStringList{};
        // The ids are deliberately unsorted, so a reader that reordered them would be noticed.
        QTest::newRow("two records in order")
            << QByteArray(R"({"items":[{"id":"b"},{"id":"a"}]})") << QStringList{"b", "a"};
    }
    void readsPagedLists() {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, ids);
        QStringList got;
        for (const Item &item : readPagedList<Item>(NetResult(ordered_json::parse(answer.toStdString()))))
            got << item.id;
        QCOMPARE(got, ids);
    }

    // The rows run against an answer of five items, as if the server had ignored the requested
    // page size.
    void pagedListsKeepNoMoreThanThePage_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QStringList>("ids");
        const QStringList all{"a", "b", "c", "d", "e"};
        QTest::newRow("page of 2") << QByteArray(R"({"SkipCount":0,"MaxResultCount":2})") << QStringList{"a", "b"};
        QTest::newRow("page as large as the list") << QByteArray(R"({"MaxResultCount":5})") << all;
        QTest::newRow("page larger than the list") << QByteArray(R"({"MaxResultCount":30})") << all;
        QTest::newRow("page of 0") << QByteArray(R"({"MaxResultCount":0})") << QStringList{};
        // A negative size keeps nothing, like 0; it does not mean "no limit".
        QTest::newRow("negative page") << QByteArray(R"({"MaxResultCount":-3})") << QStringList{};
        QTest::newRow("page size as text is no page size") << QByteArray(R"({"MaxResultCount":"2"})") << all;
        QTest::newRow("no page size") << QByteArray(R"({"SkipCount":0})") << all;
        QTest::newRow("no query") << QByteArray("null") << all;
    }
    void pagedListsKeepNoMoreThanThePage() {
        QFETCH(QByteArray, query);
        QFETCH(QStringList, ids);
        // The total of 9 differs from the five items on purpose: it has to come through the cut
        // unchanged and not be recounted.
        const ordered_json answer =
            ordered_json::parse(R"({"items":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"},{"id":"e"}],"totalCount":9})");
        const ordered_json asked = ordered_json::parse(query.toStdString());
        QStringList got;
        for (const Item &item : readPagedList<Item>(NetResult(answer), asked))
            got << item.id;
        QCOMPARE(got, ids);
        // The answer cut to the page keeps its other keys and their order.
        const ordered_json cut = cutToPage(answer, asked);
        QCOMPARE(qsizetype(cut.at("items").size()), ids.size());
        QCOMPARE(QString::fromStdString(cut.begin().key()), QStringLiteral("items"));
        QCOMPARE(cut.at("totalCount"), ordered_json(9));
    }

    // One unusable element costs the whole list; it is not skipped. The first answer has a number
    // in place of an object, the second an object whose id is a number.
    void aBadElementRejectsTheList() {
        const NetResult answer(ordered_json::parse(R"({"items":[{"id":"a"},1]})"));
        QVERIFY_THROWS_EXCEPTION(JsonParseError, readPagedList<Item>(answer));
        const NetResult wrongType(ordered_json::parse(R"({"items":[{"id":5}]})"));
        QVERIFY_THROWS_EXCEPTION(JsonParseError, readPagedList<Item>(wrongType));
    }

    // After a failure the list is empty, the record absent and the yes/no false, so a caller
    // cannot tell a failed list request from an empty list. The last check is the counterpart with
    // a good answer.
    void failedRequestsGiveFailureValues() {
        QVERIFY(readPagedList<Item>(failed()).isEmpty());
        QVERIFY(!readRecord<Item>(failed()).has_value());
        QVERIFY(!readYesNo(failed()));
        QCOMPARE(readRecord<Item>(NetResult(ordered_json::parse(R"({"id":"x"})")))->id, QStringLiteral("x"));
    }

    // No conversion takes place: the text "true", the number 1 and an object around a true are
    // each read as false.
    void onlyAJsonBooleanIsAYesNoAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("text true") << QByteArray("\"true\"") << false;
        QTest::newRow("one") << QByteArray("1") << false;
        QTest::newRow("object") << QByteArray(R"({"result":true})") << false;
    }
    void onlyAJsonBooleanIsAYesNoAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, result);
        QCOMPARE(readYesNo(NetResult(ordered_json::parse(answer.toStdString()))), result);
    }

    // The page index counts from 0, so page 3 of 30 skips 3 * 30 = 90 items. The key order is
    // fixed too, as it becomes the order in the URL.
    void pagingQuery() {
        const ordered_json query = pageQuery(3, 30);
        QCOMPARE(QString::fromStdString(query.dump()), QStringLiteral(R"({"SkipCount":90,"MaxResultCount":30})"));
    }

    // An HttpClientError is logged under the given class and method, toasted and replaced by the
    // fallback value. Another exception type passes through to the awaiting caller.
    void transportErrorsBecomeTheFailureValue() {
        TestEnv env;
        const QString result =
            awaitTask(orFailureValue<QString>("EpisodeRepository", "deleteEpisode", failsWith(0), QStringLiteral("")));
        QCOMPARE(result, QString(""));
        QCOMPARE(env.logLines(), QStringList{"EpisodeRepository  ->  deleteEpisode:refused"});
        // The toast shows a text meant for the user, while the exception's own "refused" goes to
        // the log.
        QCOMPARE(env.toasts().texts, QStringList{"网络未连接，请检查 Wi-Fi 或移动数据"});
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 awaitTask(orFailureValue<QString>("R", "m", failsWith(1), QString())));
    }

    // The items column counts only in rows that do not throw.
    void overlayIsHiddenOnEveryPath_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<int>("items");
        QTest::newRow("success") << 200 << R"({"items":[{"id":"a"}]})" << false << 1;
        QTest::newRow("failure value") << 500 << R"({"error":{"message":"坏了"}})" << false << 0;
        QTest::newRow("exception") << 200 << R"({"items":[{"id":7}]})" << true << 0;
    }
    void overlayIsHiddenOnEveryPath() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, throws);
        QFETCH(int, items);
        TestEnv env;
        FakeBackend server;
        QVERIFY(server.start());
        awaitTask(UserData::getInstance());
        // The base is stored as a preference here, not set on AppNet directly, so the store has to
        // be opened by the line before.
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
        server.routeJson("GET", "/api/items", body.toStdString(), status);
        FakeFault slow;
        slow.delayBeforeHeadersMs = 50; // long enough for the box to be drawn
        server.fault("GET", "/api/items", slow);
        QWidget page;
        page.show();

        bool sawBox = false;
        QTimer probe;
        // Looks for the box widget itself, not for the visible flag, to prove that something was
        // put on screen.
        connect(&probe, &QTimer::timeout, [&] { sawBox = sawBox || GlobalLoader::instance().box(); });
        probe.start(5);
        // No row expects -1, so a count that was never assigned cannot pass for a result.
        int count = -1;
        bool threw = false;
        try {
            count = int(awaitTask(queryItems(&page, "/api/items")).size());
        } catch (const JsonParseError &) {
            threw = true;
        }
        QCOMPARE(threw, throws);
        if (!throws)
            QCOMPARE(count, items);
        QVERIFY(sawBox);
        QVERIFY(!GlobalLoader::instance().isVisible());
        // The box may outlive the visible flag for a moment, so its removal is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(page.findChildren<QWidget *>("globalLoaderBox").isEmpty(), 1000);
        // queryItems asks for page 2 of 10, hence 2 * 10 = 20 skipped.
        QCOMPARE(QString::fromStdString(server.requests().back().rawQuery),
                 QStringLiteral("SkipCount=20&MaxResultCount=10"));
        // The failed request was toasted once, by the pipeline only.
        QCOMPARE(env.toasts().texts.size(), status == 200 ? 0 : 1);
    }
};

QY_TEST_MAIN(TestRepositorySupport)
#include "tst_repository_support.moc"
