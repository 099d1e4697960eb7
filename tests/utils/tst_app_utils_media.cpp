/*
 * Checks how AppUtils turns episodes, play history and download rows into media items and back,
 * how it starts playback, and which addresses count as downloadable. Conversion tests build a bean
 * from JSON or by hand, convert it and read the item's extras, which carry the fields a media item
 * has no member for. Playback tests put a recording engine into the shared AppUtils instance,
 * watch the route signal of NavigateUtils and compare toasts, engine calls and pushes. The engine
 * and the signal spy have to be in place before the call under test.
 */
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "recording_player_service.h"
#include "test_env.h"

#include "bean/audio_bean.h"
#include "bean/local_audio_bean.h"
#include "bean/play_history_bean.h"
#include "constant/cdn_base_url_type.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/media_item.h"
#include "interfaces/preferences_store.h"
#include "navigate/navigate_utils.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/resumable_download.h"
#include "utils/app_utils.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include "json/json.h"

#include <optional>
#include <stdexcept>

using Json = qy::ordered_json;
using namespace std::chrono_literals;

// Lets the test tables carry AudioBean values and lists of them in variants. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(AudioBean)

namespace {

// JSON fixtures are raw literals of one line each and hold no "//": Qt 6.4's moc does not know raw literals,
// takes a "//" inside one for a comment and then loses the test class.
Json mediaFixture(const QByteArray &text) {
    return Json::parse(text.constData());
}

// One extras key as text, so that a table can tell an absent key from a null one and an integer from text.
QString describe(const QVariantMap &extras, const QString &key) {
    // Looks the key up with constFind because value() returns an invalid variant both for a
    // missing key and for a null one.
    const auto found = extras.constFind(key);
    if (found == extras.cend())
        return QStringLiteral("<absent>");
    // A null entry is an invalid variant. A variant holding a null QString is valid and falls
    // through to the text branch as "text:".
    if (!found->isValid())
        return QStringLiteral("<null>");
    if (found->typeId() == QMetaType::QString)
        return QStringLiteral("text:") + found->toString();
    // Only a 64-bit integer counts; a plain int would come out as "other:int" and make the
    // comparison fail.
    if (found->typeId() == QMetaType::LongLong)
        return QStringLiteral("int:") + QString::number(found->toLongLong());
    return QStringLiteral("other:") + QString::fromLatin1(found->typeName());
}

// An item without the key gives an empty string, which the history test uses to recognise the item
// of a missing episode.
QString episodeIdOf(const MediaItem &item) {
    return item.extras.value(QStringLiteral("playingEpisodeId")).toString();
}

// Adds one entry per item in the original order, so a comparison also checks the order and the
// number of items.
QStringList episodeIdsOf(const QList<MediaItem> &items) {
    QStringList ids;
    for (const MediaItem &item : items)
        ids << episodeIdOf(item);
    return ids;
}

// A small episode: id "ep-" + name, a media address of its own, and a size of 1000 bytes unless given.
AudioBean mediaEpisode(const std::optional<QString> &name, EpisodeTypeEnum type, qint64 size = 1000) {
    const QString key = name.value_or(QStringLiteral("unnamed"));
    // Designated initialisers must follow the order in which AudioBean declares its fields. A size
    // of 0 is what makes an audio episode unplayable for startNewPlayback.
    return AudioBean{.name = name,
                     .size = size,
                     .fullUrl = QStringLiteral("https://media.example/") + key + QStringLiteral(".mp3"),
                     .id = QStringLiteral("ep-") + key,
                     .episodeType = type};
}

// The engine the utilities hand items to, for the length of one test; none when engine is false.
struct EngineSlot {
    // Exists even when no engine is installed, so the tests can still read it and find its call
    // list empty.
    RecordingPlayerService recording;
    // Publishes the address of this object's own member, so a slot must not be copied or moved
    // while installed. The player service pointer is shared, so one test should hold one slot at a
    // time.
    explicit EngineSlot(bool engine) { AppUtils::instance().playerService = engine ? &recording : nullptr; }
    // The destructor body runs before the member is destroyed, so the shared pointer is cleared
    // while its target still exists.
    ~EngineSlot() { AppUtils::instance().playerService = nullptr; }
};

// Each entry of the spy is the argument list of one emitted signal, with the route as its first
// argument.
QStringList mediaPushedRoutes(const QSignalSpy &spy) {
    QStringList routes;
    for (const QList<QVariant> &arguments : spy)
        routes << arguments.at(0).toString();
    return routes;
}

// Describes a finished download: downloadedSize equals totalSize, progress is 100 and isDownloaded
// is 1. Tests compare with these values or reset them, so a change here reaches several of them.
LocalAudioBean downloadRow() {
    LocalAudioBean row;
    row.name = QStringLiteral("第十二集");
    row.logoFullUrl = QStringLiteral("https://img.example/podcast.png");
    row.description = QStringLiteral("show notes");
    row.logo = QStringLiteral("https://img.example/cover.png");
    row.episodeId = QStringLiteral("ep-12");
    row.publishDate = QStringLiteral("2024-03-05T09:07:00Z");
    row.podcastId = QStringLiteral("pod-3");
    row.albumId = QStringLiteral("al-7");
    row.albumName = QStringLiteral("合集");
    row.textWebUrl = QStringLiteral("https://text.example/12.html");
    row.videoUrl = QStringLiteral("https://video.example/12.mp4");
    // The online address; filePath on the next line is the local copy. The round trip relies on
    // the two being different.
    row.pathUrl = QStringLiteral("https://media.example/12.mp3");
    row.filePath = QStringLiteral("/home/listener/Documents/ep-12.mp3");
    row.podcastName = QStringLiteral("青屿夜话");
    row.playedCountStr = QStringLiteral("1.2万");
    row.duration = 1800;
    row.totalSize = 4096000;
    row.downloadedSize = 4096000;
    row.progress = 100;
    row.isDownloaded = 1;
    return row;
}

MediaItem itemWithExtras(const QString &id, const QVariantMap &extras) {
    MediaItem item;
    item.id = id;
    item.title = QStringLiteral("t");
    item.extras = extras;
    return item;
}

} // namespace

