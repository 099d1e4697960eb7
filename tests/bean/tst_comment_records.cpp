/*
 * Checks what the comment, feedback, notification and source records keep from their JSON, which
 * input leaves them empty and which makes them throw JsonParseError, and then how comment kinds
 * map between wire numbers, text and labels. A table row names its record, and parsers() supplies
 * the function that reads the JSON and reduces the record to one line of text, so one test body
 * serves all four. summary() builds that line for a comment and again for the comment nested in a
 * feedback. A rejected record throws before a line exists, which is why the rejection test can use
 * the same functions.
 */
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/comment_bean.h"
#include "bean/feedback_bean.h"
#include "bean/json_reader.h"
#include "bean/notification_bean.h"
#include "bean/source_result_bean.h"
#include "constant/comment_enums.h"

#include <QtTest>

#include "json/json.h"

#include <functional>
#include <map>

using Json = qy::ordered_json;

namespace {
// Keeps a missing text apart from an empty one, which would look the same in the line.
QString textOrNull(const std::optional<QString> &text) {
    return text.value_or(QStringLiteral("<null>"));
}

// Only what is printed here is checked by the rows that compare lines. A field added to the line
// also has to be added to kEmptyComment and to the full comment row.
QString summary(const CommentBean &c) {
    QStringList urls;
    // The order of the list is kept, and an empty list ends as attachments=[].
    for (const AttachmentsBean &a : c.attachments)
        urls << textOrNull(a.url);
    // Each arg() call fills the lowest-numbered markers still left, so the arguments must follow
    // %1 to %11: three texts, then four numbers one by one, then four texts.
    return QStringLiteral("id=%1 text=%2 reply=%3 replies=%4 app=%5 podcastType=%6 platform=%7 podcast=%8 "
                          "commenter=%9 mention=%10 attachments=[%11]")
        .arg(textOrNull(c.id), textOrNull(c.text), textOrNull(c.repliedCommentId))
        .arg(c.replyCount)
        .arg(c.appCommentType)
        .arg(c.podcastCommentType)
        .arg(c.platformType)
        .arg(c.podcast ? textOrNull(c.podcast->id) : QStringLiteral("<none>"),
             c.commenter ? textOrNull(c.commenter->name) : QStringLiteral("<none>"),
             c.mentionUser ? textOrNull(c.mentionUser->name) : QStringLiteral("<none>"), urls.join(','));
}

// Each record by name, reduced to a line that shows what it kept.
const std::map<QString, std::function<QString(const Json &)>> &parsers() {
    // Built on the first call and shared by all rows. The map is const, so rows look up with at(),
    // which throws on a misspelled record name instead of adding an empty function.
    static const std::map<QString, std::function<QString(const Json &)>> all = {
        {"comment", [](const Json &json) { return summary(CommentBean::fromJson(json)); }},
        {"feedback",
         [](const Json &json) {
             const FeedbackBean f = FeedbackBean::fromJson(json);
             return QStringLiteral("id=%1 time=%2 read=%3 comment=%4")
                 .arg(textOrNull(f.id), textOrNull(f.creationTime), f.isRead ? "yes" : "no",
                      f.relatedComment ? summary(*f.relatedComment) : QStringLiteral("<none>"));
         }},
        {"notification", [](const Json &json) { return textOrNull(NotificationBean::fromJson(json).id); }},
        {"source",
         [](const Json &json) {
             // The line shows two fields. Other keys of this record matter in the rejection table,
             // where their types are checked.
             const SourceResultBean s = SourceResultBean::fromJson(json);
             return textOrNull(s.id) + QLatin1Char(' ') + textOrNull(s.fullUrl);
         }},
    };
    return all;
}

// The line of a comment from which nothing was read. Rows compare with it as it stands or replace
// one part of it.
const QString kEmptyComment =
    QStringLiteral("id=<null> text=<null> reply=<null> replies=0 app=0 podcastType=0 "
                   "platform=0 podcast=<none> commenter=<none> mention=<none> attachments=[]");
} // namespace

