/*
 * Checks how the episode, podcast, album, history, search, subscription and download records are
 * read from JSON, and how the download row is written back. recordKinds() hides each record type
 * behind two functions, one that parses and one that compares two parses, so the tables on
 * rejected and ignored input can cover many types with one body. The remaining tests call a reader
 * directly and compare single fields. Fixtures are JSON texts turned into values by fixture(). The
 * behaviour under test differs by place: a wrong type normally rejects the whole record, but an
 * episode's attachments, type and video orientation give way without an error.
 */
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/album_bean.h"
#include "bean/album_episodes_bean.h"
#include "bean/album_group_bean.h"
#include "bean/attachments_bean.h"
#include "bean/audio_bean.h"
#include "bean/audio_tag_bean.h"
#include "bean/author_bean.h"
#include "bean/json_reader.h"
#include "bean/local_audio_bean.h"
#include "bean/play_history_bean.h"
#include "bean/podcast_bean.h"
#include "bean/podcast_tag_bean.h"
#include "bean/search_result_bean.h"
#include "bean/sub_podcast_bean.h"

#include <QtTest>

#include "json/json.h"

#include <functional>
#include <map>
#include <optional>

using Json = qy::ordered_json;

// Readable failure output for the records' field types. Episode kinds are compared by their text form: the
// enum's own toString (returning QString) is what QCOMPARE would find for it.
namespace QTest {
// QCOMPARE prints values through this function. Qt Test releases the result with delete[], so it
// has to be allocated with new[], as qstrdup does. The specialisation must come before the first
// comparison of this type.
template <> char *toString(const DownloadStatus &status) {
    return qstrdup(QByteArray::number(int(status)).constData());
}
} // namespace QTest

namespace {

// Fixtures spanning lines are written one raw literal per line: Qt 6.4's moc loses the test class after a raw
// string literal that itself spans lines.
Json fixture(const QByteArray &text) {
    // Reads up to the terminating zero, which QByteArray supplies. Fixtures made of several raw
    // literals arrive here as one text, because the compiler joins neighbouring literals.
    return Json::parse(text.constData());
}

// Turns a missing text into something visible, so that it cannot pass for an empty one in a
// comparison.
QString orNull(const std::optional<QString> &text) {
    return text ? *text : QStringLiteral("<null>");
}

// Reduces a list to its names, so that number and order are checked in one comparison. An
// attachment without a name still counts, as <null>.
QStringList attachmentNames(const QList<AttachmentsBean> &attachments) {
    QStringList names;
    for (const AttachmentsBean &attachment : attachments)
        names << orNull(attachment.name);
    return names;
}

// Each record kind by name, so one table can hold rows for all of them.
struct RecordKind {
    // Runs the reader just for the exception it may throw; the record itself is dropped.
    std::function<void(const Json &)> parse;
    // True when both objects give equal records.
    std::function<bool(const Json &, const Json &)> same;
};

// Wraps a static reader in two closures that no longer mention the record's type, which lets one
// map hold all the kinds. The record needs an operator== for the second one.
template <typename Parse> RecordKind recordKind(Parse parse) {
    // The cast to void marks the unused result as intended.
    return {[parse](const Json &json) { (void)parse(json); },
            [parse](const Json &a, const Json &b) { return parse(a) == parse(b); }};
}

// Built on the first call and valid until the program ends. A record added here is covered at once
// by aRecordMustBeAnObject, which walks the whole map, while the other tables need rows of their
// own.
const std::map<QString, RecordKind> &recordKinds() {
    static const std::map<QString, RecordKind> kinds = {
        {"AudioBean", recordKind(&AudioBean::fromJson)},
        {"AttachmentsBean", recordKind(&AttachmentsBean::fromJson)},
        {"AuthorBean", recordKind(&AuthorBean::fromJson)},
        {"AudioTagBean", recordKind(&AudioTagBean::fromJson)},
        {"PodcastTagBean", recordKind(&PodcastTagBean::formJson)},
        {"PodcastBean", recordKind(&PodcastBean::fromJson)},
        {"AlbumBean", recordKind(&AlbumBean::fromJson)},
        {"AlbumEpisodesBean", recordKind(&AlbumEpisodesBean::fromJson)},
        {"AlbumGroupBean", recordKind(&AlbumGroupBean::fromJson)},
        {"PlayHistoryBean", recordKind(&PlayHistoryBean::fromJson)},
        {"SearchResultBean", recordKind(&SearchResultBean::fromJson)},
        {"SubPodcastBean", recordKind(&SubPodcastBean::fromJson)},
        {"LocalAudioBean", recordKind(&LocalAudioBean::fromJson)},
    };
    return kinds;
}

// The order in which a download row is written, twenty keys in all. kFullDownloadRow gives its
// keys in this same order, so a change here has to be made there as well.
const QStringList kLocalAudioKeyOrder = {"name",     "logoFullUrl", "description", "albumId",      "albumName",
                                         "logo",     "episodeId",   "publishDate", "podcastId",    "textWebUrl",
                                         "videoUrl", "pathUrl",     "podcastName", "filePath",     "playedCountStr",
                                         "duration", "totalSize",   "progress",    "isDownloaded", "downloadedSize"};

// Every key has a value and the five numbers all differ, so two swapped fields would show. The
// numbers also fit together: 4194304 of 7340032 bytes is 4/7, or 57 percent.
const QByteArray kFullDownloadRow =
    R"({ )"
    R"("name": "灯塔守望者", "logoFullUrl": "http://img/p.png", "description": "三十年", "albumId": "al-1", )"
    R"("albumName": "枕边故事集", "logo": "http://img/e.png", "episodeId": "ep-1", )"
    R"("publishDate": "2024-03-01T08:00:00Z", "podcastId": "pod-1", "textWebUrl": "http://html/h.html", )"
    R"("videoUrl": "http://video/v.mp4", "pathUrl": "http://cdn/a.mp3", "podcastName": "海岛夜话", )"
    R"("filePath": "/home/u/Documents/audio/ep-1.mp3", "playedCountStr": "1.2万", "duration": 480, )"
    R"("totalSize": 7340032, "progress": 57, "isDownloaded": 1, "downloadedSize": 4194304})";

} // namespace

