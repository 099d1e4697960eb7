/*
 * Checks how a comment record becomes a row of coloured chips, and how that row is cut, measured
 * and painted. Most tests build a CommentBean, from JSON or by setting one field, pass it to one
 * of the two tag builders and compare the chips as plain strings. The two builders differ in what
 * makes a comment podcast feedback: notifications go by the entity type, the history by the
 * presence of a podcast record. The last two tests build tags by hand and measure them with a
 * shape, and one also reads pixels from a drawn widget.
 */
#include "test_env.h"

#include "bean/comment_bean.h"
#include "widget/feedback_tag_chips.h"

#include "json/json.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {
// One chip as the tests compare it: its text, its text colour and its background (ARGB).
QString chipLine(const FeedbackTag &tag) {
    // QColor::name gives lower case, hence toUpper to match the tables. A small chip reads
    // "iOS|#1976D2|#1A2196F3|small", where the leading 1A of the background is its alpha, 26 of
    // 255. All four parts go into one arg call, so a percent sign in a tag's text is not taken for
    // a placeholder.
    return QStringLiteral("%1|%2|%3%4")
        .arg(tag.text, tag.textColor.name(QColor::HexRgb).toUpper(), tag.background.name(QColor::HexArgb).toUpper(),
             tag.isSmall ? QStringLiteral("|small") : QString());
}

// Keeps the order of the tags, so comparing the lists also checks which chip comes first.
QStringList chipLines(const QList<FeedbackTag> &tags) {
    QStringList lines;
    for (const FeedbackTag &tag : tags)
        lines << chipLine(tag);
    return lines;
}

// Goes through the real JSON parser and fromJson, so the rows also cover the field names and what
// a field absent from the JSON turns into.
CommentBean chipsComment(const char *json) {
    return CommentBean::fromJson(qy::parseJson(std::string(json)));
}
} // namespace

class TestFeedbackTagChips : public QObject {
    Q_OBJECT
private slots:
    void notificationChipsFollowTheEntityType_data();
    void notificationChipsFollowTheEntityType();
    void historyChipsFollowThePodcastRecord_data();
    void historyChipsFollowThePodcastRecord();
    void appTypesHaveTheirColours_data();
    void appTypesHaveTheirColours();
    void platformsHaveTheirTextsAndColours_data();
    void platformsHaveTheirTextsAndColours();
    void longTextsAreCutAtTheirWidth();
    void chipsWrapAtTheWidthGiven();
};

void TestFeedbackTagChips::notificationChipsFollowTheEntityType_data() {
    QTest::addColumn<QByteArray>("related"); // "" for no related comment
    QTest::addColumn<QStringList>("chips");
    // The first chip comes from the entity type and the second from podcastCommentType.
    QTest::newRow("podcast feedback, witness") << QByteArray(R"({"entityType":2,"podcastCommentType":2})")
                                               << QStringList{"播客反馈|#7B1FA2|#1A9C27B0", "见证|#7B1FA2|#1A9C27B0"};
    // The appCommentType of 4 must leave no trace here, since for podcast feedback only
    // podcastCommentType picks the second chip.
    QTest::newRow("podcast feedback, programme")
        << QByteArray(R"({"entityType":2,"podcastCommentType":1,"appCommentType":4})")
        << QStringList{"播客反馈|#7B1FA2|#1A9C27B0", "节目反馈|#7B1FA2|#1A9C27B0"};
    // A type without a text adds no chip; the kind chip stays alone.
    QTest::newRow("podcast feedback of unknown type")
        << QByteArray(R"({"entityType":2,"podcastCommentType":7})") << QStringList{"播客反馈|#7B1FA2|#1A9C27B0"};
    QTest::newRow("app feedback, exception") << QByteArray(R"({"entityType":1,"appCommentType":4})")
                                             << QStringList{"APP|#1976D2|#1A2196F3", "功能异常|#7B1FA2|#1A7B1FA2"};
    // This record would be podcast feedback in the history; here the entity type of 1 decides.
    QTest::newRow("a podcast record does not count here")
        << QByteArray(R"({"entityType":1,"appCommentType":1,"podcast":{"name":"p"}})")
        << QStringList{"APP|#1976D2|#1A2196F3", "Bug|#E53935|#1AE53935"};
    // Even without a comment the row is not empty: the app chip is the fallback.
    QTest::newRow("no related comment") << QByteArray() << QStringList{"APP|#1976D2|#1A2196F3"};
    // Entity type 0 counts as app feedback and app type 0 adds nothing, so the platform chip moves
    // up to second place. It is the small one.
    QTest::newRow("with a platform") << QByteArray(R"({"entityType":0,"appCommentType":0,"platformType":8})")
                                     << QStringList{"APP|#1976D2|#1A2196F3", "iOS|#1976D2|#1A2196F3|small"};
}