// The tables feed the slot of the same name without _data. Each test makes its own objects; what
// they share are the singletons behind AppUtils, NavigateUtils, UserData and the address resolver.
class TestAppUtilsMedia : public QObject {
    Q_OBJECT

private slots:
    void startingAListPlaysItsPlayableAudio_data() {
        QTest::addColumn<QList<AudioBean>>("list");
        // An index into the full list as tapped, whereas startIndex counts in the queue that
        // remains after filtering.
        QTest::addColumn<qsizetype>("tapped");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QStringList>("engineCalls");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<qsizetype>("startIndex");
        QTest::addColumn<QStringList>("pushes");

        const QStringList toAudioPage{QStringLiteral("/play/audio")};
        // One of each case: A is a video, B an audio of size 0, C and D are playable. Filtering
        // leaves C and D, and B alone earns a toast.
        const QList<AudioBean> mixed{mediaEpisode(QStringLiteral("A"), EpisodeTypeEnum::video),
                                     mediaEpisode(QStringLiteral("B"), EpisodeTypeEnum::audio, 0),
                                     mediaEpisode(QStringLiteral("C"), EpisodeTypeEnum::audio),
                                     mediaEpisode(QStringLiteral("D"), EpisodeTypeEnum::audio)};
        const QStringList cAndD{QStringLiteral("ep-C"), QStringLiteral("ep-D")};
        const QStringList toastForB{QStringLiteral("B当前资源不可播放")};
        const QStringList queueCall{QStringLiteral("playNewQueue")};

        // D has index 3 in the list but index 1 in the queue of C and D, so the start position
        // must be worked out again after filtering.
        QTest::newRow("tapped D starts at D")
            << mixed << qsizetype(3) << true << toastForB << queueCall << cAndD << qsizetype(1) << toAudioPage;
        // The tapped episode is not in the queue, so playback starts at its first item. The video
        // is left out without a toast.
        QTest::newRow("tapped video starts at first")
            << mixed << qsizetype(0) << true << toastForB << queueCall << cAndD << qsizetype(0) << toAudioPage;
        QTest::newRow("tapped unplayable starts at first")
            << mixed << qsizetype(1) << true << toastForB << queueCall << cAndD << qsizetype(0) << toAudioPage;
        // An index outside the list is accepted and treated like an episode that was filtered out.
        QTest::newRow("index past the end starts at first")
            << mixed << qsizetype(9) << true << toastForB << queueCall << cAndD << qsizetype(0) << toAudioPage;
        // An unknown type is kept and an article is dropped. C moves from index 2 to index 1
        // because one entry before it is gone.
        QTest::newRow("untyped episodes play as audio")
            << QList<AudioBean>{mediaEpisode(QStringLiteral("A"), EpisodeTypeEnum::article),
                                mediaEpisode(QStringLiteral("U"), EpisodeTypeEnum::unknown),
                                mediaEpisode(QStringLiteral("C"), EpisodeTypeEnum::audio)}
            << qsizetype(2) << true << QStringList() << queueCall
            << QStringList{QStringLiteral("ep-U"), QStringLiteral("ep-C")} << qsizetype(1) << toAudioPage;
        // With nothing to play there is a single toast, and neither the engine nor the player page
        // is touched.
        QTest::newRow("no audio at all") << QList<AudioBean>{mediaEpisode(QStringLiteral("A"), EpisodeTypeEnum::video)}
                                         << qsizetype(0) << true << QStringList{QStringLiteral("没有可播放的音频节目")}
                                         << QStringList() << QStringList() << qsizetype(0) << QStringList();
        // A missing name appears as the word null in the toast. The general message about having
        // no audio is not added to it.
        QTest::newRow("only an unnamed unplayable audio")
            << QList<AudioBean>{mediaEpisode(std::nullopt, EpisodeTypeEnum::audio, 0)} << qsizetype(0) << true
            << QStringList{QStringLiteral("null当前资源不可播放")} << QStringList() << QStringList() << qsizetype(0)
            << QStringList();
        // The route is pushed even without an engine, so opening the page must not depend on the
        // service being set.
        QTest::newRow("no engine yet still opens the player")
            << QList<AudioBean>{mediaEpisode(QStringLiteral("C"), EpisodeTypeEnum::audio)} << qsizetype(0) << false
            << QStringList() << QStringList() << QStringList() << qsizetype(0) << toAudioPage;
    }
    void startingAListPlaysItsPlayableAudio() {
        QFETCH(QList<AudioBean>, list);
        QFETCH(qsizetype, tapped);
        QFETCH(bool, engine);
        QFETCH(QStringList, toasts);
        QFETCH(QStringList, engineCalls);
        QFETCH(QStringList, queue);
        QFETCH(qsizetype, startIndex);
        QFETCH(QStringList, pushes);
        TestEnv env;
        EngineSlot slot(engine);
        // The spy has to exist before the call, as it records only signals emitted during its
        // lifetime.
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);