// Qt Test finds the slots through the meta-object, so each table must carry the exact name of its
// test plus _data.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    // --- the reading kit -------------------------------------------------------------------------------------

    void numericTextIsReadAsDecimalIntegerOnly_data() {
        // Rows that are no number carry 0 in the value column as a filler, which the test does not
        // compare.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<qint64>("value");
        QTest::newRow("digits") << "42" << true << qint64(42);
        QTest::newRow("leading zeros") << "007" << true << qint64(7);
        QTest::newRow("minus") << "-3" << true << qint64(-3);
        QTest::newRow("plus") << "+4" << true << qint64(4);
        // This is 2^63 - 1, the largest qint64. The next row is one more and has to be refused,
        // not wrapped to a negative number.
        QTest::newRow("largest") << "9223372036854775807" << true << qint64(9223372036854775807LL);
        QTest::newRow("too large") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("lone minus") << "-" << false << qint64(0);
        QTest::newRow("two signs") << "+-1" << false << qint64(0);
        // Blanks are not skipped on either side. The usual conversion functions skip leading ones,
        // so a reader built on them would need a check of its own.
        QTest::newRow("leading blank") << " 1" << false << qint64(0);
        QTest::newRow("trailing blank") << "1 " << false << qint64(0);
        QTest::newRow("decimal point") << "1.0" << false << qint64(0);
        // A prefix does not switch the base; the x is simply no digit.
        QTest::newRow("hexadecimal") << "0x10" << false << qint64(0);
        QTest::newRow("letters") << "a" << false << qint64(0);
    }
    void numericTextIsReadAsDecimalIntegerOnly() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(qint64, value);
        const std::string utf8 = text.toStdString();
        const std::optional<qint64> parsed = JsonRead::decimalInteger(utf8);
        QCOMPARE(parsed.has_value(), isNumber);
        // Reading the value of an empty optional is undefined, so it is compared just for the rows
        // that have one.
        if (isNumber)
            QCOMPARE(*parsed, value);
    }

    // Each value goes through both integer() and real(). An integer satisfies both and a real just
    // the second, text and booleans satisfy neither, and null or a missing key gives 0 from both.
    void integersAndRealsStayApart_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("integerAccepted");
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<bool>("realAccepted");
        QTest::addColumn<double>("real");
        QTest::newRow("integer") << QByteArray(R"({"v": 2})") << true << qint64(2) << true << 2.0;
        QTest::newRow("negative") << QByteArray(R"({"v": -7})") << true << qint64(-7) << true << -7.0;
        // The parser stores 2.0 as a real, so integer() refuses it although the value is whole.
        QTest::newRow("real with zero fraction") << QByteArray(R"({"v": 2.0})") << false << qint64(0) << true << 2.0;
        QTest::newRow("real") << QByteArray(R"({"v": 2.5})") << false << qint64(0) << true << 2.5;
        // This is 2^64 - 1, too large for qint64, so integer() has to throw. real() gives the
        // nearest double, which is 2^64, and the literal in the expected column is rounded the
        // same way.
        QTest::newRow("unsigned beyond 64-bit signed")
            << QByteArray(R"({"v": 18446744073709551615})") << false << qint64(0) << true << 18446744073709551615.0;
        QTest::newRow("numeric text") << QByteArray(R"({"v": "2"})") << false << qint64(0) << false << 0.0;
        QTest::newRow("boolean") << QByteArray(R"({"v": true})") << false << qint64(0) << false << 0.0;
        QTest::newRow("null") << QByteArray(R"({"v": null})") << true << qint64(0) << true << 0.0;
        // The object has just the key w, so asking for v shows what a missing key gives.
        QTest::newRow("absent") << QByteArray(R"({"w": 3})") << true << qint64(0) << true << 0.0;
    }
    void integersAndRealsStayApart() {
        QFETCH(QByteArray, json);
        QFETCH(bool, integerAccepted);
        QFETCH(qint64, integer);
        QFETCH(bool, realAccepted);
        QFETCH(double, real);
        const Json value = fixture(json);
        const JsonReader r(value, "Probe");
        // Both outcomes are checked for each getter: a getter that returned 0 for a wrong type
        // would fail here just like one that threw for a good value.
        if (integerAccepted)
            QCOMPARE(r.integer("v"), integer);
        else
            QVERIFY_THROWS_EXCEPTION(JsonParseError, r.integer("v"));
        if (realAccepted)
            QCOMPARE(r.real("v"), real);
        else
            QVERIFY_THROWS_EXCEPTION(JsonParseError, r.real("v"));
    }

    void errorNamesTheRecordAndTheKey() {
        // The name is valid, so the message has to point to the key that is at fault and not to
        // just any key of the record.
        const Json value = fixture(R"({"name": "n", "duration": "60"})");
        try {
            // Expected to throw, so control reaches the next line only if the text was accepted.
            AudioBean::fromJson(value);
            QFAIL("a text duration was accepted");
        } catch (const JsonParseError &error) {
            const QString message = QString::fromUtf8(error.what());
            // Without the record's name the key would be ambiguous, as several records have a
            // duration. On failure the message itself is printed.
            QVERIFY2(message.contains("AudioBean") && message.contains("duration"), qPrintable(message));
        }
    }

    // Null is refused at the top level, although a nested record given as null simply counts as
    // absent.
    void aRecordMustBeAnObject_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("list") << QByteArray("[]");
        QTest::newRow("text") << QByteArray(R"("x")");
        QTest::newRow("number") << QByteArray("1");
        QTest::newRow("null") << QByteArray("null");
    }
    void aRecordMustBeAnObject() {
        QFETCH(QByteArray, json);
        // All kinds run within one row, and the macro leaves the function at the first one that
        // fails, so the kinds after it in the map's order are not reached in that run.
        for (const auto &[name, kind] : recordKinds())
            QVERIFY_THROWS_EXCEPTION(JsonParseError, kind.parse(fixture(json)));
    }

    // --- every record: wrong types reject, null and ignored shapes do not --------------------------------------

    void wrongTypeRejectsTheRecord_data() {
        // Each row has one value of the wrong type, either in the record itself or in a record
        // nested inside it, and the whole outer record has to be refused for it.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        // The values streamed into a row must have exactly the types of the columns. A bare
        // literal would arrive as a QString and not fit the QByteArray column, hence the
        // conversions.
        const auto row = [](const char *name, const char *record, const char *json) {
            QTest::newRow(name) << QString(record) << QByteArray(json);
        };
        row("episode duration as text", "AudioBean", R"({"duration": "60"})");
        // A whole number written with a fraction is still a real, and this key takes integers.
        row("episode duration as real", "AudioBean", R"({"duration": 60.0})");
        // The value is 2^64 - 1; squeezed into a qint64 it would turn into -1, so it has to be
        // refused.
        row("episode size beyond 64 bits", "AudioBean", R"({"size": 18446744073709551615})");
        row("episode name as number", "AudioBean", R"({"name": 5})");
        row("episode id as number", "AudioBean", R"({"id": 12345})");
        // The rows marked as validated use keys that no test here reads back from the episode. A
        // wrong type in them rejects it nonetheless.
        row("episode validated rank as text", "AudioBean", R"({"rank": "1"})");
        row("episode validated alias as list", "AudioBean", R"({"alias": []})");
        row("episode validated useExternalUrl as 1", "AudioBean", R"({"useExternalUrl": 1})");
        row("episode validated blocked as text", "AudioBean", R"({"blocked": "false"})");
        row("episode podcast as text", "AudioBean", R"({"podcast": "x"})");
        // The podcast is an object, so the fault lies one level down and passes outward through
        // the episode's reader.
        row("episode podcast with a bad key", "AudioBean", R"({"podcast": {"commentsEnabled": 1}})");
        row("episode tag not an object", "AudioBean", R"({"episodeTags": [1]})");
        // Null means absent as the value of a key, but not as an element of a list: the same key
        // set to null is accepted further down.
        row("episode tag null", "AudioBean", R"({"episodeTags": [null]})");
        row("episode tag with a bad key", "AudioBean", R"({"episodeTags": [{"tagName": 3}]})");
        row("attachment resourceType as text", "AttachmentsBean", R"({"resourceType": "2"})");
        // Read on its own, the attachment is refused. Inside an episode the same fault merely
        // empties the list of attachments.
        row("attachment podcast as text", "AttachmentsBean", R"({"podcast": "x"})");
        row("attachment entityType as real", "AttachmentsBean", R"({"entityType": 1.5})");
        row("attachment useExternalUrl as text", "AttachmentsBean", R"({"useExternalUrl": "true"})");
        row("author verified as 1", "AuthorBean", R"({"verified": 1})");
        row("author roleType as text", "AuthorBean", R"({"roleType": "2"})");
        row("audio tag tagId as number", "AudioTagBean", R"({"tagId": 3})");
        row("podcast tag podcastId as number", "PodcastTagBean", R"({"podcastId": 3})");
        row("podcast commentsEnabled as 1", "PodcastBean", R"({"commentsEnabled": 1})");
        row("podcast rank as real", "PodcastBean", R"({"rank": 1.5})");
        // The numbers 0 and 1 do not stand for booleans.
        row("podcast stopped as 0", "PodcastBean", R"({"stopped": 0})");
        row("podcast tag not an object", "PodcastBean", R"({"podcastTags": [1]})");
        row("podcast tag with a bad key", "PodcastBean", R"({"podcastTags": [{"tagName": 1}]})");
        row("podcast podcaster as text", "PodcastBean", R"({"podcaster": "x"})");
        row("podcast subscriber as list", "PodcastBean", R"({"subscriber": []})");
        row("podcast podcaster with a bad key", "PodcastBean", R"({"podcaster": {"verified": "true"}})");
        // An album passes on the errors of its attachments, whereas an episode absorbs them.
        row("album attachment not an object", "AlbumBean", R"({"attachments": [1]})");
        row("album attachment with a bad key", "AlbumBean", R"({"attachments": [{"resourceType": "2"}]})");
        // A single object counts as a list of one attachment, so its keys are checked in the same
        // way.
        row("album single attachment with a bad key", "AlbumBean", R"({"attachments": {"name": 1}})");
        row("album fullUrl as number", "AlbumBean", R"({"fullUrl": 1})");
        // This row and the next have an address that leads an album to make its own attachment. A
        // wrong type in a key beside that address rejects the album.
        row("album useExternalUrl as text", "AlbumBean", R"({"fullUrl": "f", "useExternalUrl": "yes"})");
        row("album material url as number", "AlbumBean", R"({"externalUrl": "e", "url": 7})");
        row("album episodeCount as text", "AlbumBean", R"({"episodeCount": "3"})");
        row("album private as 1", "AlbumBean", R"({"private": 1})");
        row("album tag not a text", "AlbumBean", R"({"albumTags": ["a", 1]})");
        row("album entry not an object", "AlbumBean", R"({"albumEpisodes": [1]})");
        // The error starts in the episode and passes through the entry and then the album, so no
        // level in between may catch it.
        row("album entry with a bad episode", "AlbumBean", R"({"albumEpisodes": [{"episode": "x"}]})");
        row("album group as text", "AlbumBean", R"({"albumGroup": "g"})");
        row("album group with a bad key", "AlbumBean", R"({"albumGroup": {"isDefault": "1"}})");
        row("album podcast with a bad key", "AlbumBean", R"({"podcast": {"commentsEnabled": 1}})");
        row("album entry sort as text", "AlbumEpisodesBean", R"({"sort": "1"})");
        row("album entry episode as list", "AlbumEpisodesBean", R"({"episode": []})");
        row("album group hidden as text", "AlbumGroupBean", R"({"hidden": "no"})");
        row("history finished as text", "PlayHistoryBean", R"({"finished": "true"})");
        row("history platformType as text", "PlayHistoryBean", R"({"platformType": "1"})");
        row("history episode as text", "PlayHistoryBean", R"({"episode": "x"})");
        // The duration is refused by the episode's own rule, which holds wherever an episode is
        // nested.
        row("history episode with a bad key", "PlayHistoryBean", R"({"episode": {"duration": "60"}})");
        row("history album as list", "PlayHistoryBean", R"({"album": []})");
        row("search searchCount as text", "SearchResultBean", R"({"searchCount": "2"})");
        row("search keyword as number", "SearchResultBean", R"({"keyword": 2})");
        row("subscription subscriber as text", "SubPodcastBean", R"({"subscriber": "x"})");
        row("subscription unSubscribed as 0", "SubPodcastBean", R"({"unSubscribed": 0})");
        row("download progress as text", "LocalAudioBean", R"({"progress": "50"})");
        row("download totalSize as real", "LocalAudioBean", R"({"totalSize": 1.5})");
        row("download progress as real", "LocalAudioBean", R"({"progress": 50.0})");
        // The download row stores this flag as an integer, 1 in the full fixture, so a JSON
        // boolean is the wrong type.
        row("download isDownloaded as boolean", "LocalAudioBean", R"({"isDownloaded": true})");
        row("download name as number", "LocalAudioBean", R"({"name": 1})");
    }
    void wrongTypeRejectsTheRecord() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        // A misspelled record name makes at() throw here, outside the check below, so it cannot be
        // taken for a rejection.
        const RecordKind &kind = recordKinds().at(record);
        // Parsed beforehand, so that a syntax error in the fixture is not thrown inside the
        // checked expression.
        const Json value = fixture(json);
        QVERIFY_THROWS_EXCEPTION(JsonParseError, kind.parse(value));
    }

    // Each row has to give a record equal to the one read from an empty object. This marks the
    // border to the rejection table: these values are passed over, not refused.
    void nullsAndIgnoredShapesGiveTheEmptyRecord_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        const auto row = [](const char *name, const char *record, const char *json) {
            QTest::newRow(name) << QString(record) << QByteArray(json);
        };
        // Null counts as absent for texts, numbers, flags, lists and the nested podcast alike.
        row("episode with every key null", "AudioBean",
            R"({"podcastId": null, "name": null, "albumId": null, "albumName": null, "description": null, )"
            R"("duration": null, "size": null, "logoFullUrl": null, "playedCountStr": null, "url": null, )"
            R"("externalUrl": null, "fullUrl": null, "baseUrlType": null, "publishDate": null, )"
            R"("attachments": null, "id": null, "podcast": null, "currentDuration": null, )"
            R"("episodeType": null, "videoOrientation": null, "rank": null, "useExternalUrl": null, )"
            R"("episodeTags": null})");
        // A value that is no list gives no tags and is not looked into; a list, by contrast, has
        // each element checked.
        row("episode tags as text", "AudioBean", R"({"episodeTags": "x"})");
        row("episode tags as object", "AudioBean", R"({"episodeTags": {"id": 1}})");
        // An unknown key is passed over whatever its type, so data with additional keys can still
        // be read.
        row("episode unknown key of any type", "AudioBean", R"({"somethingNew": [1, "a"]})");
        row("podcast commentsEnabled null", "PodcastBean", R"({"commentsEnabled": null})");
        row("podcast tags as text", "PodcastBean", R"({"podcastTags": "x"})");
        row("podcast podcaster null", "PodcastBean", R"({"podcaster": null})");
        row("album tags as text", "AlbumBean", R"({"albumTags": "x"})");
        // The entry inside would be refused if it stood in a list. As the outer value is an
        // object, it is never looked at.
        row("album entries as object", "AlbumBean", R"({"albumEpisodes": {"episode": "x"}})");
        // This address alone neither shows in the record nor makes an attachment, so the album
        // equals an empty one.
        row("album with only url", "AlbumBean", R"({"url": "u"})");
        // The attachments are neither absent nor null, which is enough to keep the album from
        // making one out of its fullUrl.
        row("album attachments as text", "AlbumBean", R"({"attachments": "x", "fullUrl": "f"})");
        row("album attachments as number", "AlbumBean", R"({"attachments": 3})");
        row("history without nested records", "PlayHistoryBean", R"({"episode": null, "album": null})");
        row("subscription podcast null", "SubPodcastBean", R"({"podcast": null})");
        row("download row all null", "LocalAudioBean",
            R"({"name": null, "duration": null, "progress": null, "isDownloaded": null, "filePath": null})");
    }
    void nullsAndIgnoredShapesGiveTheEmptyRecord() {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        // Equality is the record's own operator==, so the test sees no more than that operator
        // compares.
        QVERIFY(recordKinds().at(record).same(fixture(json), Json::object()));
    }

    // --- the episode ------------------------------------------------------------------------------------------

    void emptyEpisodeHasNullTextsZeroNumbersNoAttachmentsAndUnknownType() {
        // None of an episode's keys is required, so an empty object is valid input.
        const AudioBean episode = AudioBean::fromJson(Json::object());
        QVERIFY(!episode.id && !episode.name && !episode.podcastId && !episode.albumId && !episode.albumName);
        QVERIFY(!episode.description && !episode.logoFullUrl && !episode.playedCountStr && !episode.url);
        QVERIFY(!episode.externalUrl && !episode.fullUrl && !episode.publishDate);
        // Plain numbers start at 0, so a missing duration looks like a duration of 0. Code that
        // must tell the two apart needs an optional, as videoOrientation is.
        QCOMPARE(episode.duration, 0);
        QCOMPARE(episode.size, 0);
        QCOMPARE(episode.baseUrlType, 0);
        QCOMPARE(episode.currentDuration, 0);
        QVERIFY(episode.attachments.isEmpty());
        QVERIFY(!episode.podcast);
        QVERIFY(!episode.videoOrientation);
        QCOMPARE(toString(episode.episodeType), toString(EpisodeTypeEnum::unknown));
        // Ties what the reader leaves behind for missing keys to the defaults of the struct
        // itself.
        QCOMPARE(episode, AudioBean{});
    }

    void episodeFieldsComeFromTheirKeys() {
        // url, externalUrl and fullUrl all differ, and so do duration and currentDuration, so
        // reading one from the key of another would show.
        const AudioBean e = AudioBean::fromJson(
            fixture(R"({ )"
                    R"("podcastId": "pod-1", "name": "灯塔守望者", "albumId": "al-1", "albumName": "枕边故事集", )"
                    R"("description": "一位老灯塔看守人的三十年。", "duration": 480, "size": 7340032, )"
                    R"("logoFullUrl": "http://img/e.png", "playedCountStr": "1.2万", "url": "audio/e.mp3", )"
                    R"("externalUrl": "http://html/e.html", "fullUrl": "http://cdn/audio/e.mp3", "baseUrlType": 1, )"
                    R"("publishDate": "2024-03-01T08:00:00Z", )"
                    R"("attachments": [{"name": "讲义", "resourceType": 5, "fullUrl": "http://html/h.html"}], )"
                    R"("id": "ep-1", "podcast": {"id": "pod-1", "name": "海岛夜话", "commentsEnabled": true}, )"
                    R"("currentDuration": 95, "episodeType": 1, "videoOrientation": 2, )"
                    R"("alias": "a", "rank": 3, "likedCount": 9, "useExternalUrl": false, "blocked": false, )"
                    R"("episodeTags": [{"id": "t1", "tagId": "g1", "episodeId": "ep-1", "tagName": "故事"}]})"));
        QCOMPARE(e.podcastId, QString("pod-1"));
        QCOMPARE(e.name, QString("灯塔守望者"));
        QCOMPARE(e.albumId, QString("al-1"));
        QCOMPARE(e.albumName, QString("枕边故事集"));
        QCOMPARE(e.description, QString("一位老灯塔看守人的三十年。"));
        QCOMPARE(e.duration, 480);
        QCOMPARE(e.size, 7340032);
        QCOMPARE(e.logoFullUrl, QString("http://img/e.png"));
        QCOMPARE(e.playedCountStr, QString("1.2万"));
        QCOMPARE(e.url, QString("audio/e.mp3"));
        QCOMPARE(e.externalUrl, QString("http://html/e.html"));
        QCOMPARE(e.fullUrl, QString("http://cdn/audio/e.mp3"));
        QCOMPARE(e.baseUrlType, 1);
        QCOMPARE(e.publishDate, QString("2024-03-01T08:00:00Z"));
        QCOMPARE(attachmentNames(e.attachments), QStringList{"讲义"});
        // Type 5 makes the attachment a text handout. front() needs a non-empty list, which the
        // comparison of names before it has ensured.
        QVERIFY(e.attachments.front().isTextHandout());
        QCOMPARE(e.id, QString("ep-1"));
        // Has to come before the member accesses: QVERIFY leaves the function on failure, so an
        // empty optional is never dereferenced.
        QVERIFY(e.podcast);
        QCOMPARE(e.podcast->name, QString("海岛夜话"));
        QVERIFY(e.podcast->commentsEnabled);
        QCOMPARE(e.currentDuration, 95);
        QCOMPARE(toString(e.episodeType), toString(EpisodeTypeEnum::audio));
        // Compared as an optional, so a missing value fails the test instead of being
        // dereferenced.
        QCOMPARE(e.videoOrientation, std::optional<qint64>(2));
    }

    // The type never rejects an episode. Integers and decimal texts share one mapping, so 2 and
    // "2" both give video, and whatever has no known number becomes unknown.
    void episodeTypeFollowsNumberOrNumericText_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<EpisodeTypeEnum>("type");
        QTest::addColumn<QString>("text");
        // The text form has a column of its own, so a renamed kind fails even if its number still
        // fits.
        const auto row = [](const char *name, const char *json, EpisodeTypeEnum type, const char *text) {
            QTest::newRow(name) << QByteArray(json) << type << QString(text);
        };
        row("0", R"({"episodeType": 0})", EpisodeTypeEnum::unknown, "EpisodeTypeEnum.unknown");
        row("1", R"({"episodeType": 1})", EpisodeTypeEnum::audio, "EpisodeTypeEnum.audio");
        row("2", R"({"episodeType": 2})", EpisodeTypeEnum::video, "EpisodeTypeEnum.video");
        row("3", R"({"episodeType": 3})", EpisodeTypeEnum::article, "EpisodeTypeEnum.article");
        row("4", R"({"episodeType": 4})", EpisodeTypeEnum::other, "EpisodeTypeEnum.other");
        row("5", R"({"episodeType": 5})", EpisodeTypeEnum::image, "EpisodeTypeEnum.image");
        row("numeric text", R"({"episodeType": "2"})", EpisodeTypeEnum::video, "EpisodeTypeEnum.video");
        row("numeric text image", R"({"episodeType": "5"})", EpisodeTypeEnum::image, "EpisodeTypeEnum.image");
        row("text not a number", R"({"episodeType": "x"})", EpisodeTypeEnum::unknown, "EpisodeTypeEnum.unknown");
        row("number without a kind", R"({"episodeType": 9})", EpisodeTypeEnum::unknown, "EpisodeTypeEnum.unknown");
        row("negative", R"({"episodeType": -2})", EpisodeTypeEnum::unknown, "EpisodeTypeEnum.unknown");
        // A real is not rounded to a kind, but it does not throw either, unlike a duration of
        // 60.0.
        row("real", R"({"episodeType": 2.0})", EpisodeTypeEnum::unknown, "EpisodeTypeEnum.unknown");
        row("boolean", R"({"episodeType": true})", EpisodeTypeEnum::unknown, "EpisodeTypeEnum.unknown");
        row("object", R"({"episodeType": {"v": 2}})", EpisodeTypeEnum::unknown, "EpisodeTypeEnum.unknown");
        row("null", R"({"episodeType": null})", EpisodeTypeEnum::unknown, "EpisodeTypeEnum.unknown");
        row("absent", R"({})", EpisodeTypeEnum::unknown, "EpisodeTypeEnum.unknown");
    }
    void episodeTypeFollowsNumberOrNumericText() {
        QFETCH(QByteArray, json);
        QFETCH(EpisodeTypeEnum, type);
        QFETCH(QString, text);
        const AudioBean episode = AudioBean::fromJson(fixture(json));
        // The numbers are compared as well as the texts, so a wrong kind cannot hide behind two
        // kinds that share one text.
        QCOMPARE(int(episode.episodeType), int(type));
        QCOMPARE(toString(episode.episodeType), text);
    }

    // Read as leniently as the episode type, but what cannot be read leaves the optional empty
    // instead of giving 0.
    void videoOrientationTakesIntegersAndNumericText_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("value");
        QTest::newRow("numeric text") << QByteArray(R"({"videoOrientation": "1"})") << true << qint64(1);
        QTest::newRow("text not a number") << QByteArray(R"({"videoOrientation": "a"})") << false << qint64(0);
        QTest::newRow("integer") << QByteArray(R"({"videoOrientation": 2})") << true << qint64(2);
        // Zero is a value and must be present; code that tests for a non-zero number instead of
        // has_value() would lose it.
        QTest::newRow("zero") << QByteArray(R"({"videoOrientation": 0})") << true << qint64(0);
        QTest::newRow("real") << QByteArray(R"({"videoOrientation": 1.0})") << false << qint64(0);
        QTest::newRow("boolean") << QByteArray(R"({"videoOrientation": true})") << false << qint64(0);
        QTest::newRow("null") << QByteArray(R"({"videoOrientation": null})") << false << qint64(0);
        QTest::newRow("absent") << QByteArray(R"({})") << false << qint64(0);
    }
    void videoOrientationTakesIntegersAndNumericText() {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(qint64, value);
        const AudioBean episode = AudioBean::fromJson(fixture(json));
        QCOMPARE(episode.videoOrientation.has_value(), present);
        if (present)
            QCOMPARE(*episode.videoOrientation, value);
    }

    // A fault in the attachments costs at most the attachments. Non-objects are skipped one by
    // one, while a type error inside any object empties the whole list.
    void episodeAttachmentsNeverRejectTheEpisode_data() {
        QTest::addColumn<QByteArray>("attachments");
        QTest::addColumn<QStringList>("names");
        const auto row = [](const char *name, const char *attachments, QStringList names) {
            QTest::newRow(name) << QByteArray(attachments) << names;
        };
        row("type error is contained", R"([{"resourceType": "2"}])", {});
        // The number is passed over and the object after it is still read, so one name remains.
        row("non-objects are skipped", R"([1, {"name": "a"}])", {"a"});
        // The third attachment has no name, which makes it <null>; it still takes its place in the
        // list.
        row("kept in order", R"([{"name": "a"}, {"name": "b"}, {"resourceType": 2}])", {"a", "b", "<null>"});
        // The first attachment is well formed, yet it goes too: the text in place of a podcast in
        // the second one gives an empty list, not a list holding just a.
        row("one broken attachment drops them all", R"([{"name": "a"}, {"name": "b", "podcast": "x"}])", {});
        // An album would take this as a list of one; an episode takes nothing but a list.
        row("single object is not a list", R"({"name": "a"})", {});
        row("text", R"("x")", {});
        row("empty list", R"([])", {});
        row("null", R"(null)", {});
    }
    void episodeAttachmentsNeverRejectTheEpisode() {
        QFETCH(QByteArray, attachments);
        QFETCH(QStringList, names);
        // The id and the duration stand before the attachments and must survive, which shows that
        // a fault stays within the list.
        const AudioBean episode =
            AudioBean::fromJson(fixture(R"({"id": "ep-1", "duration": 60, "attachments": )" + attachments + "}"));
        QCOMPARE(episode.id, QString("ep-1"));
        QCOMPARE(episode.duration, 60);
        QCOMPARE(attachmentNames(episode.attachments), names);
    }

    // resourceType alone decides the kind: 1 is audio, 2 video and 5 a handout. The other two
    // values, 3 and 0, both come out as a document.
    void attachmentFieldsComeFromTheirKeys_data() {
        QTest::addColumn<qint64>("resourceType");
        QTest::addColumn<QString>("kind");
        QTest::newRow("audio file") << qint64(1) << "audio";
        QTest::newRow("video file") << qint64(2) << "video";
        QTest::newRow("text handout") << qint64(5) << "handout";
        QTest::newRow("document") << qint64(3) << "document";
        QTest::newRow("no type") << qint64(0) << "document";
    }
    void attachmentFieldsComeFromTheirKeys() {
        QFETCH(qint64, resourceType);
        QFETCH(QString, kind);
        Json json =
            fixture(R"({ )"
                    R"("name": "讲义", "description": "第一讲", "url": "res/h.html", "externalUrl": "http://out/h", )"
                    R"("fullUrl": "http://cdn/res/h.html", "id": "at-1", "baseUrlType": 5, )"
                    R"("podcastId": "pod-1", "resourceId": "r-1", "entityId": "ep-1", "entityName": "第1期", )"
                    R"("creationTime": "2024-03-01T08:00:00Z", "useExternalUrl": false, "entityType": 1, )"
                    R"("podcast": {"id": "pod-1"}})");
        // The fixture leaves this key out, so the row is its only source.
        json["resourceType"] = resourceType;
        const AttachmentsBean a = AttachmentsBean::fromJson(json);
        QCOMPARE(a.name, QString("讲义"));
        QCOMPARE(a.description, QString("第一讲"));
        QCOMPARE(a.url, QString("res/h.html"));
        QCOMPARE(a.externalUrl, QString("http://out/h"));
        QCOMPARE(a.fullUrl, QString("http://cdn/res/h.html"));
        QCOMPARE(a.id, QString("at-1"));
        QCOMPARE(a.resourceType, resourceType);
        QCOMPARE(a.baseUrlType, 5);
        // Takes the first of the three predicates that holds and falls back to document when none
        // does.
        const QString actual = a.isAudioFile()     ? "audio"
                               : a.isVideoFile()   ? "video"
                               : a.isTextHandout() ? "handout"
                                                   : "document";
        QCOMPARE(actual, kind);
        // isDocument() is not part of the chain above, so it is checked by itself: it must hold
        // exactly when the other three do not.
        QCOMPARE(a.isDocument(), kind == "document");
    }

    // --- podcast, album and history ---------------------------------------------------------------------------

    void podcastFieldsComeFromTheirKeys() {
        // Keys such as shortName, rank and stopped are given with valid types but not compared;
        // they must not get in the way. The null subscriber counts as absent.
        const PodcastBean p = PodcastBean::fromJson(fixture(
            R"({ )"
            R"("podcasterId": "u-1", "name": "海岛夜话", "oneWord": "夜深时分", "description": "海边小岛的故事", )"
            R"("logoFullUrl": "http://img/p.png", "id": "pod-1", "commentsEnabled": true, )"
            R"("shortName": "海岛", "rank": 2, "subscriptionCount": 120, "stopped": false, )"
            R"("podcastTags": [{"id": "pt-1", "tagName": "故事"}], )"
            R"("podcaster": {"id": "u-1", "name": "周屿", "verified": true, "roleType": 1}, )"
            R"("subscriber": null})"));
        QCOMPARE(p.podcasterId, QString("u-1"));
        QCOMPARE(p.name, QString("海岛夜话"));
        QCOMPARE(p.oneWord, QString("夜深时分"));
        QCOMPARE(p.description, QString("海边小岛的故事"));
        QCOMPARE(p.logoFullUrl, QString("http://img/p.png"));
        QCOMPARE(p.id, QString("pod-1"));
        QVERIFY(p.commentsEnabled);
        // The default is false, so the true above can only have come from the JSON.
        QVERIFY(!PodcastBean::fromJson(Json::object()).commentsEnabled);
    }

    // With attachments absent or null, a fullUrl or an externalUrl makes the album build one
    // attachment with a fixed name. With attachments of any other value, even an empty list,
    // nothing is built.
    void albumAttachments_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("names");
        const auto row = [](const char *name, const char *json, QStringList names) {
            QTest::newRow(name) << QByteArray(json) << names;
        };
        row("fullUrl alone makes the materials", R"({"fullUrl": "f"})", {"专辑资料"});
        row("externalUrl alone makes the materials", R"({"externalUrl": "e"})", {"专辑资料"});
        row("null attachments make the materials", R"({"attachments": null, "fullUrl": "f"})", {"专辑资料"});
        // url does not cause an attachment to be built, although it is copied into one that
        // another address has caused.
        row("url alone makes nothing", R"({"url": "u"})", {});
        row("null addresses make nothing", R"({"fullUrl": null, "externalUrl": null, "url": "u"})", {});
        // There is a fullUrl as well, yet one name comes out: given and built attachments are
        // never mixed.
        row("single object is a list of one", R"({"attachments": {"name": "a"}, "fullUrl": "f"})", {"a"});
        row("list in order", R"({"attachments": [{"name": "a"}, {"name": "b"}], "fullUrl": "f"})", {"a", "b"});
        // An empty list is an answer, not a gap, so the fullUrl does not fill it.
        row("empty list stays empty", R"({"attachments": [], "fullUrl": "f"})", {});
        // A boolean is neither a list nor an object and gives no attachment, but it is not null
        // either, so none is built.
        row("other values give nothing", R"({"attachments": true, "fullUrl": "f"})", {});
    }
    void albumAttachments() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, names);
        QCOMPARE(attachmentNames(AlbumBean::fromJson(fixture(json)).attachments), names);
    }

    // Follows the album's values into the attachment built from it. The expected columns use
    // <null> for texts the album does not have.
    void albumMaterialsAttachmentIsMadeFromTheAlbum_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("externalUrl");
        QTest::addColumn<QString>("fullUrl");
        // The JSON also has a baseUrlType of 4 and a resourceType of 2. Neither reaches the
        // attachment, for which the test expects 0 in both.
        QTest::newRow("every address")
            << QByteArray(R"({"id": "al-1", "description": "d", "url": "u", "externalUrl": "e", "fullUrl": "f", )"
                          R"("useExternalUrl": true, "baseUrlType": 4, "resourceType": 2})")
            << "d"
            << "u"
            << "e"
            << "f";
        QTest::newRow("fullUrl only") << QByteArray(R"({"id": "al-1", "fullUrl": "f"})") << "<null>"
                                      << "<null>"
                                      << "<null>"
                                      << "f";
    }
    void albumMaterialsAttachmentIsMadeFromTheAlbum() {
        QFETCH(QByteArray, json);
        QFETCH(QString, description);
        QFETCH(QString, url);
        QFETCH(QString, externalUrl);
        QFETCH(QString, fullUrl);
        const AlbumBean album = AlbumBean::fromJson(fixture(json));
        // Confirms that exactly one attachment was built before front() is used, which needs a
        // non-empty list.
        QCOMPARE(album.attachments.size(), 1);
        const AttachmentsBean &m = album.attachments.front();
        QCOMPARE(m.name, QString("专辑资料"));
        QCOMPARE(orNull(m.description), description);
        QCOMPARE(orNull(m.url), url);
        QCOMPARE(orNull(m.externalUrl), externalUrl);
        QCOMPARE(orNull(m.fullUrl), fullUrl);
        // The album's own id is not handed on, so code that looks up attachments by id has to
        // expect one without any.
        QVERIFY(!m.id);
        QCOMPARE(m.resourceType, 0);
        QCOMPARE(m.baseUrlType, 0);
    }

    void albumFieldsComeFromTheirKeys() {
        // The tags, entries and group are well formed but not compared here. Their part is to show
        // that a complete album is accepted.
        const AlbumBean a = AlbumBean::fromJson(fixture(
            R"({ )"
            R"("name": "枕边故事集", "description": "睡前收听", "logoFullUrl": "http://img/a.png", )"
            R"("podcast": {"id": "pod-2", "name": "海岛夜话"}, "playedCountStr": "3.4万", "episodeCount": 3, )"
            R"("attachments": [{"name": "书单", "resourceType": 3, "fullUrl": "http://cdn/res/list.txt"}], )"
            R"("id": "al-1", "podcastId": "pod-2", "totalLength": 960, "finished": true, "private": false, )"
            R"("albumTags": ["睡前", "故事"], )"
            R"("albumEpisodes": [{"albumId": "al-1", "episodeId": "ep-1", "sort": 1, "episode": {"id": "ep-1"}}], )"
            R"("albumGroup": {"id": "g-1", "isDefault": true}})"));
        QCOMPARE(a.name, QString("枕边故事集"));
        QCOMPARE(a.description, QString("睡前收听"));
        QCOMPARE(a.logoFullUrl, QString("http://img/a.png"));
        QVERIFY(a.podcast);
        QCOMPARE(a.podcast->id, QString("pod-2"));
        QCOMPARE(a.playedCountStr, QString("3.4万"));
        QCOMPARE(a.episodeCount, 3);
        QCOMPARE(attachmentNames(a.attachments), QStringList{"书单"});
        // Type 3 is none of audio, video or handout, which makes the attachment a document.
        QVERIFY(a.attachments.front().isDocument());
        QCOMPARE(a.id, QString("al-1"));
        // An album without addresses builds no attachment, so the empty object gives exactly the
        // default record.
        QCOMPARE(AlbumBean::fromJson(Json::object()), AlbumBean{});
    }

    void albumEntryAndGroupFieldsComeFromTheirKeys() {
        // The nested episode gives its type as text, so the entry shows whether nested episodes
        // are read as leniently as separate ones.
        const AlbumEpisodesBean entry = AlbumEpisodesBean::fromJson(
            fixture(R"({ )"
                    R"("albumId": "al-1", "episodeId": "ep-1", "podcastName": "晨光电台", "albumName": "清晨精选", )"
                    R"("id": "ae-1", "sort": 2, "episode": {"id": "ep-1", "episodeType": "2"}})"));
        QCOMPARE(entry.albumId, QString("al-1"));
        QCOMPARE(entry.episodeId, QString("ep-1"));
        QCOMPARE(entry.podcastName, QString("晨光电台"));
        QCOMPARE(entry.albumName, QString("清晨精选"));
        QCOMPARE(entry.id, QString("ae-1"));
        // Guards the dereference that follows.
        QVERIFY(entry.episode);
        QCOMPARE(toString(entry.episode->episodeType), toString(EpisodeTypeEnum::video));
        // Without the key there is no episode at all, rather than one with empty fields.
        QVERIFY(!AlbumEpisodesBean::fromJson(Json::object()).episode);

        // The id is what gets compared; the other keys have valid types and must simply be
        // accepted.
        const AlbumGroupBean group =
            AlbumGroupBean::fromJson(fixture(R"({"id": "g-1", "name": "默认", "likedCount": 3, "hidden": false})"));
        QCOMPARE(group.id, QString("g-1"));
    }

    void historyEntryFieldsComeFromTheirKeys() {
        // currentDuration is 95 and totalDuration 480, so a swap of the two would show.
        const PlayHistoryBean h = PlayHistoryBean::fromJson(
            fixture(R"({ )"
                    R"("episodeId": "ep-1", "albumId": "al-1", "lastPlayedTime": "2024-03-02T21:15:00Z", "id": "h-1", )"
                    R"("currentDuration": 95, "totalDuration": 480, "finished": true, "completedCount": 2, )"
                    R"("album": {"id": "al-1", "fullUrl": "f"}, "episode": {"id": "ep-1", "duration": 480}, )"
                    R"("ownerId": "u-1", "duration": 95, "platformType": 4})"));
        QCOMPARE(h.episodeId, QString("ep-1"));
        QCOMPARE(h.albumId, QString("al-1"));
        QCOMPARE(h.lastPlayedTime, QString("2024-03-02T21:15:00Z"));
        QCOMPARE(h.id, QString("h-1"));
        QCOMPARE(h.currentDuration, 95);
        QCOMPARE(h.totalDuration, 480);
        QVERIFY(h.finished);
        QCOMPARE(h.completedCount, 2);
        // Both nested records have to exist before their members are read below.
        QVERIFY(h.album && h.episode);
        // The nested album has a fullUrl and no attachments, so it builds its own attachment just
        // as a separate album does.
        QCOMPARE(attachmentNames(h.album->attachments), QStringList{"专辑资料"});
        QCOMPARE(h.episode->duration, 480);
    }

    // Presence depends on the key and not on the content: an empty object gives a record that
    // exists with empty fields, while a missing key gives none.
    void historyEntryWithoutNestedRecordsHasNone_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("hasAlbum");
        QTest::addColumn<bool>("hasEpisode");
        QTest::newRow("neither") << QByteArray(R"({"id": "h-1"})") << false << false;
        QTest::newRow("album only") << QByteArray(R"({"id": "h-1", "album": {}})") << true << false;
        QTest::newRow("episode only") << QByteArray(R"({"id": "h-1", "episode": {}})") << false << true;
    }
    void historyEntryWithoutNestedRecordsHasNone() {
        QFETCH(QByteArray, json);
        QFETCH(bool, hasAlbum);
        QFETCH(bool, hasEpisode);
        const PlayHistoryBean h = PlayHistoryBean::fromJson(fixture(json));
        QCOMPARE(h.album.has_value(), hasAlbum);
        QCOMPARE(h.episode.has_value(), hasEpisode);
        // The entry's own fields are read whether or not nested records are there.
        QCOMPARE(h.id, QString("h-1"));
    }

    void searchAndSubscriptionFieldsComeFromTheirKeys() {
        // searchCount is not compared, but it has to be an integer: the rejection table has it as
        // text.
        const SearchResultBean s =
            SearchResultBean::fromJson(fixture(R"({"keyword": "灯塔", "id": "s-1", "searchCount": 4})"));
        QCOMPARE(s.keyword, QString("灯塔"));
        QCOMPARE(s.id, QString("s-1"));

        // The podcast and the subscriber are both nested objects. A null podcast would count as
        // absent, while a text in place of the subscriber would reject the subscription.
        const SubPodcastBean sub = SubPodcastBean::fromJson(
            fixture(R"({ )"
                    R"("podcastId": "pod-1", "podcast": {"id": "pod-1", "name": "晨光电台"}, "unSubscribed": true, )"
                    R"("episodeRecentUpdatedCount": 3, "id": "sub-1", "subscribedTime": "2024-01-01T00:00:00Z", )"
                    R"("subscriber": {"id": "u-1"}})"));
        QCOMPARE(sub.podcastId, QString("pod-1"));
        // Guards the access to the podcast's name.
        QVERIFY(sub.podcast);
        QCOMPARE(sub.podcast->name, QString("晨光电台"));
        QVERIFY(sub.unSubscribed);
        QCOMPARE(sub.episodeRecentUpdatedCount, 3);
        QCOMPARE(sub.id, QString("sub-1"));
    }

    // --- the download row ----------------------------------------------------------------------------------------

    void downloadRowWritesTwentyKeysInTheirFixedOrder() {
        // Just two fields are set, so the rest shows how unset ones are written: their keys are
        // still there.
        LocalAudioBean row;
        row.episodeId = "ep-1";
        row.totalSize = 100;
        const Json json = row.toJson();
        QStringList keys;
        // items() runs in the order of insertion, which for an ordered JSON object is also the
        // order in which it is written.
        for (const auto &[key, value] : json.items())
            keys << QString::fromStdString(key);
        // Comparing whole lists also finds a key that is missing or one too many, not just a
        // changed order.
        QCOMPARE(keys, kLocalAudioKeyOrder);
        QVERIFY(json.at("episodeId") == "ep-1");
        QVERIFY(json.at("totalSize") == 100);
        QVERIFY(json.at("name").is_null()); // null texts stay null, not ""
        // An unset number is written as an integer and not as null, unlike an unset text.
        QVERIFY(json.at("progress").is_number_integer());
    }

    void downloadRowRoundTripsItsTwentyValues() {
        // Goes from JSON to the row, back to JSON and to a row again. A key that both reader and
        // writer had forgotten would pass the last comparison, so the written JSON is compared
        // with the stored one too.
        const Json stored = fixture(kFullDownloadRow);
        const LocalAudioBean row = LocalAudioBean::fromJson(stored);
        QCOMPARE(row.name, QString("灯塔守望者"));
        QCOMPARE(row.filePath, QString("/home/u/Documents/audio/ep-1.mp3"));
        QCOMPARE(row.downloadedSize, 4194304);
        QCOMPARE(row.totalSize, 7340032);
        QCOMPARE(row.progress, 57);
        QCOMPARE(row.isDownloaded, 1);
        const Json written = row.toJson();
        QVERIFY2(written == stored, written.dump().c_str());
        QCOMPARE(LocalAudioBean::fromJson(written), row);
    }

    // Status and speed are not stored with the row. Whatever they were before, a row read back
    // waits with a speed of 0 KB/s, even one that was completed.
    void downloadRowsReadBackAsWaiting_data() {
        QTest::addColumn<DownloadStatus>("before");
        QTest::addColumn<QString>("speed");
        QTest::newRow("was downloading") << DownloadStatus::downloading << "1.2 MB/s";
        QTest::newRow("was completed") << DownloadStatus::completed << "0 KB/s";
        QTest::newRow("was failed") << DownloadStatus::failed << "35 KB/s";
        QTest::newRow("was paused") << DownloadStatus::paused << "0 KB/s";
    }
    void downloadRowsReadBackAsWaiting() {
        QFETCH(DownloadStatus, before);
        QFETCH(QString, speed);
        LocalAudioBean row = LocalAudioBean::fromJson(fixture(kFullDownloadRow));
        // Set after reading, because the reader itself always yields a waiting row and the test
        // needs another state to start from.
        row.status = before;
        row.speed = speed;
        const Json stored = row.toJson();
        // The keys must be absent from the JSON itself. If they were written and then ignored on
        // reading, the comparisons below would still pass.
        QVERIFY(!stored.contains("status") && !stored.contains("speed"));
        const LocalAudioBean restored = LocalAudioBean::fromJson(stored);
        QCOMPARE(restored.status, DownloadStatus::waiting);
        QCOMPARE(restored.speed, QString("0 KB/s"));
        // Shows that the row was really read back and is not just a new one, which would also be
        // waiting at 0 KB/s.
        QCOMPARE(restored.episodeId, row.episodeId);
    }

    void newDownloadRowStartsWaitingWithZeroes() {
        const LocalAudioBean row;
        QCOMPARE(row.status, DownloadStatus::waiting);
        QCOMPARE(row.speed, QString("0 KB/s"));
        // One sum stands for five defaults; a single field that starts at another number shows up
        // as that number.
        QCOMPARE(row.duration + row.downloadedSize + row.totalSize + row.progress + row.isDownloaded, 0);
        // Reading an empty object and creating a row have to agree, so a changed default in the
        // struct must also hold for rows that lack the key.
        QCOMPARE(LocalAudioBean::fromJson(Json::object()), row);
    }
};

QY_TEST_MAIN(TestRecords)
#include "tst_records.moc"