class TestCommentRecords : public QObject {
    Q_OBJECT
private slots:
    // Accepted input: a complete comment, records with most keys missing, attachments in an
    // unexpected shape, and keys that are read without being kept in the line.
    void recordsKeepWhatTheyRead_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("kept");
        // The four numbers in the line, 3, 2, 1 and 32, all differ, so two fields swapped in the
        // reader would show. Keys such as likedCount and topped are present but not printed.
        QTest::newRow("comment, full")
            << "comment"
            << QByteArray(R"({"text":"好","entityType":1,"entityId":"e","platformType":32,"appVersion":"1.0",
                "repliedCommentId":"r","podcastId":"p","replyCount":3,"mentionUserId":"m","commenterId":"u",
                "likedCount":4,"topped":true,"isPrivate":false,"approved":true,"isRead":false,
                "creationTime":"2024-01-01T00:00:00Z","creatorId":"u","id":"c1","appCommentType":2,
                "podcastCommentType":1,"episodeId":"e1","podcast":{"id":"p1"},
                "attachments":[{"url":"a"},{"url":"b"}],"mentionUser":{"name":"Ann"},"commenter":{"name":"Bo"}})")
            << "id=c1 text=好 reply=r replies=3 app=2 podcastType=1 platform=32 podcast=p1 commenter=Bo mention=Ann "
               "attachments=[a,b]";
        // Changes the id alone, so every other part has to stay at its empty value.
        QTest::newRow("comment without commenter")
            << "comment" << QByteArray(R"({"id":"c2"})") << QString(kEmptyComment).replace("id=<null>", "id=c2");
        // A value that is no list counts as no attachments, whereas a list with a non-object in it
        // rejects the comment.
        QTest::newRow("attachments as an object") << "comment" << QByteArray(R"({"attachments":{}})") << kEmptyComment;
        QTest::newRow("attachments null") << "comment" << QByteArray(R"({"attachments":null})") << kEmptyComment;
        // Null reads as false for this flag and does not reject the record.
        QTest::newRow("feedback, read null")
            << "feedback" << QByteArray(R"({"id":"n1","isRead":null})") << "id=n1 time=<null> read=no comment=<none>";
        QTest::newRow("feedback, empty comment")
            << "feedback"
            << QByteArray(R"({"isRead":true,"creationTime":"t","relatedComment":{},"notificationType":3})")
            << "id=<null> time=t read=yes comment=" + kEmptyComment;
        // A text in place of the attachments does no harm here, but the commenter is checked: the
        // rejection table has one with a bad key.
        QTest::newRow("notification keeps the id, attachments unchecked")
            << "notification"
            << QByteArray(R"({"id":"n9","attachments":"anything","topped":false,"commenter":{"gender":1}})") << "n9";
        QTest::newRow("source") << "source"
                                << QByteArray(R"({"podcaster":{"name":"P"},"size":10,"fullUrl":"https://f/1.png",
                                    "isComment":true,"id":"r1"})")
                                << "r1 https://f/1.png";
        QTest::newRow("source empty") << "source" << QByteArray("{}") << "<null> <null>";
    }
    void recordsKeepWhatTheyRead() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, kept);
        QCOMPARE(parsers().at(record)(Json::parse(json.constData())), kept);
    }

    // Rows marked as validated use keys that do not appear in the record's line. Their type is
    // checked all the same, and a wrong one costs the whole record.
    void wrongTypesRejectTheRecord_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("attachment that is no object") << "comment" << QByteArray(R"({"attachments":[{"url":"a"},5]})");
        QTest::newRow("commenter as text") << "comment" << QByteArray(R"({"commenter":"x"})");
        QTest::newRow("podcast as a list") << "comment" << QByteArray(R"({"podcast":[]})");
        QTest::newRow("validated likedCount as text") << "comment" << QByteArray(R"({"likedCount":"3"})");
        QTest::newRow("validated isRead as a number") << "comment" << QByteArray(R"({"isRead":1})");
        QTest::newRow("related comment as text") << "feedback" << QByteArray(R"({"relatedComment":"x"})");
        // The error arises in the nested comment and passes out through the feedback, instead of
        // leaving the feedback without a comment.
        QTest::newRow("bad related comment") << "feedback" << QByteArray(R"({"relatedComment":{"replyCount":"2"}})");
        QTest::newRow("validated readTime as a number") << "feedback" << QByteArray(R"({"readTime":5})");
        QTest::newRow("validated notificationType as text") << "feedback" << QByteArray(R"({"notificationType":"1"})");
        // The commenter is an object as expected, so it is a key inside it that causes the
        // rejection.
        QTest::newRow("commenter validated as a profile")
            << "notification" << QByteArray(R"({"commenter":{"verifiedTime":"yesterday"}})");
        QTest::newRow("podcast as a number") << "notification" << QByteArray(R"({"podcast":5})");
        QTest::newRow("id as a number") << "source" << QByteArray(R"({"id":12})");
        QTest::newRow("podcaster name as a number") << "source" << QByteArray(R"({"podcaster":{"name":5}})");
        QTest::newRow("validated blocked as text") << "source" << QByteArray(R"({"blocked":"no"})");
    }
    void wrongTypesRejectTheRecord() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        // Another kind of exception fails the row too, such as the std::out_of_range that at()
        // throws for an unknown record name.
        QVERIFY_THROWS_EXCEPTION(JsonParseError, parsers().at(record)(Json::parse(json.constData())));
    }

    // None of these fields has a key in the JSON given here, so parsing must leave them at their
    // starting values: page 0, no replies and both flags false.
    void screenStateStartsEmpty() {
        const CommentBean parsed = CommentBean::fromJson(Json::parse(R"({"id":"c"})"));
        QCOMPARE(parsed.loadedReplyPage, qint64(0));
        QVERIFY(!parsed.hasMoreReplies);
        QVERIFY(!parsed.isImageMessage);
        QVERIFY(parsed.loadedReplies.isEmpty());
        // Ties kEmptyComment to a default-made comment, so rows that expect it really mean that
        // nothing was read.
        QCOMPARE(summary(CommentBean()), kEmptyComment);
    }

    // One table serves two enums, with the app column choosing between them. The wire column is an
    // optional, so null is a case of its own and gives unknown, as an unlisted number does.
    void commentKinds_data() {
        QTest::addColumn<bool>("app");
        QTest::addColumn<std::optional<qint64>>("wire");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("podcast 2") << false << std::optional<qint64>(2) << "PodcastCommentTypeEnumType.witness"
                                   << "见证";
        QTest::newRow("podcast 1") << false << std::optional<qint64>(1) << "PodcastCommentTypeEnumType.normal"
                                   << "节目反馈";
        QTest::newRow("podcast 3") << false << std::optional<qint64>(3) << "PodcastCommentTypeEnumType.unknown"
                                   << "未知";
        QTest::newRow("podcast null") << false << std::optional<qint64>() << "PodcastCommentTypeEnumType.unknown"
                                      << "未知";
        // One above 6, the highest app number among these rows with a kind of its own.
        QTest::newRow("app 7") << true << std::optional<qint64>(7) << "AppCommentTypeEnumType.unknown"
                               << "未知";
        QTest::newRow("app null") << true << std::optional<qint64>() << "AppCommentTypeEnumType.unknown"
                                  << "未知";
        QTest::newRow("app 1") << true << std::optional<qint64>(1) << "AppCommentTypeEnumType.bug"
                               << "Bug";
        QTest::newRow("app 5") << true << std::optional<qint64>(5) << "AppCommentTypeEnumType.courseContent"
                               << "课程内容";
        QTest::newRow("app 6") << true << std::optional<qint64>(6) << "AppCommentTypeEnumType.other"
                               << "其他";
    }
    void commentKinds() {
        QFETCH(bool, app);
        QFETCH(std::optional<qint64>, wire);
        QFETCH(QString, text);
        QFETCH(QString, label);
        // The enums are separate types with separate helpers. The text form is for code and the
        // label for display, so both are checked for each kind.
        if (app) {
            const AppCommentTypeEnumType kind = AppCommentTypeEnumTypes::fromValue(wire);
            QCOMPARE(toString(kind), text);
            QCOMPARE(AppCommentTypeEnumTypes::label(kind), label);
        } else {
            const PodcastCommentTypeEnumType kind = PodcastCommentTypeEnumTypes::fromValue(wire);
            QCOMPARE(toString(kind), text);
            QCOMPARE(PodcastCommentTypeEnumTypes::label(kind), label);
        }
    }

    // If two kinds shared a wire number, one of them would come back as the other and fail here.
    // The loops follow values(), so a new kind listed there is covered at once.
    void everyKindRoundTrips() {
        for (auto kind : AppCommentTypeEnumTypes::values())
            QCOMPARE(int(AppCommentTypeEnumTypes::fromValue(AppCommentTypeEnumTypes::value(kind))), int(kind));
        for (auto kind : PodcastCommentTypeEnumTypes::values())
            QCOMPARE(int(PodcastCommentTypeEnumTypes::fromValue(PodcastCommentTypeEnumTypes::value(kind))), int(kind));
    }
};

QY_TEST_MAIN(TestCommentRecords)
#include "tst_comment_records.moc"
