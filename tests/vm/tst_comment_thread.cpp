/*
 * Runs CommentThread against a fake HTTP server and checks the state the thread ends in as well as
 * the requests it sent. A typical test fills a FakeCommentSeed, builds a ThreadFixture from it,
 * sets an episode id and then awaits the thread's reads or sends through awaitTask. Results come
 * from the thread's getters and its changed signal on one side, and from the server's request log
 * on the other. The stored token, AppNet and GlobalLoader are shared by the whole process, so the
 * fixture prepares the first two before a thread is used.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_comment_endpoints.h"
#include "fake_plugins.h"
#include "sample_comment_threads.h"
#include "sample_messages.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "vm/play/comment_thread.h"

#include <QSignalSpy>
#include <QTimer>
#include <QWidget>
#include <QtTest>

using qy::ordered_json;
using Mode = CommentThread::Mode;

namespace {
// The three paths below are built from this string at start-up, in order of definition, so it has
// to stay above them.
const std::string kComments = "/api/podcast-management/comments";
const std::string kPagePath = kComments + "/flutter/episode-comments";
const std::string kRepliesPath = kComments + "/flutter/get-comment-replies";
const std::string kCreatePath = kComments + "/create-episode-comment";
// Stored as the token by the fixture. The delete test gives the same value as commenterId to the
// entries that the signed-in user owns.
const QString kMe = QStringLiteral("me");

// n comments "<prefix>1" ... by one commenter.
ordered_json commentsNamed(const std::string &prefix, int n, const std::string &commenter = "u2") {
    ordered_json list = ordered_json::array();
    for (int i = 1; i <= n; ++i)
        list.push_back(fakeComment(prefix + std::to_string(i), "text " + std::to_string(i), commenter,
                                   "Name " + commenter, "2025-05-01T08:00:00Z"));
    return list;
}

// Replies get ids such as c1-r1 and carry the parent's id as the last argument, which ties them to
// their comment. Their commenter is u3, so they differ from the comments' u2 and from the
// signed-in user.
ordered_json repliesNamed(const std::string &parent, int n) {
    ordered_json list = ordered_json::array();
    for (int i = 1; i <= n; ++i)
        list.push_back(
            fakeComment(parent + "-r" + std::to_string(i), "reply", "u3", "Name u3", "2025-05-02T08:00:00Z", parent));
    return list;
}

// Reduces a list to its ids in order, so one comparison checks content, order and duplicates
// together. A missing id shows up as "<null>" in the failure text instead of throwing.
QStringList idsOf(const QList<CommentBean> &comments) {
    QStringList ids;
    for (const CommentBean &comment : comments)
        ids << comment.id.value_or("<null>");
    return ids;
}

// The API on a fake backend with the comment endpoints, signed in as "me".
struct ThreadFixture : ApiBackendFixture {
    std::shared_ptr<FakeComments> comments;

    explicit ThreadFixture(FakeCommentSeed seed) {
        // The returned pointer is kept for the fixture's lifetime. The seed is moved in, so the
        // episode data has to be complete before the fixture is built.
        comments = installFakeCommentEndpoints(server, std::move(seed));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, kMe));
        AppNet::resetForTests();
    }
    // The queries of the requests to path, in order.
    QStringList queries(const std::string &method, const std::string &path) const {
        QStringList list;
        for (const FakeRequest &request : server.requests()) {
            if (request.method == method && request.path == path)
                list << QString::fromStdString(request.rawQuery);
        }
        return list;
    }
    // The parsed JSON bodies of the create requests, oldest first. Comments and replies are posted
    // to the same path, so both kinds appear here and are told apart by their keys.
    QList<ordered_json> bodies() const {
        QList<ordered_json> list;
        for (const FakeRequest &request : server.requests()) {
            if (request.method == "POST" && request.path == kCreatePath)
                list << qy::parseJson(request.body);
        }
        return list;
    }
    // Holds back the answer to GET requests on one path. By default it applies once, so only the
    // next read is slow and later ones answer at once; tests call it just before the read they
    // want to catch in flight.
    void delay(const std::string &path, int ms, int times = 1) {
        FakeFault slow;
        slow.delayBeforeHeadersMs = ms;
        slow.times = times;
        server.fault("GET", path, slow);
    }
};

// The expected comment query, with a fixed page size of 10 and the episode fixed to e1. It is
// compared as text, so the parameter order matters: page 3 is SkipCount=20.
QString pageQuery(int skip) {
    return QStringLiteral("EpisodeId=e1&MaxResultCount=10&SkipCount=%1").arg(skip);
}
// The size is a parameter here because it varies: the first replies of a comment are read 2 at a
// time, the later pages 5 at a time. SkipCount comes before MaxResultCount, unlike in the comment
// query.
QString replyQuery(const QString &id, int skip, int size) {
    return QStringLiteral("repliedCommentId=%1&SkipCount=%2&MaxResultCount=%3").arg(id).arg(skip).arg(size);
}
} // namespace

// QtTest runs the private slots as tests, and a slot named like a test plus "_data" supplies its
// rows. The test body runs once per row and builds its own fixture and thread, so lists and
// request logs don't carry over between rows.
class TestCommentThread : public QObject {
    Q_OBJECT
private slots:
    void commentPaging_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("loadMores");
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("loaded");
        // A full page can't tell whether another follows, so 10 of 10 still leaves more set. It
        // takes the next, empty read to clear it.
        QTest::newRow("exactly 10 keeps more") << 10 << 0 << QStringList{pageQuery(0)} << true << 0 << 10 << true;
        // The second read returns nothing, so more is cleared but the page number stays 0: it only
        // moves on when a page brings entries.
        QTest::newRow("an empty page stays put")
            << 10 << 1 << QStringList{pageQuery(0), pageQuery(10)} << false << 0 << 10 << true;
        QTest::newRow("9 clears more") << 9 << 0 << QStringList{pageQuery(0)} << false << 0 << 9 << true;
        // With no comments the read succeeds, yet commentsLoaded stays false.
        QTest::newRow("none") << 0 << 0 << QStringList{pageQuery(0)} << false << 0 << 0 << false;
        QTest::newRow("10, 10, 3") << 23 << 2 << QStringList{pageQuery(0), pageQuery(10), pageQuery(20)} << false << 2
                                   << 23 << true;
        // Once a short page has come back, pulling up asks nothing more.
        QTest::newRow("no read after the end")
            << 13 << 3 << QStringList{pageQuery(0), pageQuery(10)} << false << 1 << 13 << true;
    }
    void commentPaging() {
        QFETCH(int, total);
        QFETCH(int, loadMores);
        QFETCH(QStringList, queries);
        QFETCH(bool, hasMore);
        QFETCH(int, page);
        QFETCH(int, count);
        QFETCH(bool, loaded);
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("c", total);
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        awaitTask(thread.queryCommentList(&f.page));
        // The loop awaits one page before asking for the next. Overlapping calls are a separate
        // case, covered by loadMoreTwiceSendsOne.
        for (int i = 0; i < loadMores; ++i)
            awaitTask(thread.loadMoreDoSomething(&f.page));
        QCOMPARE(f.queries("GET", kPagePath), queries);
        QCOMPARE(thread.hasMoreComments(), hasMore);
        QCOMPARE(thread.commentPage(), page);
        QCOMPARE(thread.commentList().size(), count);
        QCOMPARE(thread.commentsLoaded(), loaded);
        // The counter of reads in flight has to be back at zero and the loader hidden, also after
        // calls that sent nothing. A missed decrement would show here.
        QCOMPARE(thread.pendingCommentPageReads(), 0);
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // A server that answers a page of 10 with thousands of comments, and every reply page with more replies than
    // asked for: the thread keeps one page's worth and reads the first replies of those comments only.
    void anOversizedAnswerIsCutToThePage_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("audio") << int(Mode::Audio);
        QTest::newRow("video") << int(Mode::Video);
    }
    void anOversizedAnswerIsCutToThePage() {
        QFETCH(int, mode);
        ThreadFixture f({});
        // This answer ignores SkipCount and MaxResultCount, so the cut has to happen in the thread
        // and not on the server.
        ordered_json page = ordered_json::object();
        page["items"] = commentsNamed("c", 5000);
        page["totalCount"] = 5000;
        f.server.routeJson("GET", kPagePath, page.dump());
        // Returns 7 replies whatever size was asked for, while the thread's first reply read asks
        // for 2. The ids are built from the requested comment, so replies differ from one comment
        // to the next.
        f.server.route("GET", kRepliesPath, [](const FakeRequest &request) {
            ordered_json answer = ordered_json::object();
            answer["items"] = repliesNamed(request.queryParam("repliedCommentId"), 7);
            FakeResponse response;
            response.body = answer.dump();
            return response;
        });
        const Mode threadMode = Mode(mode);
        CommentThread thread(threadMode);
        thread.setEpisodeId("e1");
        // The two modes enter through different methods: audio through queryCommentList, video
        // through _queryCommentPage. The same limits are expected from both.
        awaitTask(threadMode == Mode::Audio ? thread.queryCommentList(&f.page) : thread._queryCommentPage(&f.page));

        QStringList firstPage;
        for (int i = 1; i <= 10; ++i)
            firstPage << QStringLiteral("c%1").arg(i);
        QCOMPARE(idsOf(thread.commentList()), firstPage);
        const QStringList replyReads = f.queries("GET", kRepliesPath);
        // One read per kept comment at the most. If the first replies were read before the list
        // was cut, this would be 5000 requests.
        QVERIFY2(replyReads.size() <= 10, qPrintable(QString::number(replyReads.size())));
        for (const CommentBean &comment : thread.commentList())
            QCOMPARE(comment.loadedReplies.size(), 2);
        // The 10 entries left after the cut still count as a full page, so more stays set. Only
        // the audio row checks this.
        if (threadMode == Mode::Audio)
            QVERIFY(thread.hasMoreComments());
        QCOMPARE(thread.pendingReplyPageReads(), 0);
    }

    void rereadAddsOnlyNewIds() {
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("c", 3);
        ThreadFixture f(seed);
        CommentThread reader(Mode::Audio);
        reader.setEpisodeId("e1");
        awaitTask(reader.queryCommentList(&f.page));
        // A second thread on the same episode that never reads the list. Its own list therefore
        // holds just the comment it sent, while the server now has four.
        CommentThread writer(Mode::Audio);
        writer.setEpisodeId("e1");
        writer.setCommentText("from elsewhere");
        awaitTask(writer.sendCommentToServer(&f.page));
        QCOMPARE(idsOf(writer.commentList()), QStringList{"new-comment-1"});
        // Reading again asks for the first page once more. c1 to c3 are recognised by id and kept
        // in place, and the one unknown id is appended, so the list has 4 entries and not 7.
        awaitTask(reader.queryCommentList(&f.page));
        QCOMPARE(idsOf(reader.commentList()), (QStringList{"c1", "c2", "c3", "new-comment-1"}));
    }

    void idRepeatedAcrossPagesShowsOnce() {
        FakeCommentSeed seed;
        ordered_json list = commentsNamed("c", 12);
        // The array now has 13 entries: page 1 is c1 to c10, and page 2 is c4, c11, c12.
        list.insert(list.begin() + 10, list[3]); // page 2 repeats c4
        seed.episodeComments["e1"] = list;
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        awaitTask(thread.queryCommentList(&f.page));
        awaitTask(thread.loadMoreDoSomething(&f.page));
        // 10 from the first page plus 2 new ones from the second make 12. The page number still
        // moves to 1, although one of that page's entries was dropped.
        QCOMPARE(thread.commentList().size(), 12);
        QCOMPARE(idsOf(thread.commentList()).count("c4"), 1);
        QCOMPARE(thread.commentPage(), 1);
    }

    void replyPaging_data() {
        QTest::addColumn<int>("replies");
        QTest::addColumn<int>("moreCalls");
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("replyPage");
        QTest::newRow("no replies") << 0 << 1 << QStringList{replyQuery("c1", 0, 2)} << false << 0 << 0;
        // As with comments, a full first read of 2 leaves more set, and only the following empty
        // read clears it without raising the reply page.
        QTest::newRow("exactly 2") << 2 << 0 << QStringList{replyQuery("c1", 0, 2)} << true << 2 << 0;
        QTest::newRow("exactly 2, then none")
            << 2 << 1 << QStringList{replyQuery("c1", 0, 2), replyQuery("c1", 2, 5)} << false << 2 << 0;
        // 2 + 5 + 2 = 9: the skips are 0, 2 and 7. The last read brings 2 of the 5 asked for,
        // which is short and so clears more.
        QTest::newRow("9 in three pages")
            << 9 << 2 << QStringList{replyQuery("c1", 0, 2), replyQuery("c1", 2, 5), replyQuery("c1", 7, 5)} << false
            << 9 << 2;
        QTest::newRow("9, two pages") << 9 << 1 << QStringList{replyQuery("c1", 0, 2), replyQuery("c1", 2, 5)} << true
                                      << 7 << 1;
    }
    void replyPaging() {
        QFETCH(int, replies);
        QFETCH(int, moreCalls);
        QFETCH(QStringList, queries);
        QFETCH(bool, hasMore);
        QFETCH(int, loaded);
        QFETCH(int, replyPage);
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("c", 1);
        seed.replies["c1"] = repliesNamed("c1", replies);
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        QSignalSpy changed(&thread, &CommentThread::changed);
        awaitTask(thread.queryCommentList(&f.page));
        QCOMPARE(changed.size(), 1); // the page hears once, after the first replies
        // The comment is taken from the list afresh on every pass, so the call gets the reply
        // count and page left by the previous one.
        for (int i = 0; i < moreCalls; ++i)
            awaitTask(thread.showMoreReplyComment(&f.page, thread.commentList().first()));
        QCOMPARE(f.queries("GET", kRepliesPath), queries);
        const CommentBean &comment = thread.commentList().first();
        QCOMPARE(comment.hasMoreReplies, hasMore);
        QCOMPARE(comment.loadedReplies.size(), loaded);
        QCOMPARE(comment.loadedReplyPage, replyPage);
        QCOMPARE(thread.pendingReplyPageReads(), 0);
    }

    void episodeChangeDropsLateAnswer() {
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("old", 3);
        seed.episodeComments["e2"] = commentsNamed("new", 2);
        ThreadFixture f(seed);
        // Delays only the first page read, the one for e1. The read for e2 is then answered first,
        // which gives the late arrival this test needs.
        f.delay(kPagePath, 600);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        QSignalSpy changed(&thread, &CommentThread::changed);
        // A QCoro task starts running when it is called, not when it is awaited, so the request
        // goes out while the test carries on.
        QCoro::Task<> late = thread.queryCommentList(&f.page);
        // Wait until the server has the e1 request before switching. Otherwise the episode could
        // change before anything was in flight, and the late answer would not be tested.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.count("GET", kPagePath), std::size_t(1), 5000);
        thread.setEpisodeId("e2");
        awaitTask(thread.queryCommentList(&f.page));
        QCOMPARE(changed.size(), 1);
        // Tasks can only be moved. Awaiting the old one to its end proves that its answer has been
        // handled, so the checks below can't pass merely because it had not arrived yet.
        awaitTask(std::move(late));
        QCOMPARE(idsOf(thread.commentList()), (QStringList{"new1", "new2"}));
        QCOMPARE(changed.size(), 1);
        // The generation went up once for each of the two setEpisodeId calls. An answer belonging
        // to generation 1 is dropped without touching the list or emitting changed.
        QCOMPARE(thread.commentGeneration(), 2);
        // The old episode's first replies were never asked for.
        for (const QString &query : f.queries("GET", kRepliesPath))
            QVERIFY2(!query.contains("old"), qPrintable(query));
    }

    void showMoreTwiceSendsOne() {
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("c", 1);
        seed.replies["c1"] = repliesNamed("c1", 9);
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        awaitTask(thread.queryCommentList(&f.page));
        // Set after the first replies have been read, so the delay falls on the show-more request
        // and not on the opening one.
        f.delay(kRepliesPath, 400);
        // A copy, so both calls get the same state even if the thread's list changes in between.
        const CommentBean comment = thread.commentList().first();
        QCoro::Task<> first = thread.showMoreReplyComment(&f.page, comment);
        QCoro::Task<> second = thread.showMoreReplyComment(&f.page, comment);
        // The second call is awaited first, while the first is still held up. The log then shows a
        // single request for skip 2, and 2 + 5 = 7 replies are loaded, none of them twice.
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QCOMPARE(f.queries("GET", kRepliesPath), (QStringList{replyQuery("c1", 0, 2), replyQuery("c1", 2, 5)}));
        QCOMPARE(thread.commentList().first().loadedReplies.size(), 7);
    }

    void loadMoreTwiceSendsOne() {
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("c", 23);
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        awaitTask(thread.queryCommentList(&f.page));
        // Only the second page is slow, since the first has already been read. Both calls below
        // overlap within this delay.
        f.delay(kPagePath, 400);
        QCoro::Task<> first = thread.loadMoreDoSomething(&f.page);
        QCoro::Task<> second = thread.loadMoreDoSomething(&f.page);
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QCOMPARE(f.queries("GET", kPagePath), (QStringList{pageQuery(0), pageQuery(10)}));
        // 10 + 10: the ignored second call neither skips ahead to page 3 nor adds the same page
        // twice.
        QCOMPARE(thread.commentList().size(), 20);
    }

    void emptyBoxIsNotSent_data() {
        QTest::addColumn<bool>("reply");
        QTest::newRow("comment") << false;
        QTest::newRow("reply") << true;
    }
    void emptyBoxIsNotSent() {
        QFETCH(bool, reply);
        ThreadFixture f({});
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        // No text has been set, and in the reply row no target either. Both send methods are
        // called directly, so each has to make the empty check itself.
        awaitTask(reply ? thread.sendReplyCommentToServer(&f.page) : thread.sendCommentToServer(&f.page));
        QCOMPARE(f.env.toasts().texts, QStringList{"不能发送空消息!"});
        QCOMPARE(f.server.count("POST", kCreatePath), std::size_t(0));
    }

    void newCommentGoesOnTopAsTyped_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("words") << "hello there";
        // Only a truly empty box is refused. A single space is sent and shown unchanged, so the
        // text must not be trimmed along the way.
        QTest::newRow("one space") << " ";
    }
    void newCommentGoesOnTopAsTyped() {
        QFETCH(QString, text);
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("c", 3);
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        awaitTask(thread.queryCommentList(&f.page));
        // The spy is created after the first read, so the single signal counted below comes from
        // the send alone.
        QSignalSpy changed(&thread, &CommentThread::changed);
        thread.setCommentText(text);
        awaitTask(thread.sendFromBox(&f.page));
        QCOMPARE(f.bodies().size(), 1);
        // ordered_json keeps insertion order, so comparing the dumps also pins the order of the
        // keys.
        QCOMPARE(f.bodies().first().dump(), (ordered_json{{"text", text.toStdString()}, {"EpisodeId", "e1"}}).dump());
        // The new comment is put at the front locally; the fake server appends it to the end of
        // its own list, as rereadAddsOnlyNewIds shows.
        QCOMPARE(idsOf(thread.commentList()), (QStringList{"new-comment-1", "c1", "c2", "c3"}));
        QCOMPARE(thread.commentList().first().text, text);
        QCOMPARE(thread.commentText(), QString());
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.env.toasts().texts.isEmpty());
    }

    void refusedSendKeepsText_data() {
        QTest::addColumn<bool>("reply");
        QTest::newRow("comment") << false;
        QTest::newRow("reply") << true;
    }
    void refusedSendKeepsText() {
        QFETCH(bool, reply);
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("c", 1);
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        awaitTask(thread.queryCommentList(&f.page));
        if (reply)
            thread.setReplyCommentValue(thread.commentList().first());
        // The refusal is set up after the read, and only for POST. A failed send must leave the
        // text, the reply target and the list as they were, so the user can send again without
        // retyping or choosing the comment again.
        FakeFault refused;
        refused.status = 500;
        refused.body = "{}";
        f.server.fault("POST", kCreatePath, refused);
        thread.setCommentText("keep me");
        awaitTask(thread.sendFromBox(&f.page));
        QCOMPARE(f.server.count("POST", kCreatePath), std::size_t(1));
        QCOMPARE(thread.commentText(), QStringLiteral("keep me"));
        QCOMPARE(idsOf(thread.commentList()), QStringList{"c1"});
        QVERIFY(thread.commentList().first().loadedReplies.isEmpty());
        // The target still names u2, the commenter of c1, in the reply row. In the comment row it
        // was never set and stays empty.
        QCOMPARE(thread.mentionUserId(), reply ? QStringLiteral("u2") : QString());
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    void replyGoesToItsCommentThenTargetClears() {
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("c", 2);
        seed.replies["c2"] = repliesNamed("c2", 2);
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        awaitTask(thread.queryCommentList(&f.page));
        // Choosing the second comment makes sure that the reply is filed by id and doesn't just
        // land under the first entry.
        thread.setReplyCommentValue(thread.commentList().at(1));
        QCOMPARE(thread.mentionUserId(), QStringLiteral("u2"));
        QCOMPARE(thread.repliedCommentId(), QStringLiteral("c2"));
        thread.setCommentText("a reply");
        awaitTask(thread.sendFromBox(&f.page));
        // New replies go to the end of the loaded ones, whereas new comments go to the front of
        // the list.
        QCOMPARE(idsOf(thread.commentList().at(1).loadedReplies), (QStringList{"c2-r1", "c2-r2", "new-comment-1"}));
        QVERIFY(thread.commentList().at(0).loadedReplies.isEmpty());
        QCOMPARE(thread.mentionUserId(), QString());
        QCOMPARE(thread.repliedCommentId(), QString());
        QCOMPARE(thread.commentText(), QString());
        QCOMPARE(thread.commentList().size(), 2);
        // With the target cleared by the successful reply, the same sendFromBox call now posts a
        // top-level comment. A leftover target would turn this text into another reply to c2.
        thread.setCommentText("top level");
        awaitTask(thread.sendFromBox(&f.page));
        const QList<ordered_json> bodies = f.bodies();
        QCOMPARE(bodies.size(), 2);
        // A reply names its comment and carries no EpisodeId; a top-level comment does the
        // reverse.
        QCOMPARE(bodies.at(0).dump(),
                 (ordered_json{{"text", "a reply"}, {"repliedCommentId", "c2"}, {"mentionUserId", "u2"}}).dump());
        QCOMPARE(bodies.at(1).dump(), (ordered_json{{"text", "top level"}, {"EpisodeId", "e1"}}).dump());
        // The fake server numbers comments and replies in one sequence. The reply took 1, so this
        // comment gets 2.
        QCOMPARE(thread.commentList().first().id, QStringLiteral("new-comment-2"));
    }

    void mentionSentOnlyWhenKnown_data() {
        QTest::addColumn<bool>("withCommenter");
        QTest::newRow("commenter known") << true;
        QTest::newRow("no commenter id") << false;
    }
    void mentionSentOnlyWhenKnown() {
        QFETCH(bool, withCommenter);
        FakeCommentSeed seed;
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        // The target is not in the thread's list, which is empty. Sending a reply needs just the
        // id from it.
        CommentBean target;
        target.id = "c9";
        if (withCommenter)
            target.commenterId = "u7";
        thread.setReplyCommentValue(target);
        thread.setCommentText("hi");
        awaitTask(thread.sendReplyCommentToServer(&f.page));
        QCOMPARE(f.bodies().size(), 1);
        const ordered_json body = f.bodies().first();
        // With an unknown commenter the key is left out altogether, not sent as null or as an
        // empty string.
        QCOMPARE(body.contains("mentionUserId"), withCommenter);
        QCOMPARE(QString::fromStdString(body["repliedCommentId"].get<std::string>()), QStringLiteral("c9"));
    }

    void videoHintReturnsAfterCommentOnly() {
        ThreadFixture f({});
        CommentThread thread(Mode::Video);
        thread.setEpisodeId("e1");
        CommentBean target;
        target.id = "c9";
        target.commenterId = "u7";
        // The first value is the name that replyTargetName returns; the last repeats the
        // commenter's id.
        target.commenter = AuthorBean{QStringLiteral("Lin"), std::nullopt, QStringLiteral("u7")};
        thread.changeShowInputHintValue(); // the hint's tap
        QVERIFY(!thread.showInputHint());
        thread.setReplyCommentValue(target);
        QCOMPARE(thread.replyTargetName(), QStringLiteral("Lin"));
        thread.setCommentText("a reply");
        // A sent reply clears the target name but leaves the hint hidden. Only the top-level
        // comment sent next brings it back.
        awaitTask(thread.sendFromBox(&f.page));
        QCOMPARE(thread.replyTargetName(), QString());
        QVERIFY(!thread.showInputHint());
        thread.setCommentText("a comment");
        awaitTask(thread.sendFromBox(&f.page));
        QVERIFY(thread.showInputHint());
        QCOMPARE(f.server.count("POST", kCreatePath), std::size_t(2));
    }

    void videoReadsQuietlyAndOnlyTheFirstPage_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("answer") << 200;
        QTest::newRow("failure") << 500;
    }
    void videoReadsQuietlyAndOnlyTheFirstPage() {
        QFETCH(int, status);
        FakeCommentSeed seed;
        // 12 comments, so a second page exists. That makes the single expected query meaningful.
        seed.episodeComments["e1"] = commentsNamed("c", 12);
        seed.replies["c1"] = repliesNamed("c1", 3);
        ThreadFixture f(seed);
        if (status != 200) {
            FakeFault failing;
            failing.status = status;
            failing.body = "{}";
            f.server.fault("GET", kPagePath, failing);
        }
        // Keeps the read running for at least 200 ms in the row that succeeds, which gives the
        // probe time to catch a loader shown during the reply reads.
        f.delay(kRepliesPath, 200);
        CommentThread thread(Mode::Video);
        thread.setEpisodeId("e1");
        bool seen = false;
        QTimer probe;
        // Remembers whether the loader was visible at any tick. A check after the await would miss
        // a loader that had been shown and hidden again.
        connect(&probe, &QTimer::timeout, this, [&] { seen = seen || GlobalLoader::instance().isVisible(); });
        probe.start(10);
        // Despite the argument 3, the query is still the one for skip 0, and no more than 10
        // comments arrive. In the failure row the list stays empty and no toast appears.
        awaitTask(thread._queryCommentPage(&f.page, 3));
        QVERIFY(!seen);
        QVERIFY(f.env.toasts().texts.isEmpty());
        QCOMPARE(f.queries("GET", kPagePath), QStringList{pageQuery(0)});
        QCOMPARE(thread.commentList().size(), status == 200 ? 10 : 0);
        if (status == 200)
            QCOMPARE(thread.commentList().first().loadedReplies.size(), 2);
    }

    void audioReadsShowTheLoader() {
        FakeCommentSeed seed;
        seed.episodeComments["e1"] = commentsNamed("c", 1);
        ThreadFixture f(seed);
        // Without the delay the read could finish between two ticks of the 10 ms probe, and the
        // loader would go unnoticed.
        f.delay(kPagePath, 300);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        bool seen = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] { seen = seen || GlobalLoader::instance().isVisible(); });
        probe.start(10);
        awaitTask(thread.queryCommentList(&f.page));
        // The opposite of the video case: the loader has to appear during the read and be gone
        // once it ends.
        QVERIFY(seen);
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    void deleteRemovesOnlyOnTrue_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("isReply");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QStringList>("comments");
        QTest::addColumn<QStringList>("replies"); // of c1
        QTest::newRow("own comment") << "c1" << false << "" << QStringList{"c2"} << QStringList{};
        // c2 belongs to u2. The request is still sent, but nothing is removed, so ownership is
        // decided by the server's answer and not checked beforehand.
        QTest::newRow("someone else's comment")
            << "c2" << false << "" << QStringList{"c1", "c2"} << QStringList{"c1-r1", "c1-r2"};
        QTest::newRow("own reply") << "c1-r1" << true << "c1" << QStringList{"c1", "c2"} << QStringList{"c1-r2"};
        // The reply belongs to "me", but its parent x is not in the list. The delete must cope
        // with finding no parent and leave the loaded comments alone.
        QTest::newRow("reply of an unloaded comment")
            << "x-r1" << true << "x" << QStringList{"c1", "c2"} << QStringList{"c1-r1", "c1-r2"};
    }
    void deleteRemovesOnlyOnTrue() {
        QFETCH(QString, id);
        QFETCH(bool, isReply);
        QFETCH(QString, parent);
        QFETCH(QStringList, comments);
        QFETCH(QStringList, replies);
        FakeCommentSeed seed;
        ordered_json list = commentsNamed("c", 2);
        // Makes c1 the user's own comment, and c1-r1 below the user's own reply. c2 and c1-r2 keep
        // other commenters.
        list[0]["commenterId"] = "me";
        seed.episodeComments["e1"] = list;
        ordered_json replyList = repliesNamed("c1", 2);
        replyList[0]["commenterId"] = "me";
        seed.replies["c1"] = replyList;
        seed.replies["x"] = ordered_json::array({fakeComment("x-r1", "r", "me", "me", "2025-01-01T00:00:00Z", "x")});
        ThreadFixture f(seed);
        CommentThread thread(Mode::Audio);
        thread.setEpisodeId("e1");
        awaitTask(thread.queryCommentList(&f.page));
        QSignalSpy changed(&thread, &CommentThread::changed);
        // Built by hand with just the id and, for replies, the parent's id, so the delete has to
        // find the entry by these and not by comparing whole beans.
        CommentBean target;
        target.id = id;
        if (!parent.isEmpty())
            target.repliedCommentId = parent;
        awaitTask(thread.deleteComment(&f.page, target, isReply));
        QCOMPARE(f.server.count("DELETE", kComments + "/flutter/" + id.toStdString()), std::size_t(1));
        QCOMPARE(idsOf(thread.commentList()), comments);
        // In the "own comment" row c1 is gone and c2 comes first, so the replies are taken as
        // empty instead of being read from the wrong comment.
        const QList<CommentBean> loaded = thread.commentList().first().id == QStringLiteral("c1")
                                              ? thread.commentList().first().loadedReplies
                                              : QList<CommentBean>{};
        QCOMPARE(idsOf(loaded), replies);
        // The signal comes once in every row, including those in which nothing was removed.
        QCOMPARE(changed.size(), 1);
    }

    // The sample server's threads, read as the audio page reads them.
    void sampleThreadsReadInThreePages() {
        // Uses the base fixture, as the sample data brings its own endpoints. The sign-in steps of
        // ThreadFixture are therefore repeated here.
        ApiBackendFixture f;
        installSampleMessages(f.server, sampleCommentThreads());
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, kMe));
        AppNet::resetForTests();
        CommentThread thread(Mode::Audio);
        const QString episode = QString::fromStdString(sampleThreadEpisodeId());
        thread.setEpisodeId(episode);
        awaitTask(thread.queryCommentList(&f.page));
        // One call more than there are pages: 23 entries are read as 10, 10 and 3, and the third
        // call finds the end reached and sends nothing. Hence 3 requests for 4 calls.
        for (int i = 0; i < 3; ++i)
            awaitTask(thread.loadMoreDoSomething(&f.page));
        QCOMPARE(f.server.count("GET", kPagePath), std::size_t(3));
        QCOMPARE(thread.commentList().size(), 22); // 23 entries, one repeating an earlier id
        QVERIFY(!thread.hasMoreComments());
        QCOMPARE(thread.commentPage(), 2);
        const QList<CommentBean> &list = thread.commentList();
        // The first three threads cover the reply cases: more than 2 replies, exactly 2 with more
        // still set, and none.
        QCOMPARE(list.at(0).loadedReplies.size(), 2);
        QVERIFY(list.at(0).hasMoreReplies);
        QCOMPARE(list.at(1).loadedReplies.size(), 2);
        QVERIFY(list.at(1).hasMoreReplies);
        QCOMPARE(list.at(2).loadedReplies.size(), 0);
        QVERIFY(!list.at(2).hasMoreReplies);
        awaitTask(thread.showMoreReplyComment(&f.page, list.at(0)));
        awaitTask(thread.showMoreReplyComment(&f.page, thread.commentList().at(0)));
        // 2 + 5 + 2 = 9, and the short last page clears more.
        QCOMPARE(thread.commentList().at(0).loadedReplies.size(), 9);
        QVERIFY(!thread.commentList().at(0).hasMoreReplies);
        // This thread has exactly 2 replies, so the extra read comes back empty: the count stays
        // at 2 and more is cleared.
        awaitTask(thread.showMoreReplyComment(&f.page, thread.commentList().at(1)));
        QCOMPARE(thread.commentList().at(1).loadedReplies.size(), 2);
        QVERIFY(!thread.commentList().at(1).hasMoreReplies);
        // Counts the sample user's own comments. At least two have to survive paging and the
        // removal of the repeated id.
        int own = 0;
        for (const CommentBean &comment : thread.commentList())
            own += comment.commenterId == QString::fromLatin1(kSampleCommenterId) ? 1 : 0;
        QVERIFY(own >= 2);
    }
};

// The test class is declared in a .cpp file with Q_OBJECT, so moc's output for it has to be
// included after the class.
QY_TEST_MAIN(TestCommentThread)
#include "tst_comment_thread.moc"