        AppUtils::instance().startNewPlayback(list, tapped);

        QCOMPARE(env.toasts().texts, toasts);
        QCOMPARE(slot.recording.calls, engineCalls);
        // Rows without a queue have no recorded entry, and constFirst on an empty list is invalid.
        // For the others the comparison above has already shown that playNewQueue was called once.
        if (!queue.isEmpty()) {
            QCOMPARE(episodeIdsOf(slot.recording.queues.constFirst().items), queue);
            QCOMPARE(slot.recording.queues.constFirst().startIndex, startIndex);
            // A list started from scratch passes no position to resume from.
            QVERIFY(!slot.recording.queues.constFirst().initialPosition);
        }
        QCOMPARE(mediaPushedRoutes(pushed), pushes);
    }

    void playingOneEpisodeSkipsTheListChecks_data() {
        QTest::addColumn<AudioBean>("audio");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QStringList>("played");

        QTest::newRow("audio") << mediaEpisode(QStringLiteral("C"), EpisodeTypeEnum::audio) << true
                               << QStringList{QStringLiteral("ep-C")};
        // A video, and one of size 0, would be filtered out of a list; played singly it reaches
        // the engine.
        QTest::newRow("video of size 0") << mediaEpisode(QStringLiteral("V"), EpisodeTypeEnum::video, 0) << true
                                         << QStringList{QStringLiteral("ep-V")};
        QTest::newRow("no engine yet") << mediaEpisode(QStringLiteral("C"), EpisodeTypeEnum::audio) << false
                                       << QStringList();
    }
    void playingOneEpisodeSkipsTheListChecks() {
        QFETCH(AudioBean, audio);
        QFETCH(bool, engine);
        QFETCH(QStringList, played);
        TestEnv env;
        EngineSlot slot(engine);
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);

        AppUtils::instance().jumpAndPlayAudio(audio);

        // The single episode goes through playMediaItem and not through a queue of one.
        QCOMPARE(slot.recording.calls, engine ? QStringList{QStringLiteral("playMediaItem")} : QStringList());
        QCOMPARE(episodeIdsOf(slot.recording.playedItems), played);
        // The page opens in every row, including the one without an engine.
        QCOMPARE(mediaPushedRoutes(pushed), QStringList{QStringLiteral("/play/audio")});
        QVERIFY(env.toasts().texts.isEmpty());
    }

    void episodeExtras_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QString video = QStringLiteral("playingVideoUrl");
        // Besides its own address the episode has a video attachment, and the attachment's address
        // is the one used.
        QTest::newRow("video attachment wins over the episode's address")
            << QByteArray(R"({"episodeType": 2, "fullUrl": "full.mp4", "attachments": [)"
                          R"({"resourceType": 2, "fullUrl": "att.mp4"}]})")
            << video << "text:att.mp4";
        // The last attachment with an address wins; the third has none and leaves v2 in place. The
        // episode is an audio one, so attachments count whatever its type.
        QTest::newRow("later video attachment replaces an earlier one")
            << QByteArray(R"({"episodeType": 1, "attachments": [{"resourceType": 2, "fullUrl": "v1"}, )"
                          R"({"resourceType": 2, "fullUrl": "v2"}, {"resourceType": 2}]})")
            << video << "text:v2";
        // An attachment without an address must not block the fallback to the episode's own
        // addresses.
        QTest::newRow("video attachment without address does not count")
            << QByteArray(R"({"episodeType": 2, "fullUrl": "F", "attachments": [{"resourceType": 2}]})") << video
            << "text:F";
        QTest::newRow("video episode falls back to fullUrl")
            << QByteArray(R"({"episodeType": 2, "fullUrl": "F", "externalUrl": "E", "url": "U"})") << video << "text:F";
        // An empty fullUrl counts as missing, so the search goes on to the next address.
        QTest::newRow("then to externalUrl")
            << QByteArray(R"({"episodeType": 2, "fullUrl": "", "externalUrl": "E", "url": "U"})") << video << "text:E";
        QTest::newRow("then to url") << QByteArray(R"({"episodeType": 2, "url": "U"})") << video << "text:U";
        // When all addresses are empty or missing the key is left out altogether, instead of being
        // set to an empty text.
        QTest::newRow("video episode without any address")
            << QByteArray(R"({"episodeType": 2, "fullUrl": "", "url": ""})") << video << "<absent>";
        // The episode's own address is used as a video address for video episodes alone; otherwise
        // an audio file would be offered as video.
        QTest::newRow("audio episode has no video address")
            << QByteArray(R"({"episodeType": 1, "fullUrl": "F"})") << video << "<absent>";
        QTest::newRow("handout attachment gives the text address")
            << QByteArray(R"({"attachments": [{"resourceType": 5, "fullUrl": "handout.html"}]})") << "playingTextUrl"
            << "text:handout.html";
        QTest::newRow("empty url gives no cdn url") << QByteArray(R"({"url": "", "baseUrlType": 1})") << "playingCdnUrl"
                                                    << "<absent>";
        // The type is dropped along with the address, even though baseUrlType is given, because
        // the two keys go together.
        QTest::newRow("empty url gives no cdn type")
            << QByteArray(R"({"url": "", "baseUrlType": 1})") << "playingCdnBaseUrlType"
            << "<absent>";
        QTest::newRow("cdn url") << QByteArray(R"({"url": "a/b.mp3", "baseUrlType": 1})") << "playingCdnUrl"
                                 << "text:a/b.mp3";
        QTest::newRow("cdn type is an integer")
            << QByteArray(R"({"url": "a/b.mp3", "baseUrlType": 1})") << "playingCdnBaseUrlType"
            << "int:1";
        // It must be a true integer: mediaItemToLocalBean throws for a text or a real number under
        // this key.
        QTest::newRow("file size is an integer") << QByteArray(R"({"size": 4096})") << "playingFileSize"
                                                 << "int:4096";
        QTest::newRow("position is an integer") << QByteArray(R"({"currentDuration": 42})") << "playingPlayedDuration"
                                                << "int:42";
        QTest::newRow("podcast logo is the author icon")
            << QByteArray(R"({"logoFullUrl": "ep.png", "podcast": {"logoFullUrl": "pod.png"}})") << "playingAuthorIcon"
            << "text:pod.png";
        QTest::newRow("no podcast: the episode's logo is the author icon")
            << QByteArray(R"({"logoFullUrl": "ep.png"})") << "playingAuthorIcon"
            << "text:ep.png";
        // The fallback looks at the podcast's logo and not merely at whether a podcast exists.
        QTest::newRow("podcast without logo: the episode's logo")
            << QByteArray(R"({"logoFullUrl": "ep.png", "podcast": {"name": "P"}})") << "playingAuthorIcon"
            << "text:ep.png";
        QTest::newRow("album icon is the episode's logo")
            << QByteArray(R"({"logoFullUrl": "ep.png"})") << "playingAlbumIcon"
            << "text:ep.png";
        // This key is kept with a null value, while a missing album id in the next row becomes an
        // empty text. Readers of the extras have to handle both forms.
        QTest::newRow("album icon without logo is present and null") << QByteArray("{}") << "playingAlbumIcon"
                                                                     << "<null>";
        QTest::newRow("missing album id reads empty") << QByteArray("{}") << "playingAlbumId"
                                                      << "text:";
        QTest::newRow("missing play count reads empty") << QByteArray("{}") << "playingPlayCountStr"
                                                        << "text:";
        // The online address key belongs to downloads, whose item id is a local path; for a
        // streamed episode it stays out.
        QTest::newRow("no online url from an episode") << QByteArray(R"({"fullUrl": "F"})") << "playingOnlineUrl"
                                                       << "<absent>";
    }
    void episodeExtras() {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        TestEnv env;
        const MediaItem item = AppUtils::convertAudioBeanToMediaItemBean(AudioBean::fromJson(mediaFixture(json)));
        QCOMPARE(describe(item.extras, key), expected);
    }

    // A duration no episode can have (a hostile or broken server, a damaged row) reads as an absent one.
    void durationsBeyondAnyEpisodeReadAsAbsent_data() {
        QTest::addColumn<QByteArray>("duration"); // as the server writes it
        QTest::addColumn<qint64>("seconds");
        // Multiplying this by 1000 for milliseconds would overflow 64 bits, so the value has to be
        // discarded before the conversion.
        QTest::newRow("largest 64-bit value") << QByteArray("9223372036854775807") << qint64(0);
        QTest::newRow("smallest 64-bit value") << QByteArray("-9223372036854775808") << qint64(0);
        // The limit is inclusive: 10000000 seconds is kept, in a row below, and one second more is
        // discarded.
        QTest::newRow("just past the limit") << QByteArray("10000001") << qint64(0);
        QTest::newRow("negative") << QByteArray("-1") << qint64(0);
        QTest::newRow("the limit") << QByteArray("10000000") << qint64(10000000);
        QTest::newRow("an hour") << QByteArray("3600") << qint64(3600);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
    }
    void durationsBeyondAnyEpisodeReadAsAbsent() {
        QFETCH(QByteArray, duration);
        QFETCH(qint64, seconds);
        TestEnv env;
        const AudioBean episode = AudioBean::fromJson(fixture(R"({"id": "e1", "duration": )" + duration + "}"));
        const MediaItem item = AppUtils::convertAudioBeanToMediaItemBean(episode);
        // An absent duration arrives as a present 0 ms, not as a null optional. The limit itself
        // is 10000000000 ms, which needs 64 bits.
        QCOMPARE(item.duration, std::optional<std::chrono::milliseconds>(std::chrono::seconds(seconds)));
        LocalAudioBean row = downloadRow();
        row.duration = episode.duration;
        QCOMPARE(AppUtils::localAudioBeanToMediaItem(row).duration,
                 std::optional<std::chrono::milliseconds>(std::chrono::seconds(seconds)));
    }

    void episodeWithoutPodcastShowsItsOwnLogo() {
        TestEnv env;
        const MediaItem item = AppUtils::convertAudioBeanToMediaItemBean(
            AudioBean{.name = QStringLiteral("N"),
                      .duration = 90,
                      .logoFullUrl = QStringLiteral("https://img.example/n.png"),
                      .fullUrl = QStringLiteral("https://m.example/n.mp3")});
        // The item's id is the address to play; the episode id travels in the extras.
        QCOMPARE(item.id, QStringLiteral("https://m.example/n.mp3"));
        QCOMPARE(item.title, QStringLiteral("N"));
        // Without a podcast the album is present but empty, so a null optional would fail here.
        QCOMPARE(item.album, std::optional<QString>(QString()));
        QCOMPARE(item.artist, QString());
        // The bean counts in seconds and the item in milliseconds, so 90 has to come out as 90000
        // ms.
        QCOMPARE(item.duration, std::optional<std::chrono::milliseconds>(90s));
        QCOMPARE(item.artUri, std::optional<QUrl>(QUrl(QStringLiteral("https://img.example/n.png"))));
        QVERIFY(item.playable);
        QCOMPARE(describe(item.extras, QStringLiteral("playingAuthorIcon")),
                 QStringLiteral("text:https://img.example/n.png"));
    }

    void absentEpisodeGivesAnEmptyItem() {
        TestEnv env;
        const MediaItem item = AppUtils::convertAudioBeanToMediaItemBean(std::nullopt);
        QCOMPARE(item.id, QString());
        QCOMPARE(item.title, QString());
        QCOMPARE(item.album, std::optional<QString>(QString()));
        QCOMPARE(item.artist, QString());
        QCOMPARE(item.duration, std::optional<std::chrono::milliseconds>(0ms));
        // The cover is a present but empty address, not a null optional.
        QCOMPARE(item.artUri, std::optional<QUrl>(QUrl()));
        const QVariantMap &extras = item.extras;
        QCOMPARE(describe(extras, QStringLiteral("playingFileSize")), QStringLiteral("int:0"));
        QCOMPARE(describe(extras, QStringLiteral("playingPlayedDuration")), QStringLiteral("int:0"));
        QCOMPARE(describe(extras, QStringLiteral("playingAlbumIcon")), QStringLiteral("<null>"));
        // These keys are there even without an episode, so a reader gets an empty text from them
        // and needn't test for their presence.
        for (const char *key : {"playingEpisodeId", "playingPodcastId", "playingAlbumId", "playingDescription",
                                "playingAuthorIcon", "playingPushTime", "playingPlayCountStr"})
            QCOMPARE(describe(extras, QString::fromLatin1(key)), QStringLiteral("text:"));
        // These four are left out instead, so their mere presence tells a reader that there is an
        // address to use.
        for (const char *key : {"playingCdnUrl", "playingCdnBaseUrlType", "playingVideoUrl", "playingTextUrl"})
            QCOMPARE(describe(extras, QString::fromLatin1(key)), QStringLiteral("<absent>"));
    }

    // The cover of an episode moves onto the image host that last worked; a download's cover is used as stored.
    void episodeArtFollowsTheWorkingImageHost() {
        TestEnv env;
        // The store has to be open before UserData::store() is used on the following lines.
        awaitTask(UserData::getInstance());
        const QString working = QStringLiteral("https://img-b.example");
        // Stores the last working host under the prefix plus the name of the address type, the key
        // from which the resolver reads it.
        QVERIFY(awaitTask(UserData::store()->setString(
            PrefKeys::cdnBaseUrlLastSuccessPrefix + CdnBaseUrlType(CdnBaseUrlType::oldImage).enumName(), working)));
        // Must follow the write above: the resolver loads the stored host here, and a host stored
        // later would not be seen by the conversions below.
        awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
        // The address starts with the default host of the same type, which the resolver can swap
        // for the working one.
        const QString logo = CdnBaseUrlType(CdnBaseUrlType::oldImage).defaultBase() + QStringLiteral("/p.png");

        AudioBean audio;
        audio.logoFullUrl = logo;
        // Only the host part is exchanged; the path /p.png stays.
        QCOMPARE(AppUtils::convertAudioBeanToMediaItemBean(audio).artUri,
                 std::optional<QUrl>(QUrl(working + QStringLiteral("/p.png"))));
        // The author icon in the extras keeps the original address, so the exchange applies to the
        // cover alone.
        QCOMPARE(AppUtils::convertAudioBeanToMediaItemBean(audio).extras.value(QStringLiteral("playingAuthorIcon")),
                 QVariant(logo));

        LocalAudioBean row;
        row.logo = logo;
        QCOMPARE(AppUtils::localAudioBeanToMediaItem(row).artUri, std::optional<QUrl>(QUrl(logo)));
    }

    void historyEntriesUpdateTheirEpisodes_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("albumId");
        QTest::addColumn<bool>("fixed");

        QTest::newRow("missing album id taken from the entry")
            << QByteArray(R"({"currentDuration": 77, "albumId": "al-1", "episode": {"name": "E", "id": "e1"}})")
            << "al-1" << true;
        // An empty album id on the episode is treated like a missing one and is filled from the
        // entry.
        QTest::newRow("empty album id taken from the entry")
            << QByteArray(R"({"currentDuration": 77, "albumId": "al-1", "episode": {"name": "E", "albumId": ""}})")
            << "al-1" << true;
        QTest::newRow("the episode's album id stays")
            << QByteArray(R"({"currentDuration": 77, "albumId": "al-1", "episode": {"name": "E", "albumId": "own"}})")
            << "own" << false;
        // The entry's own album id is empty, so there is nothing to copy: the episode's id stays
        // null and no fix is logged.
        QTest::newRow("entry without album id")
            << QByteArray(R"({"currentDuration": 77, "albumId": "", "episode": {"name": "E"}})") << "<null>" << false;
    }
    void historyEntriesUpdateTheirEpisodes() {
        QFETCH(QByteArray, json);
        QFETCH(QString, albumId);
        QFETCH(bool, fixed);
        TestEnv env;
        // Not const, because the conversion writes the position and the album id back into the
        // episodes of this list.
        QList<PlayHistoryBean> entries{PlayHistoryBean::fromJson(mediaFixture(json))};

        const QList<MediaItem> items = AppUtils::historyBeanToListMediaItem(entries);

        QCOMPARE(items.size(), 1);
        // The position comes from the history entry, as the episodes in the fixtures carry none.
        QCOMPARE(entries.at(0).episode->currentDuration, qint64(77));
        QCOMPARE(entries.at(0).episode->albumId.value_or(QStringLiteral("<null>")), albumId);
        QCOMPARE(describe(items.at(0).extras, QStringLiteral("playingPlayedDuration")), QStringLiteral("int:77"));
        // A null album id stays null on the bean but reads as an empty text in the extras.
        QCOMPARE(describe(items.at(0).extras, QStringLiteral("playingAlbumId")),
                 QStringLiteral("text:") + (albumId == QStringLiteral("<null>") ? QString() : albumId));
        // Names the episode, so each fixture calls it E. The line is compared whole and must match
        // the logged text to the character.
        const QString fixLine = QStringLiteral("🔧 historyBeanToListMediaItem: Fixing missing albumId in episode for E");
        QCOMPARE(env.logLines().contains(fixLine), fixed);
    }

    void historyEntryWithoutEpisodeGivesAnEmptyItem() {
        TestEnv env;
        // The first entry has no episode at all; the second has one of size 0, which a list
        // started by startNewPlayback would drop with a toast.
        QList<PlayHistoryBean> entries{
            PlayHistoryBean::fromJson(mediaFixture(R"({"currentDuration": 77, "albumId": "al-1", "episodeId": "e1"})")),
            PlayHistoryBean::fromJson(mediaFixture(R"({"episode": {"id": "e2", "size": 0}})"))};
        const QList<MediaItem> items = AppUtils::historyBeanToListMediaItem(entries);
        // The entry without an episode still yields an item, so the positions in the result match
        // those in the history.
        QCOMPARE(episodeIdsOf(items), (QStringList{QString(), QStringLiteral("e2")}));
        QCOMPARE(items.at(0).title, QString());
        QCOMPARE(items.at(0).duration, std::optional<std::chrono::milliseconds>(0ms));
        // The conversion must not create an episode in the entry merely to store the position in
        // it.
        QVERIFY(!entries.at(0).episode);
        QVERIFY(env.toasts().texts.isEmpty());
    }

    void downloadRowBecomesAnEpisode_data() {
        QTest::addColumn<std::optional<QString>>("videoUrl");
        // The type is carried as a plain int, and both the table and the comparison cast the enum.
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("attachmentUrls");

        QTest::newRow("with a video") << std::optional<QString>(QStringLiteral("https://video.example/12.mp4"))
                                      << int(EpisodeTypeEnum::video)
                                      << QStringList{QStringLiteral("https://video.example/12.mp4")};
        // An empty video address counts as none: the row becomes an audio episode without
        // attachments.
        QTest::newRow("with an empty video address")
            << std::optional<QString>(QString()) << int(EpisodeTypeEnum::audio) << QStringList();
        QTest::newRow("without a video") << std::optional<QString>() << int(EpisodeTypeEnum::audio) << QStringList();
    }
    void downloadRowBecomesAnEpisode() {
        QFETCH(std::optional<QString>, videoUrl);
        QFETCH(int, type);
        QFETCH(QStringList, attachmentUrls);
        TestEnv env;
        LocalAudioBean row = downloadRow();
        row.videoUrl = videoUrl;

        const AudioBean audio = AppUtils::localAudioBeanToAudioBean(row);

        QCOMPARE(int(audio.episodeType), type);
        QStringList urls;
        // For the audio rows this loop doesn't run; the comparison of urls after it is what
        // catches a missing or extra attachment.
        for (const AttachmentsBean &attachment : audio.attachments) {
            QCOMPARE(attachment.resourceType, qint64(2));
            QCOMPARE(attachment.baseUrlType, qint64(0));
            QCOMPARE(attachment.url, attachment.fullUrl);
            urls << attachment.fullUrl.value_or(QStringLiteral("<null>"));
        }
        QCOMPARE(urls, attachmentUrls);
        QCOMPARE(audio.id, row.episodeId);
        // The row's online address fills both url and fullUrl, while its text page address ends up
        // in externalUrl.
        QCOMPARE(audio.url, row.pathUrl);
        QCOMPARE(audio.fullUrl, row.pathUrl);
        QCOMPARE(audio.externalUrl, row.textWebUrl);
        QCOMPARE(audio.size, row.totalSize);
        QCOMPARE(audio.duration, row.duration);
        QCOMPARE(audio.albumName, row.albumName);
        // A download row carries no listening position, so the episode starts from the beginning.
        QCOMPARE(audio.currentDuration, qint64(0));
        QCOMPARE(audio.baseUrlType, qint64(0));
        QVERIFY(!audio.podcast);
    }

    void downloadedItemPointsItsRowBackOnline_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariant>("onlineUrl"); // an invalid variant leaves the key out
        QTest::addColumn<QString>("pathUrl");

        const QString local = QStringLiteral("/home/listener/Documents/ep-12.mp3");
        const QString online = QStringLiteral("https://media.example/12.mp3");
        QTest::newRow("local path takes the online url") << local << QVariant(online) << online;
        // An id that is already an http address is kept, even when a different online address is
        // given.
        QTest::newRow("http identifier wins") << QStringLiteral("http://cdn.example/12.mp3") << QVariant(online)
                                              << QStringLiteral("http://cdn.example/12.mp3");
        // With no online address, missing or empty, the local path itself is the last resort.
        QTest::newRow("local path without online url") << local << QVariant() << local;
        QTest::newRow("local path with empty online url") << local << QVariant(QString()) << local;
    }
    void downloadedItemPointsItsRowBackOnline() {
        QFETCH(QString, id);
        QFETCH(QVariant, onlineUrl);
        QFETCH(QString, pathUrl);
        TestEnv env;
        // The size is needed although this test doesn't look at it: without an integer there the
        // conversion throws.
        QVariantMap extras{{QStringLiteral("playingFileSize"), QVariant::fromValue(qint64(5))}};
        if (onlineUrl.isValid())
            extras.insert(QStringLiteral("playingOnlineUrl"), onlineUrl);
        QCOMPARE(AppUtils::mediaItemToLocalBean(itemWithExtras(id, extras)).pathUrl, std::optional<QString>(pathUrl));
    }

    void downloadRowSurvivesTheTripThroughAnItem() {
        TestEnv env;
        const LocalAudioBean row = downloadRow();
        const MediaItem item = AppUtils::localAudioBeanToMediaItem(row);
        // A download plays from its local file, so the item's id is the path; the online address
        // has to travel separately for the way back.
        QCOMPARE(item.id, *row.filePath);
        QCOMPARE(describe(item.extras, QStringLiteral("playingFileSize")), QStringLiteral("int:4096000"));

        // The expected row is the original minus its download state, since the way back describes
        // a download still to be made.
        LocalAudioBean expected = row;
        expected.filePath.reset(); // a new row has no file yet
        expected.downloadedSize = 0;
        expected.progress = 0;
        expected.isDownloaded = 0;
        // Comparing the JSON texts covers all the fields that toJson writes, without listing them
        // one by one.
        QCOMPARE(AppUtils::mediaItemToLocalBean(item).toJson().dump(), expected.toJson().dump());

        // Null texts stay null on the way through.
        LocalAudioBean sparse;
        // With only a file path set, the other texts start out null and show what the round trip
        // does to them.
        sparse.filePath = QStringLiteral("/tmp/x.mp3");
        LocalAudioBean back = AppUtils::mediaItemToLocalBean(AppUtils::localAudioBeanToMediaItem(sparse));
        QCOMPARE(back.playedCountStr, std::optional<QString>());
        QCOMPARE(back.albumId, std::optional<QString>());
        QCOMPARE(back.albumName, std::optional<QString>());
        QCOMPARE(back.videoUrl, std::optional<QString>());
        // The episode id is the exception among these: it comes back as an empty text, because the
        // item has no null form for it.
        QCOMPARE(back.episodeId, std::optional<QString>(QString()));
        QCOMPARE(back.status, DownloadStatus::waiting);
        QCOMPARE(back.speed, QStringLiteral("0 KB/s"));
    }

    void itemWithoutIntegerFileSizeIsRejected_data() {
        // Absent and null rows both hold an invalid variant, so the present column decides whether
        // the key is inserted at all.
        QTest::addColumn<QVariant>("fileSize"); // an invalid variant leaves the key out
        QTest::addColumn<bool>("present");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("null") << QVariant() << true;
        // The text looks like a number but is not converted; the stored type is what counts.
        QTest::newRow("text") << QVariant(QStringLiteral("4096")) << true;
        QTest::newRow("real") << QVariant(4096.0) << true;
    }
    void itemWithoutIntegerFileSizeIsRejected() {
        QFETCH(QVariant, fileSize);
        QFETCH(bool, present);
        TestEnv env;
        QVariantMap extras{{QStringLiteral("playingEpisodeId"), QStringLiteral("e1")}};
        if (present)
            extras.insert(QStringLiteral("playingFileSize"), fileSize);
        // Only std::invalid_argument is caught, so an error of another type leaves the test and
        // fails it.
        try {
            AppUtils::mediaItemToLocalBean(itemWithExtras(QStringLiteral("https://m.example/a.mp3"), extras));
            QFAIL("no error");
        } catch (const std::invalid_argument &error) {
            // The message has to name the offending key, so that a log line is enough to find it.
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("playingFileSize")), error.what());
        }
    }

    void downloadableUrls_data() {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<bool>("downloadable");
        QTest::newRow("https with a host")
            << std::optional<QString>(QStringLiteral("https://media.example/a.mp3")) << true;
        // The scheme is compared without regard to case, as is usual for addresses.
        QTest::newRow("upper-case scheme")
            << std::optional<QString>(QStringLiteral("HTTP://media.example/a.mp3")) << true;
        QTest::newRow("ftp") << std::optional<QString>(QStringLiteral("ftp://media.example/a.mp3")) << false;
        // The scheme alone isn't enough; there must also be a host to download from.
        QTest::newRow("http without host") << std::optional<QString>(QStringLiteral("http://")) << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("null") << std::optional<QString>() << false;
        QTest::newRow("plain path") << std::optional<QString>(QStringLiteral("/home/listener/a.mp3")) << false;
    }
    void downloadableUrls() {
        QFETCH(std::optional<QString>, url);
        QFETCH(bool, downloadable);
        QCOMPARE(isDownloadableUrl(url), downloadable);
    }
};

// As the class with Q_OBJECT is defined in this source file, its moc output is included right
// after the main macro.
QY_TEST_MAIN(TestAppUtilsMedia)
#include "tst_app_utils_media.moc"