void TestFeedbackTagChips::notificationChipsFollowTheEntityType() {
    QFETCH(QByteArray, related);
    QFETCH(QStringList, chips);
    // An empty byte array stands for a missing comment and never reaches the JSON parser.
    const std::optional<CommentBean> comment =
        related.isEmpty() ? std::nullopt : std::optional(chipsComment(related.constData()));
    QCOMPARE(chipLines(FeedbackTagChips::notificationTags(comment)), chips);
}

void TestFeedbackTagChips::historyChipsFollowThePodcastRecord_data() {
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QStringList>("texts");
    // The empty podcast object is enough: its presence counts, not its content. Entity type 1 and
    // app type 3 are both ignored.
    QTest::newRow("a podcast record makes it podcast feedback whatever the entity type")
        << QByteArray(R"({"entityType":1,"podcastCommentType":2,"appCommentType":3,"podcast":{}})")
        << QStringList{"播客", "见证"};
    // The mirror case: podcastCommentType is ignored because there is no podcast record, and all
    // three chips show in the order kind, type, platform.
    QTest::newRow("entity type 2 without a podcast record is app feedback")
        << QByteArray(R"({"entityType":2,"podcastCommentType":2,"appCommentType":3,"platformType":32})")
        << QStringList{"APP", "建议", "Mac"};
    // The type chip drops out for type 0 while the platform chip stays, so each is decided on its
    // own.
    QTest::newRow("podcast of unknown type on the web")
        << QByteArray(R"({"podcast":{"name":"x"},"podcastCommentType":0,"platformType":512})")
        << QStringList{"播客", "Web"};
}

void TestFeedbackTagChips::historyChipsFollowThePodcastRecord() {
    QFETCH(QByteArray, comment);
    QFETCH(QStringList, texts);
    QStringList shown;
    for (const FeedbackTag &tag : FeedbackTagChips::historyTags(chipsComment(comment.constData())))
        shown << tag.text;
    QCOMPARE(shown, texts);
    // The kind chip of the history is purple for podcasts and blue for the app, as on the messages page.
    const FeedbackTag kind = FeedbackTagChips::historyTags(chipsComment(comment.constData())).first();
    QCOMPARE(kind.textColor, kind.text == "APP" ? FeedbackTagChips::blueText : FeedbackTagChips::purpleText);
}

void TestFeedbackTagChips::appTypesHaveTheirColours_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("chip");
    // The app type backgrounds are the text colour itself at alpha 1A. The kind chips use a
    // different base instead, for instance #2196F3 under #1976D2 text.
    QTest::newRow("bug") << 1 << "Bug|#E53935|#1AE53935";
    QTest::newRow("complaint") << 2 << "吐槽|#F57C00|#1AF57C00";
    QTest::newRow("suggestion") << 3 << "建议|#1976D2|#1A1976D2";
    QTest::newRow("exception") << 4 << "功能异常|#7B1FA2|#1A7B1FA2";
    QTest::newRow("course content") << 5 << "课程内容|#388E3C|#1A388E3C";
    QTest::newRow("other") << 6 << "其他|#616161|#1A616161";
}

