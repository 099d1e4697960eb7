/*
 * Exercises CommentRepository against the fake backend and checks both what its calls return and
 * what they do on the way: warning lines, toasts and the loading overlay. The overlay is a
 * singleton shared by the whole process, so several tests make sure it is hidden again once the
 * call is over. A failed request gives an empty list, false or a default CommentBean, depending on
 * the method. A malformed element in the feedback list is different, as it throws to the caller.
 * Tests that count log lines clear the log just before the call.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/json_reader.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/comment_repository.h"

#include <QWidget>
#include <QtTest>

using qy::ordered_json;

namespace {
const std::string kComments = "/api/podcast-management/comments";

using CommentRepositoryFixture = ApiBackendFixture;

// A null id shows up as "<null>" instead of vanishing, so the length and order of the list are
// still compared.
QStringList commentIdsOf(const QList<CommentBean> &comments) {
    QStringList ids;
    for (const CommentBean &comment : comments)
        ids << comment.id.value_or("<null>");
    return ids;
}
} // namespace

class TestCommentRepository : public QObject {
    Q_OBJECT
private slots:
    void episodeCommentsReadItemsOrWarn_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("warning"); // the type named in the warning line, "" for none
        QTest::newRow("items") << 200 << R"({"items":[{"id":"c1"},{"id":"c2"}],"totalCount":2})"
                               << QStringList{"c1", "c2"} << "";
        QTest::newRow("a bare list") << 200 << "[]" << QStringList{} << "array";
        // The warning is about a missing "items" key, not about its value: null or an object under
        // the key gives an empty list in silence, while an object without the key is reported.
        QTest::newRow("items null") << 200 << R"({"items":null})" << QStringList{} << "";
        QTest::newRow("items an object") << 200 << R"({"items":{}})" << QStringList{} << "";
        QTest::newRow("no items") << 200 << R"({"totalCount":3})" << QStringList{} << "object";
        // The body of a failed request is not used: "{}" would be named "object", but the warning
        // says "null".
        QTest::newRow("failed request") << 500 << "{}" << QStringList{} << "null";
    }
    void episodeCommentsReadItemsOrWarn() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QStringList, ids);
        QFETCH(QString, warning);
        CommentRepositoryFixture f;
        f.answer("GET", kComments + "/flutter/episode-comments", status, body);
        f.env.clearLog();
        // An ordered_json keeps its keys as inserted, so the query string below can be compared as
        // one text.
        const ordered_json query = {{"EpisodeId", "e1"}, {"MaxResultCount", 10}, {"SkipCount", 0}};
        QCOMPARE(commentIdsOf(awaitTask(CommentRepository().queryEpisodeCommentList(&f.page, query))), ids);
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("EpisodeId=e1&MaxResultCount=10&SkipCount=0"));
        const QStringList lines =
            f.env.logLinesStartingWith(QStringLiteral("Warning: Expected Map with items key, got: "));
        QCOMPARE(lines, warning.isEmpty() ? QStringList()
                                          : QStringList{"Warning: Expected Map with items key, got: " + warning});
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // A list longer than the page the query asked for is cut to that page.
    void listsAreCutToThePageAskedFor_data() {
        QTest::addColumn<QString>("list"); // "comments" or "replies"
        QTest::addColumn<int>("answered");
        QTest::addColumn<int>("maxResultCount"); // -1: the query names none
        QTest::addColumn<int>("kept");
        QTest::newRow("5000 comments for a page of 10") << "comments" << 5000 << 10 << 10;
        QTest::newRow("11 comments for a page of 10") << "comments" << 11 << 10 << 10;
        QTest::newRow("a short page stays whole") << "comments" << 3 << 10 << 3;
        QTest::newRow("7 replies for a first page of 2") << "replies" << 7 << 2 << 2;
        QTest::newRow("6 replies for a page of 5") << "replies" << 6 << 5 << 5;
        // 0 is a real page size and cuts everything. Only a query without MaxResultCount leaves
        // the list whole, which the next row marks with -1.
        QTest::newRow("a page of 0") << "replies" << 4 << 0 << 0;
        QTest::newRow("no page size asked for") << "replies" << 4 << -1 << 4;
    }
    void listsAreCutToThePageAskedFor() {
        QFETCH(QString, list);
        QFETCH(int, answered);
        QFETCH(int, maxResultCount);
        QFETCH(int, kept);
        CommentRepositoryFixture f;
        ordered_json items = ordered_json::array();
        for (int i = 1; i <= answered; ++i)
            items.push_back({{"id", "c" + std::to_string(i)}});
        ordered_json answer = ordered_json::object();
        answer["items"] = items;
        // One flag picks the route, the id key and the method together, so both lists go through
        // the same checks.
        const bool comments = list == QLatin1String("comments");
        f.answer("GET", kComments + (comments ? "/flutter/episode-comments" : "/flutter/get-comment-replies"), 200,
                 qs(answer.dump()));
        ordered_json query = ordered_json::object();
        query[comments ? "EpisodeId" : "repliedCommentId"] = "x";
        if (maxResultCount >= 0)
            query["MaxResultCount"] = maxResultCount;
        CommentRepository repository;
        const QList<CommentBean> got = awaitTask(comments ? repository.queryEpisodeCommentList(&f.page, query)
                                                          : repository.queryReplyByReplyCommentList(&f.page, query));
        // The cut has to take the tail and keep the order: 7 replies for a page of 2 leave "c1"
        // and "c2".
        QStringList expected;
        for (int i = 1; i <= kept; ++i)
            expected << QStringLiteral("c%1").arg(i);
        QCOMPARE(idsOf(got), expected);
    }

    void silentListShowsNoToast_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent") << true;
        QTest::newRow("not silent") << false;
    }
    void silentListShowsNoToast() {
        QFETCH(bool, silent);
        CommentRepositoryFixture f;
        f.answer("GET", kComments + "/flutter/episode-comments", 500, "{}");
        f.answer("GET", kComments + "/flutter/get-comment-replies", 500, "{}");
        CommentRepository repository;
        // The false keeps the overlay out of it, so that silence is the only thing that varies.
        QVERIFY(awaitTask(repository.queryEpisodeCommentList(&f.page, {}, false, silent)).isEmpty());
        QVERIFY(awaitTask(repository.queryReplyByReplyCommentList(&f.page, {}, false, silent)).isEmpty());
        // Each failed list shows one toast unless it is silent. The result is empty either way, so
        // a silent caller cannot tell a failure from a list without comments.
        QCOMPARE(f.env.toasts().texts.size(), silent ? 0 : 2);
    }

    void overlayShownOnlyWhenAsked_data() {
        QTest::addColumn<bool>("showLoader");
        QTest::newRow("with overlay") << true;
        QTest::newRow("without overlay") << false;
    }
    void overlayShownOnlyWhenAsked() {
        QFETCH(bool, showLoader);
        CommentRepositoryFixture f;
        f.answer("GET", kComments + "/flutter/get-comment-replies", 200, R"({"items":[{"id":"r1"}]})");
        // Holds the answer back for 300 ms. The probe looks every 10 ms, so an overlay has time to
        // be seen; with an instant answer it could come and go between two looks.
        FakeFault slow;
        slow.delayBeforeHeadersMs = 300;
        f.server.fault("GET", kComments + "/flutter/get-comment-replies", slow);
        // Latches on the first sighting, because the overlay is already hidden again when the
        // result is compared.
        bool seen = false;
        auto task = CommentRepository().queryReplyByReplyCommentList(&f.page, {{"RepliedCommentId", "c1"}}, showLoader);
        // The timer fires from the event loop that runs while the task is awaited, so it has to be
        // started before the wait.
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] { seen = seen || GlobalLoader::instance().isVisible(); });
        probe.start(10);
        QCOMPARE(commentIdsOf(awaitTask(std::move(task))), QStringList{"r1"});
        QCOMPARE(seen, showLoader);
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // Both spellings exist among the callers and go out as given.
    void replyQueryKeysGoOutAsGiven_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("players") << "repliedCommentId";
        QTest::newRow("support chat") << "RepliedCommentId";
    }
    void replyQueryKeysGoOutAsGiven() {
        QFETCH(QString, key);
        CommentRepositoryFixture f;
        f.answer("GET", kComments + "/flutter/get-comment-replies", 200, R"({"items":[]})");
        // The space in the value has to go out as %20, while the numbers become plain digits.
        const ordered_json query = {{key.toStdString(), "c 1"}, {"SkipCount", 2}, {"MaxResultCount", 5}};
        awaitTask(CommentRepository().queryReplyByReplyCommentList(&f.page, query, false));
        QCOMPARE(qs(f.last().rawQuery), key + QStringLiteral("=c%201&SkipCount=2&MaxResultCount=5"));
    }

    // An element that is not an object is not skipped: the valid "c1" before it is lost too, and
    // the exception reaches the caller, who has to be ready for it.
    void badElementRejectsTheList() {
        CommentRepositoryFixture f;
        f.answer("GET", kComments + "/flutter/mine-top-level-podcast-or-app-comments", 200,
                 R"({"items":[{"id":"c1"},"x"]})");
        QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(CommentRepository().queryFeedbackList({})));
    }

    // Success takes both a good status and a body that is the JSON value true. An object with
    // "succeed" set does not count, nor does true sent with a 500.
    void deleteCountsOnlyTrue_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("true") << 200 << "true" << true;
        QTest::newRow("false") << 200 << "false" << false;
        QTest::newRow("an object saying yes") << 200 << R"({"succeed":true})" << false;
        QTest::newRow("empty") << 200 << "" << false;
        QTest::newRow("server error") << 500 << "true" << false;
    }
    void deleteCountsOnlyTrue() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, deleted);
        CommentRepositoryFixture f;
        f.answer("DELETE", kComments + "/flutter/:id", status, body);
        // The id "c/1" has to arrive as the single segment "c%2F1"; sent raw it would make two
        // segments and address another path.
        QCOMPARE(awaitTask(CommentRepository().deleteCommentAndMsg(&f.page, QStringLiteral("c/1"))), deleted);
        QCOMPARE(qs(f.last().path), qs(kComments + "/flutter/c%2F1"));
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // An empty id would address the path above the comment, and ".." would climb one level
    // further, so neither may leave the client. Deleting then reports false, and the details give
    // a default record, just as after a failed request.
    void unusableIdsSendNothing() {
        CommentRepositoryFixture f;
        QVERIFY(!awaitTask(CommentRepository().deleteCommentAndMsg(&f.page, QString())));
        QVERIFY(!awaitTask(CommentRepository().deleteCommentAndMsg(&f.page, QStringLiteral(".."))));
        QCOMPARE(awaitTask(CommentRepository().queryCommentFeedbackDetails(QStringLiteral(".."))), CommentBean());
        QCOMPARE(f.server.requests().size(), std::size_t(0));
    }

    void writesSendTheirBodies_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("comment") << "createCommentEpisode"
                                 << "/create-episode-comment";
        // A reply is posted to the same path as a new comment, so the path alone does not tell
        // them apart.
        QTest::newRow("reply") << "replyEpisodeComment"
                               << "/create-episode-comment";
        QTest::newRow("app feedback") << "createPlatformFeedback"
                                      << "/create-app-comment";
        QTest::newRow("podcast feedback") << "createCommentByPodcastAndWitness"
                                          << "/create-podcast-comment";
    }
    void writesSendTheirBodies() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        CommentRepositoryFixture f;
        const std::string route = kComments + path.toStdString();
        f.answer("POST", route, 200, R"({"id":"new-1","text":"好"})");
        const ordered_json body = {{"text", "好听"}, {"podcastId", "p1"}, {"podcastCommentType", 2}};
        CommentRepository repository;
        // Turns the method name of the row into a call. The last return has no check of its own,
        // so an unknown name would end up there; a new row needs its own branch above it.
        auto send = [&]() -> QString {
            if (method == "createCommentEpisode")
                return awaitTask(repository.createCommentEpisode(&f.page, body)).id.value_or("<null>");
            if (method == "replyEpisodeComment")
                return awaitTask(repository.replyEpisodeComment(&f.page, body)).id.value_or("<null>");
            if (method == "createPlatformFeedback")
                return awaitTask(repository.createPlatformFeedback(&f.page, body)).id.value_or("<null>");
            return awaitTask(repository.createCommentByPodcastAndWitness(&f.page, body)).id.value_or("<null>");
        };
        f.env.clearLog();
        QCOMPARE(send(), QStringLiteral("new-1"));
        // The body has to arrive exactly as dumped, with the keys in insertion order and nothing
        // added by the repository.
        QCOMPARE(qs(f.last().body), qs(body.dump()));
        // Only the start of the header is compared, which leaves room for a charset after the
        // media type.
        QVERIFY(f.last().header("Content-Type").find("application/json") == 0);
        QVERIFY(!GlobalLoader::instance().isVisible());
        // The header, the URL and the parameters have to be logged once each. These counts belong
        // before the second send(), which could log the same lines again.
        if (method == "createCommentByPodcastAndWitness") {
            QCOMPARE(
                f.env.logLinesContaining(QStringLiteral("=== CommentRepository createCommentByPodcastAndWitness ==="))
                    .size(),
                1);
            QCOMPARE(f.env
                         .logLinesContaining(
                             QStringLiteral("API URL: /api/podcast-management/comments/create-podcast-comment"))
                         .size(),
                     1);
            QCOMPARE(f.env.logLinesContaining(QStringLiteral("Params being sent to API: ") + qs(body.dump())).size(),
                     1);
        }
        // A failed write gives the empty record.
        f.answer("POST", route, 500, "{}");
        // No exception comes out of the failed write, so a caller can notice it only by the
        // missing id.
        QCOMPARE(send(), QStringLiteral("<null>"));
    }

    // The list has a path of its own below "flutter", while a single record sits directly under
    // the comments path with its id as the last segment. The two listed records carry different
    // fields, and both are read into the same bean type.
    void feedbackListAndDetails() {
        CommentRepositoryFixture f;
        f.answer("GET", kComments + "/flutter/mine-top-level-podcast-or-app-comments", 200,
                 R"({"items":[{"id":"f1","podcast":{"id":"p1"}},{"id":"f2","appCommentType":3}]})");
        f.answer("GET", kComments + "/:id", 200, R"({"id":"f1","attachments":[{"url":"pic.png"}]})");
        const QList<CommentBean> list =
            awaitTask(CommentRepository().queryFeedbackList({{"SkipCount", 0}, {"MaxResultCount", 10}}));
        QCOMPARE(commentIdsOf(list), QStringList({"f1", "f2"}));
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("SkipCount=0&MaxResultCount=10"));
        const CommentBean root = awaitTask(CommentRepository().queryCommentFeedbackDetails(QStringLiteral("f1")));
        QCOMPARE(qs(f.last().path), qs(kComments + "/f1"));
        QCOMPARE(root.attachments.size(), 1);
        // The same route now fails. What comes back is a default record, neither an exception nor
        // an empty optional, so callers have to look at its fields.
        f.answer("GET", kComments + "/:id", 500, "{}");
        QCOMPARE(awaitTask(CommentRepository().queryCommentFeedbackDetails(QStringLiteral("f1"))), CommentBean());
    }
};

// The generated moc code needs the full class definition, so its include has to stay below the
// class.
QY_TEST_MAIN(TestCommentRepository)
#include "tst_comment_repository.moc"