void TestFeedbackTagChips::appTypesHaveTheirColours() {
    QFETCH(int, type);
    QFETCH(QString, chip);
    CommentBean comment;
    // Only this field is set, so the bean's defaults must mean app feedback without a platform.
    // The result is then the app chip and the type chip.
    comment.appCommentType = type;
    const QList<FeedbackTag> tags = FeedbackTagChips::notificationTags(comment);
    // A failed QCOMPARE ends the test, so the index 1 below is never read from a shorter list.
    QCOMPARE(tags.size(), 2);
    QCOMPARE(chipLine(tags[1]), chip);
    QVERIFY(!tags[1].isSmall);
}

void TestFeedbackTagChips::platformsHaveTheirTextsAndColours_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("chip"); // "" for no chip
    QTest::newRow("unknown") << 0 << "";
    // The bits of 999 include those of several real platforms (512, 256, 128, 64, 32, 4, 2 and 1),
    // so this row shows that the value is matched whole and not as a mask.
    QTest::newRow("no such platform") << 999 << "";
    QTest::newRow("Dorel Android") << 1 << "Dorel Android|#616161|#1A9E9E9E|small";
    QTest::newRow("Gruvel Android") << 2 << "Gruvel Android|#616161|#1A9E9E9E|small";
    // Android, iOS and Web each have two values, 4 and 128, 8 and 256, 16 and 512, and both values
    // of a pair must give the same chip.
    QTest::newRow("Android") << 4 << "Android|#388E3C|#1A4CAF50|small";
    QTest::newRow("new Android") << 128 << "Android|#388E3C|#1A4CAF50|small";
    QTest::newRow("iOS") << 8 << "iOS|#1976D2|#1A2196F3|small";
    QTest::newRow("new iOS") << 256 << "iOS|#1976D2|#1A2196F3|small";
    QTest::newRow("Web") << 16 << "Web|#F57C00|#1AFF9800|small";
    QTest::newRow("new Web") << 512 << "Web|#F57C00|#1AFF9800|small";
    QTest::newRow("Mac") << 32 << "Mac|#616161|#1A9E9E9E|small";
    QTest::newRow("Windows") << 64 << "Windows|#0097A7|#1A00BCD4|small";
}

void TestFeedbackTagChips::platformsHaveTheirTextsAndColours() {
    QFETCH(int, platform);
    QFETCH(QString, chip);
    CommentBean comment;
    comment.platformType = platform;
    const QList<FeedbackTag> tags = FeedbackTagChips::notificationTags(comment);
    // The app chip is there in every row, so a platform without a chip leaves one tag and not
    // none.
    QCOMPARE(tags.size(), chip.isEmpty() ? 1 : 2);
    if (!chip.isEmpty())
        QCOMPARE(chipLine(tags.last()), chip);
}

void TestFeedbackTagChips::longTextsAreCutAtTheirWidth() {
    // Nineteen full-width characters: at 12 px they need about 228 px and at 11 px about 209, far
    // beyond both limits.
    const QString long_ = QStringLiteral("一个很长很长很长很长很长很长的芯片文字");
    FeedbackTagChips chips(FeedbackTagChips::messageShape());
    chips.setTags({FeedbackTagChips::buildTag(Qt::white, long_, Qt::black),
                   FeedbackTagChips::buildTag(Qt::white, long_, Qt::black, true),
                   FeedbackTagChips::buildTag(Qt::white, QStringLiteral("APP"), Qt::black)});
    const QStringList shown = chips.shownTexts();
    // U+2026 is the single ellipsis character that replaces the cut end.
    QVERIFY(shown[0].endsWith(QChar(0x2026)));
    QVERIFY(shown[1].endsWith(QChar(0x2026)));
    QCOMPARE(shown[2], QStringLiteral("APP"));
    // The limits cover the text alone, 100 px for a normal chip and 60 px for a small one; the
    // insets come on top.
    QVERIFY(QFontMetrics(FeedbackTagChips::chipFont(false)).horizontalAdvance(shown[0]) <= 100);
    QVERIFY(QFontMetrics(FeedbackTagChips::chipFont(true)).horizontalAdvance(shown[1]) <= 60);
    QVERIFY(shown[1].size() < shown[0].size());
    const QMargins insets = FeedbackTagChips::messageShape().insets;
    // A cut chip is sized from the full 100 px, not from the cut text, which can come out a little
    // narrower.
    QCOMPARE(FeedbackTagChips::chipSize(chips.tags()[0], FeedbackTagChips::messageShape()).width(),
             100 + insets.left() + insets.right());
    QCOMPARE(FeedbackTagChips::chipFont(false).pixelSize(), 12);
    QCOMPARE(FeedbackTagChips::chipFont(true).pixelSize(), 11);
    QCOMPARE(FeedbackTagChips::chipFont(false).weight(), QFont::DemiBold);
    // The history's chips are a little larger around the same text.
    QVERIFY(FeedbackTagChips::chipSize(chips.tags()[2], FeedbackTagChips::historyShape()).width() >
            FeedbackTagChips::chipSize(chips.tags()[2], FeedbackTagChips::messageShape()).width());
}

void TestFeedbackTagChips::chipsWrapAtTheWidthGiven() {
    const QList<FeedbackTag> tags = {FeedbackTagChips::buildTag(Qt::white, QStringLiteral("播客反馈"), Qt::black),
                                     FeedbackTagChips::buildTag(Qt::white, QStringLiteral("节目反馈"), Qt::black),
                                     FeedbackTagChips::buildTag(Qt::white, QStringLiteral("Android"), Qt::black, true)};
    const FeedbackTagChips::Shape shape = FeedbackTagChips::messageShape();
    // Height of a normal chip, and so of a line holding one. The small chip in the same line must
    // not make it higher.
    const int one = FeedbackTagChips::chipSize(tags[0], shape).height();
    QCOMPARE(FeedbackTagChips::heightFor(tags, 1000, shape), one);
    // Room for the first chip and 10 px more, too little for another beside it, so each of the
    // three gets its own line.
    const int narrow = FeedbackTagChips::chipSize(tags[0], shape).width() + 10;
    // A lower bound: all three lines are counted at the small chip's height although two of them
    // hold normal chips, plus the two gaps between lines.
    QVERIFY(FeedbackTagChips::heightFor(tags, narrow, shape) >=
            3 * FeedbackTagChips::chipSize(tags[2], shape).height() + 2 * FeedbackTagChips::kSpacing);
    // Drawn: the chip backgrounds are where the chips are, 6 px apart.
    FeedbackTagChips chips(shape);
    // Opaque and strongly different colours, so that a single pixel tells which chip, if either,
    // was painted there.
    chips.setTags({FeedbackTagChips::buildTag(QColor(0xFF, 0, 0), QStringLiteral("A"), Qt::white),
                   FeedbackTagChips::buildTag(QColor(0, 0, 0xFF), QStringLiteral("B"), Qt::white)});
    chips.resize(300, chips.heightForWidth(300));
    // The positions below are widget coordinates used directly as image pixels, which agrees at a
    // device pixel ratio of 1.
    const QImage image = chips.grab().toImage();
    const int firstWidth = FeedbackTagChips::chipSize(chips.tags()[0], shape).width();
    // Row 1 lies just inside the top edge, above the letters, so the background is what gets
    // sampled.
    QCOMPARE(QColor(image.pixel(firstWidth / 2, 1)).red(), 255);
    // Halfway into the 6 px gap, where neither chip may paint.
    const QColor gap = image.pixelColor(firstWidth + 3, 1);
    QVERIFY(gap != QColor(0xFF, 0, 0) && gap != QColor(0, 0, 0xFF));
    // Starts 4 px into the second chip to stay clear of its softened edge.
    QCOMPARE(QColor(image.pixel(firstWidth + FeedbackTagChips::kSpacing + 4, 1)).blue(), 255);
}

QY_TEST_MAIN(TestFeedbackTagChips)
#include "tst_feedback_tag_chips.moc"
