/*
 * Checks episode rows at three levels: the values worked out from a row's data, the pieces its
 * layout places, and the behaviour of live widgets and of the scrolling list that builds them.
 * Small helpers make the data, the fixture's show() turns it into a widget, and the tests then
 * read its layout, label, buttons or accessible node. The fixture answers requests from a fake
 * server and records shares instead of opening a real sheet. The finished-episode and share
 * services are shared by the whole process, so the fixture resets them before and after each use.
 * Lookups and shares finish later through the event loop, and checks on them have to wait.
 */
#include "api_backend_fixture.h"
#include "fake_plugins.h"
#include "recording_share_plugins.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "service/finished_episodes_service.h"
#include "service/share_service.h"
#include "utils/deep_link_utils.h"
#include "utils/log_utils.h"
#include "utils/media_seconds.h"
#include "widget/episode_item_widget.h"
#include "widget/episode_list_view.h"
#include "widget/finished_badge_widget.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <limits>
#include <memory>
#include <set>

using Kind = EpisodeItemPiece::Kind;
using namespace std::chrono_literals;

namespace {
// Each path is used both to register the fake route and to pick its requests out of the server's
// log, so the two cannot drift apart.
const std::string kCompletedPath = "/api/podcast-management/play-history/flutter/completed-episodes";
const std::string kShareLinkRoute = "/api/podcast-management/flutter-share-link";
const std::string kPlayRecordRoute = "/api/podcast-management/play-record";

// The expected texts in the tests come from these defaults: 330 seconds is shown as 05:30, and the
// title is the prefix followed by the id. No date and no size are set, so the detail row holds
// just the duration and the play count unless a test adds more.
AudioBean episode(const QString &id, EpisodeTypeEnum type = EpisodeTypeEnum::audio) {
    AudioBean e;
    e.id = id;
    e.name = QStringLiteral("节目") + id;
    e.episodeType = type;
    e.duration = 330;
    e.playedCountStr = QStringLiteral("1.2万");
    PodcastBean podcast;
    podcast.name = QStringLiteral("晨光电台");
    e.podcast = podcast;
    return e;
}

EpisodeItemData row(std::optional<AudioBean> e, EpisodeItemStyle style = EpisodeItemStyle::list) {
    EpisodeItemData data;
    data.episode = std::move(e);
    data.style = style;
    return data;
}

// Every lookup answers the ids the test calls finished; shares get a public link and a stored record.
struct EpisodeItemWidgetFixture : ApiBackendFixture {
    // The plugin registry owns the sheet. This pointer is for reading the recorded requests and is
    // valid as long as the registry keeps the plugin.
    RecordingShareSheet *sheet = nullptr;
    // The route handler holds its own reference to the set, because the server comes from the base
    // class and outlives this member. A test adds ids here before showing a row, and the handler
    // sees them because both share one set.
    std::shared_ptr<std::set<std::string>> finished = std::make_shared<std::set<std::string>>();
    // Rows made by show() are children of this window and go with it, before the base class takes
    // down the server.
    QWidget window;

    EpisodeItemWidgetFixture() {
        FinishedEpisodesService::resetForTests();
        ShareService::resetForTests();
        auto recording = std::make_unique<RecordingShareSheet>();
        // The pointer is read before the move; afterwards the unique_ptr is empty.
        sheet = recording.get();
        env.registry().registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(recording));
        env.registry().registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        // Each write is awaited, so the id and the base address for shares are stored before a
        // test can start a share.
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("d1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::shareBaseUrl, QStringLiteral("https://app.example")));
        // The answer is the part of the asked ids that is in the set, in the order asked. With e1
        // in the set, a request for e1 and e2 is answered with a list holding e1 alone.
        server.route("POST", kCompletedPath, [ids = finished](const FakeRequest &request) {
            qy::ordered_json answer = qy::ordered_json::array();
            const qy::ordered_json asked = qy::parseJson(request.body);
            for (const auto &id : asked["episodeIds"])
                if (ids->count(id.get<std::string>()))
                    answer.push_back(id);
            return FakeResponse{200, answer.dump(), "application/json", {}};
        });
        server.route("POST", kShareLinkRoute, [](const FakeRequest &) {
            return FakeResponse{200, R"({"link":"https://s.example/abc"})", "application/json", {}};
        });
        server.route("POST", kPlayRecordRoute, [](const FakeRequest &) { return FakeResponse{200, "", "", {}}; });
        window.resize(600, 900);
    }
    // The order matters: shares and their records finish first, then a pending lookup gets its
    // time, and the services are reset last. A reset before the waits would let late answers write
    // into state meant for the next test. The result of the wait is dropped on purpose, so a share
    // that never finishes delays the end by ten seconds at most.
    ~EpisodeItemWidgetFixture() {
        (void)QTest::qWaitFor(
            [] { return ShareService::shareRecordsInFlight() == 0 && !ShareService::instance().isGeneratingLink(); },
            10000);
        QTest::qWait(400); // a lookup still debouncing goes out and is answered before the server stops
        FinishedEpisodesService::resetForTests();
        ShareService::resetForTests();
    }
    // A row shown in the window at a width.
    EpisodeItemWidget *show(EpisodeItemData data, int width = 600) {
        // The window owns the row. It has no layout, so the height must be set by hand from
        // heightForWidth, and a second call puts another row at the same place instead of moving
        // the first.
        auto *widget = new EpisodeItemWidget(std::move(data), &window);
        widget->resize(width, widget->heightForWidth(width));
        window.show();
        widget->show();
        return widget;
    }
    // Counts requests, not ids: several rows looked up in one batch count once.
    std::size_t lookups() const { return server.count("POST", kCompletedPath); }
    // Gives the link in each share request, in the order received. A body without the field yields
    // an empty string and not a shorter list, so the number of entries is still the number of
    // requests.
    QStringList sharedLinks() const {
        QStringList links;
        for (const FakeRequest &request : server.requests())
            if (request.path == kShareLinkRoute)
                links << QString::fromStdString(qy::parseJson(request.body).value("link", std::string()));
        return links;
    }
    // Reads the album id out of the play records in the same way, with an empty string for a
    // record that names no album.
    QStringList recordAlbumIds() const {
        QStringList ids;
        for (const FakeRequest &request : server.requests())
            if (request.path == kPlayRecordRoute)
                ids << QString::fromStdString(qy::parseJson(request.body).value("albumId", std::string()));
        return ids;
    }
};

// Stands for an entry of the play queue. It has a title, an artist and 61 seconds of its own;
// everything about the episode, its id included, has to come from the extras a test passes in.
MediaItem mediaItem(const QVariantMap &extras) {
    MediaItem item;
    item.id = QStringLiteral("https://cdn.example/a.mp3");
    item.title = QStringLiteral("队列里的一期");
    item.artist = QStringLiteral("海岛夜话");
    item.duration = 61s;
    item.extras = extras;
    return item;
}
} // namespace

// Qt's meta-type system must know the type before it can be a column of a test table. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(EpisodeItemData)

class TestEpisodeItemWidget : public QObject {
    Q_OBJECT
private slots:
    void labelAndDetailRow_data() {
        QTest::addColumn<EpisodeItemData>("data");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("details");

        // A row without episode, history or media item still draws: its duration reads 00:00, its
        // play count is an empty text, and the label is the bare word for an episode.
        EpisodeItemData none;
        none.style = EpisodeItemStyle::list;
        none.showMoreMenu = true;
        QTest::newRow("no source") << none << QStringLiteral("剧集") << QStringList{QStringLiteral("00:00"), QString()};

        AudioBean e = episode(QStringLiteral("e5"));
        e.name = QStringLiteral("T");
        e.podcast->name = QStringLiteral("P");
        e.publishDate = QStringLiteral("2024-05-01T08:00:00Z");
        EpisodeItemData playing = row(e);
        playing.isPlaying = true;
        QTest::newRow("playing") << playing << QStringLiteral("正在播放，剧集，T，P，时长 05:30，2024-05-01")
                                 << QStringList{QStringLiteral("05:30"), QStringLiteral("1.2万"),
                                                QStringLiteral("2024-05-01")};

        // Varies only size, duration and date. The title, podcast and play count stay those of
        // episode(), so the expected labels differ just where these three arguments matter.
        const auto sized = [](qint64 size, qint64 seconds, const QString &date) {
            AudioBean s = episode(QStringLiteral("e6"));
            s.size = size;
            s.duration = seconds;
            s.publishDate = date;
            return row(s);
        };
        // Two values are left out here: a size of 0, and a date that has no time part after a T.
        // The playing row above has the full form and shows 2024-05-01.
        QTest::newRow("size 0 hidden, date without T hidden")
            << sized(0, 59, QStringLiteral("2024-05-01")) << QStringLiteral("剧集，节目e6，晨光电台，时长 00:59")
            << QStringList{QStringLiteral("00:59"), QStringLiteral("1.2万")};
        // 1048576 bytes is 1024 times 1024 and reads as 1.0M. 3725 seconds is one hour, two
        // minutes and five seconds, so the text gains an hours part that shorter durations do not
        // have.
        QTest::newRow("1 MiB") << sized(1048576, 3725, QString())
                               << QStringLiteral("剧集，节目e6，晨光电台，时长 01:02:05")
                               << QStringList{QStringLiteral("01:02:05"), QStringLiteral("1.2万"),
                                              QStringLiteral("1.0M")};
        // 5767168 divided by 1048576 is 5.5. A duration of 0 is treated in two ways: the detail
        // row shows 00:00, while the spoken label leaves the duration out.
        QTest::newRow("5.5 MiB") << sized(5767168, 0, QString()) << QStringLiteral("剧集，节目e6，晨光电台")
                                 << QStringList{QStringLiteral("00:00"), QStringLiteral("1.2万"),
                                                QStringLiteral("5.5M")};
    }
    void labelAndDetailRow() {
        QFETCH(EpisodeItemData, data);
        QFETCH(QString, label);
        QFETCH(QStringList, details);
        EpisodeItemWidgetFixture f;
        EpisodeItemWidget *widget = f.show(data);
        QCOMPARE(widget->accessibleLabel(), label);
        QCOMPARE(widget->itemLayout().texts(Kind::detailText), details);
        // Icons: the play count always, then one per shown size or date.
        QCOMPARE(widget->itemLayout().count(Kind::detailIcon), int(details.size()) - 1);
        // The row without a source asked for a menu through showMoreMenu, yet there is no episode
        // the menu could act on, so neither the layout piece nor a button may exist.
        if (!data.episode) {
            QVERIFY(!widget->itemLayout().has(Kind::menuButton));
            QVERIFY(widget->shownButtons().isEmpty());
        }
    }

    // Served seconds outside what any episode can hold are no duration and no position at all: nothing overflows
    // turning them into time, and the row reads as if the server had sent none.
    void servedSecondsOutsideTheMediaBoundReadAsNone_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shown"); // the duration, or the progress text
        // The values surround the allowed range: both ends of the 64-bit type, the nearest value
        // below zero and the nearest one above the bound. 330 is the control that must come
        // through unchanged, or a row showing zero for everything would pass.
        const QList<std::pair<const char *, qint64>> values{{"INT64_MAX", std::numeric_limits<qint64>::max()},
                                                            {"INT64_MIN", std::numeric_limits<qint64>::min()},
                                                            {"-1", -1},
                                                            {"just past the bound", MediaSeconds::kMax + 1},
                                                            {"330", 330}};
        for (const char *field : {"episode duration", "history episode duration"}) {
            for (const auto &[name, seconds] : values)
                QTest::addRow("%s %s", field, name)
                    << field << seconds << (seconds == 330 ? QStringLiteral("05:30") : QStringLiteral("00:00"));
        }
        // A position goes into the progress text, so the expected strings carry the word for
        // played in front of the time. With the durations above, the five values give twenty rows
        // in all.
        for (const char *field : {"history position", "episode position"}) {
            for (const auto &[name, seconds] : values)
                QTest::addRow("%s %s", field, name)
                    << field << seconds
                    << (seconds == 330 ? QStringLiteral("已播 05:30") : QStringLiteral("已播 00:00"));
        }
    }
    void servedSecondsOutsideTheMediaBoundReadAsNone() {
        QFETCH(QString, field);
        QFETCH(qint64, seconds);
        QFETCH(QString, shown);
        EpisodeItemWidgetFixture f;
        AudioBean e = episode(QStringLiteral("s1"));
        EpisodeItemData data;
        // The history style is what shows a progress text. The two duration branches replace it
        // with the list style, the first through row() and the second directly, because they read
        // the first detail text.
        data.style = EpisodeItemStyle::history;
        PlayHistoryBean entry;
        if (field == QLatin1String("episode duration")) {
            e.duration = seconds;
            data = row(e);
        } else if (field == QLatin1String("history episode duration")) {
            e.duration = seconds;
            entry.episode = e;
            data.playHistory = entry;
            data.style = EpisodeItemStyle::list;
        } else if (field == QLatin1String("history position")) {
            entry.episode = e;
            entry.currentDuration = seconds;
            data.playHistory = entry;
        } else {
            // Here the position sits on the episode itself, with no history entry, so the fallback
            // source is held to the same bound as the entry.
            e.currentDuration = seconds;
            data.episode = e;
        }
        EpisodeItemWidget *widget = f.show(data);
        if (field.endsWith(QLatin1String("duration"))) {
            QCOMPARE(widget->itemLayout().texts(Kind::detailText).value(0), shown);
            // The label names a duration only for the valid value. For the others it must leave
            // the phrase out altogether instead of reading a zero aloud.
            QCOMPARE(widget->accessibleLabel().contains(QStringLiteral("时长 ")), seconds == 330);
            // The formatting function is also checked without a widget, so the bound holds for
            // direct callers too.
            QCOMPARE(episodeDetailDuration(seconds), shown);
        } else {
            QCOMPARE(widget->itemLayout().texts(Kind::progressText), QStringList{shown});
        }
    }

    void finishedPlayingRowReadsInFull() {
        EpisodeItemWidgetFixture f;
        // The server's answer is decided before the row exists, because showing the row is what
        // sets off the lookup.
        f.finished->insert("e1");
        AudioBean e = episode(QStringLiteral("e1"));
        e.name = QStringLiteral("T");
        e.podcast->name = QStringLiteral("P");
        e.publishDate = QStringLiteral("2024-05-01T08:00:00Z");
        EpisodeItemData data = row(e);
        data.isPlaying = true;
        EpisodeItemWidget *widget = f.show(data);
        // The lookup is answered later through the event loop, so a new row starts without the
        // badge.
        QVERIFY(!widget->itemLayout().has(Kind::finishedBadge));
        // The same row object gains the badge once the batched lookup is answered.
        QTRY_VERIFY_WITH_TIMEOUT(widget->itemLayout().has(Kind::finishedBadge), 5000);
        // The word for finished comes straight after the title, ahead of the podcast, and the
        // playing prefix stays first. The label has to change together with the layout when the
        // answer arrives.
        QCOMPARE(widget->accessibleLabel(), QStringLiteral("正在播放，剧集，T，已听完，P，时长 05:30，2024-05-01"));
        // Laying the row out again with the badge must not ask the server a second time.
        QCOMPARE(f.lookups(), std::size_t(1));
        QVERIFY(widget->itemLayout().has(Kind::speakerBadge));
        QVERIFY(widget->itemLayout().has(Kind::playingBar));
    }

    void anEmptyIdSendsNoLookup() {
        EpisodeItemWidgetFixture f;
        AudioBean e = episode(QString());
        // One row has an episode without an id and the next has no source at all; neither has
        // anything to ask about.
        e.id.reset();
        f.show(row(e));
        f.show(EpisodeItemData{});
        // Longer than the 400 ms the fixture allows for a debounced lookup to go out and be
        // answered, so a request sent by mistake would have been counted by now.
        QTest::qWait(600);
        QCOMPARE(f.lookups(), std::size_t(0));
    }

    void valuesComeFromTheFirstSourceThatHasThem() {
        PlayHistoryBean entry;
        entry.episode = episode(QStringLiteral("h1"));
        // Without an album id on its episode, the history entry has to supply one, which lets the
        // checks below go down the remaining sources one at a time.
        entry.episode->albumId.reset();
        AlbumBean album;
        album.id = QStringLiteral("a-album");
        album.name = QStringLiteral("枕边故事集");
        entry.album = album;
        entry.albumId = QStringLiteral("a-entry");
        entry.currentDuration = 75;

        // All three sources are filled with different ids. The episode wins over the history entry
        // and the media item, both for the episode id and for the album id.
        EpisodeItemData both;
        both.episode = episode(QStringLiteral("e1"));
        both.episode.edit().albumId = QStringLiteral("a-episode");
        both.playHistory = entry;
        both.mediaItem = mediaItem({{QStringLiteral("playingEpisodeId"), QStringLiteral("m1")}});
        EpisodeItemValues v = EpisodeItemValues::resolve(both);
        QCOMPARE(v.episodeId, QStringLiteral("e1"));
        QCOMPARE(v.albumId, std::optional<QString>(QStringLiteral("a-episode")));

        // With history alone, the album record's id a-album comes before the entry's own albumId.
        // Once the record's id is removed below, a-entry is used, so the order is episode, album
        // record, entry.
        EpisodeItemData history;
        history.playHistory = entry;
        v = EpisodeItemValues::resolve(history);
        QCOMPARE(v.episodeId, QStringLiteral("h1"));
        QCOMPARE(v.title, QStringLiteral("节目h1"));
        QCOMPARE(v.albumId, std::optional<QString>(QStringLiteral("a-album")));
        QCOMPARE(v.position, qint64(75));
        history.playHistory.edit().album->id.reset();
        QCOMPARE(EpisodeItemValues::resolve(history).albumId, std::optional<QString>(QStringLiteral("a-entry")));

        EpisodeItemData media;
        // For a queue entry the title, artist and duration come from the item's own fields and the
        // rest from the extras. The size is wrapped with integerValue because the extras are
        // checked by type.
        media.mediaItem = mediaItem({{QStringLiteral("playingEpisodeId"), QStringLiteral("e1")},
                                     {QStringLiteral("playingAlbumId"), QStringLiteral("a9")},
                                     {QStringLiteral("playingFileSize"), MediaItem::integerValue(2097152)},
                                     {QStringLiteral("playingPlayCountStr"), QStringLiteral("88")}});
        v = EpisodeItemValues::resolve(media);
        QCOMPARE(v.title, QStringLiteral("队列里的一期"));
        QCOMPARE(v.podcastName, QStringLiteral("海岛夜话"));
        QCOMPARE(v.duration, qint64(61));
        QCOMPARE(v.fileSize, qint64(2097152));
        // A media item that names an episode id gets an episode record built from its values, so
        // that a menu or a share has something to work on. No type was given in the extras, and
        // the record says unknown.
        QVERIFY(v.episode.has_value());
        QCOMPARE(v.episode->id, std::optional<QString>(QStringLiteral("e1")));
        QCOMPARE(v.episode->albumId, std::optional<QString>(QStringLiteral("a9")));
        QCOMPARE(v.episode->size, qint64(2097152));
        QCOMPARE(v.episode->duration, qint64(61));
        QCOMPARE(int(v.episode->episodeType), int(EpisodeTypeEnum::unknown));

        // Extras of the wrong type count as absent.
        media.mediaItem.edit().extras[QStringLiteral("playingFileSize")] = QStringLiteral("2097152");
        media.mediaItem.edit().extras[QStringLiteral("playingPlayCountStr")] = MediaItem::integerValue(88);
        media.mediaItem.edit().extras[QStringLiteral("episodeType")] = QStringLiteral("video");
        v = EpisodeItemValues::resolve(media);
        // The digits of a size given as text are not parsed, so it counts as 0, and a play count
        // given as a number is not turned into text. The type extra is text and is accepted,
        // though only for the built record.
        QCOMPARE(v.fileSize, qint64(0));
        QCOMPARE(v.playedCount, QString());
        QCOMPARE(int(v.episode->episodeType), int(EpisodeTypeEnum::video));
        QCOMPARE(int(v.episodeType), int(EpisodeTypeEnum::unknown)); // the row's own type pill does not read extras

        // An empty id is treated like a missing one: no episode record is built, even though the
        // title and the other values are still there.
        media.mediaItem.edit().extras[QStringLiteral("playingEpisodeId")] = QString();
        QVERIFY(!EpisodeItemValues::resolve(media).episode.has_value());
    }

    // Shows two rows that differ only in the episode id among the extras. The menu needs an
    // episode to act on, so the first row gets one made from the extras and the second gets
    // neither a menu piece nor a button.
    void mediaItemRowsGetTheDefaultMenuOnlyWithAnEpisodeId() {
        EpisodeItemWidgetFixture f;
        EpisodeItemData data;
        data.style = EpisodeItemStyle::chapter;
        data.showMoreMenu = true;
        data.mediaItem = mediaItem({{QStringLiteral("playingEpisodeId"), QStringLiteral("e1")},
                                    {QStringLiteral("episodeType"), QStringLiteral("video")}});
        EpisodeItemWidget *withId = f.show(data);
        QVERIFY(withId->menuButton() && withId->menuButton()->isVisible());
        // The button's parameters must carry the id and the type from the extras, since the row
        // was given no episode record of its own.
        QCOMPARE(withId->menuButton()->params().episode.id, std::optional<QString>(QStringLiteral("e1")));
        QCOMPARE(int(withId->menuButton()->params().episode.episodeType), int(EpisodeTypeEnum::video));
        data.mediaItem.edit().extras[QStringLiteral("playingEpisodeId")] = QString();
        EpisodeItemWidget *without = f.show(data);
        QVERIFY(!without->itemLayout().has(Kind::menuButton));
        QVERIFY(without->shownButtons().isEmpty());
    }

    void menusByStyleTypeAndOptions_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("showMoreMenu");
        QTest::addColumn<bool>("callerMenu");
        QTest::addColumn<QString>("expected"); // the menu pieces from left to right: d default, c caller
        QTest::addColumn<bool>("pill");
        using S = EpisodeItemStyle;
        using T = EpisodeTypeEnum;
        // Article, image and other rows have a pill naming their type and drop the default menu
        // even when it is asked for. Video has both, while audio and unknown show no pill.
        QTest::newRow("article: pill, no menu") << int(S::list) << int(T::article) << true << false << "" << true;
        QTest::newRow("image: pill, no menu") << int(S::list) << int(T::image) << true << false << "" << true;
        QTest::newRow("other: pill, no menu") << int(S::normal) << int(T::other) << true << false << "" << true;
        QTest::newRow("video: pill and menu") << int(S::list) << int(T::video) << true << false << "d" << true;
        QTest::newRow("audio: no pill") << int(S::list) << int(T::audio) << true << false << "d" << false;
        QTest::newRow("unknown: no pill") << int(S::list) << int(T::unknown) << true << false << "d" << false;
        QTest::newRow("no menu asked") << int(S::list) << int(T::audio) << false << false << "" << false;
        // In these four styles the caller's button takes the place of the default one and appears
        // whether or not showMoreMenu is set.
        for (S style : {S::normal, S::list, S::history, S::chapter}) {
            const QByteArray name = toString(style).toUtf8();
            QTest::newRow((name + ": the caller's menu replaces the default").constData())
                << int(style) << int(T::audio) << true << true << "c" << false;
            QTest::newRow((name + ": the caller's menu without showMoreMenu").constData())
                << int(style) << int(T::audio) << false << true << "c" << false;
        }
        QTest::newRow("compact: both, default first")
            << int(S::compact) << int(T::audio) << true << true << "dc" << false;
        QTest::newRow("compact: caller only") << int(S::compact) << int(T::audio) << false << true << "c" << false;
        // Search and timeline rows ignore both requests, the row's own menu and the caller's.
        QTest::newRow("search: none") << int(S::search) << int(T::audio) << true << true << "" << false;
        QTest::newRow("timeline: none") << int(S::timeline) << int(T::audio) << true << true << "" << false;
    }
    void menusByStyleTypeAndOptions() {
        QFETCH(int, style);
        QFETCH(int, type);
        QFETCH(bool, showMoreMenu);
        QFETCH(bool, callerMenu);
        QFETCH(QString, expected);
        QFETCH(bool, pill);
        EpisodeItemWidgetFixture f;
        EpisodeItemData data = row(episode(QStringLiteral("e1"), EpisodeTypeEnum(type)), EpisodeItemStyle(style));
        data.showMoreMenu = showMoreMenu;
        if (callerMenu)
            data.moreMenuButton = EpisodeMoreMenuButtonParams{.episode = *data.episode, .iconSize = 20.0};
        EpisodeItemWidget *widget = f.show(data);
        // Each menu is noted with its left edge and sorted by it, so the string tells the order on
        // screen and not the order in which the layout lists its pieces. In a compact row with
        // both menus this gives "dc".
        QList<std::pair<double, QChar>> menus;
        for (const EpisodeItemPiece &piece : widget->itemLayout().pieces) {
            if (piece.kind == Kind::menuButton)
                menus.append({piece.rect.left(), QLatin1Char('d')});
            if (piece.kind == Kind::callerMenuButton)
                menus.append({piece.rect.left(), QLatin1Char('c')});
        }
        std::sort(menus.begin(), menus.end());
        QString order;
        for (const auto &menu : menus)
            order += menu.second;
        QCOMPARE(order, expected);
        // The test episode has no attachments, so menus are the only buttons possible and each
        // laid-out menu piece must have one real button behind it.
        QCOMPARE(widget->shownButtons().size(), expected.size());
        QCOMPARE(widget->itemLayout().has(Kind::typePill), pill);
    }

    void rowsWithoutMenuKeepItsPlace_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("type");
        using S = EpisodeItemStyle;
        using T = EpisodeTypeEnum;
        // Covers the styles whose detail row shares its line space with the menu, crossed with the
        // three types that have no menu: twelve rows in all.
        for (S style : {S::compact, S::list, S::history, S::chapter})
            for (T type : {T::article, T::image, T::other})
                QTest::newRow(QByteArray(toString(style).toUtf8() + ": " + toString(type).toUtf8()).constData())
                    << int(style) << int(type);
    }
    void rowsWithoutMenuKeepItsPlace() {
        QFETCH(int, style);
        QFETCH(int, type);
        // The detail row of a row without a menu ends where an audio neighbour's does, under a list that asks for
        // menus.
        auto detailEnd = [&](EpisodeTypeEnum t) {
            // Every call has its own fixture, so the audio row and the compared row are never in
            // one window. The widget is destroyed when the call ends, which is why plain values
            // are returned and not a pointer to the layout.
            EpisodeItemWidgetFixture f;
            EpisodeItemData data = row(episode(QStringLiteral("e1"), t), EpisodeItemStyle(style));
            data.showMoreMenu = true;
            EpisodeItemWidget *widget = f.show(data);
            double end = 0;
            // The end is the right edge of the piece that reaches furthest, text or icon.
            for (const EpisodeItemPiece &piece : widget->itemLayout().pieces)
                if (piece.kind == Kind::detailText || piece.kind == Kind::detailIcon)
                    end = qMax(end, piece.rect.right());
            return std::pair{end, widget->itemLayout().has(Kind::menuButton)};
        };
        const auto [audioEnd, audioMenu] = detailEnd(EpisodeTypeEnum::audio);
        const auto [ownEnd, ownMenu] = detailEnd(EpisodeTypeEnum(type));
        // These three checks guard the comparison below. The audio row must really have a menu and
        // the other must not, and an end of 0 would mean that no detail piece was found and two
        // zeros were being compared.
        QVERIFY(audioMenu);
        QVERIFY(!ownMenu);
        QVERIFY(audioEnd > 0);
        QCOMPARE(ownEnd, audioEnd);
    }

    void menuEntries_data() {
        QTest::addColumn<bool>("showDelete");
        QTest::addColumn<QString>("deleteLabel");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("share only") << false << QString() << QStringList{QStringLiteral("分享")};
        QTest::newRow("default removal") << true << QString()
                                         << QStringList{QStringLiteral("分享"), QStringLiteral("取消收藏")};
        QTest::newRow("own label") << true << QStringLiteral("删除播放记录")
                                   << QStringList{QStringLiteral("分享"), QStringLiteral("删除播放记录")};
    }
    void menuEntries() {
        QFETCH(bool, showDelete);
        QFETCH(QString, deleteLabel);
        QFETCH(QStringList, entries);
        EpisodeItemWidgetFixture f;
        EpisodeItemData data = row(episode(QStringLiteral("e1")), EpisodeItemStyle::history);
        data.showMoreMenu = true;
        data.showDeleteOption = showDelete;
        // An empty column stands for a caller that gives no label, and the field is left alone so
        // that its default shows in the menu.
        if (!deleteLabel.isEmpty())
            data.deleteLabel = deleteLabel;
        EpisodeItemWidget *widget = f.show(data);
        QVERIFY(widget->menuButton());
        QCOMPARE(widget->menuButton()->entryLabels(), entries);
        QCOMPARE(widget->menuButton()->toolTip(), QStringLiteral("更多"));
        QCOMPARE(widget->menuButton()->iconSize(), QSize(18, 18));
    }

    void deleteOnlyTellsTheCaller() {
        EpisodeItemWidgetFixture f;
        QList<EpisodeMenuAction> told;
        EpisodeItemData data = row(episode(QStringLiteral("e1")));
        data.showMoreMenu = true;
        data.showDeleteOption = true;
        data.onMenuAction = [&](EpisodeMenuAction action) { told << action; };
        EpisodeItemWidget *widget = f.show(data);
        // Picks the entry in code, with no popup to open and click. Removing the episode is left
        // to the caller, and the row reports the choice exactly once.
        widget->menuButton()->choose(EpisodeMenuAction::delete_);
        QVERIFY(told == QList<EpisodeMenuAction>{EpisodeMenuAction::delete_});
        // Gives a share started by mistake time to reach the server or the sheet before both are
        // checked to be empty.
        QTest::qWait(100);
        QVERIFY(f.sharedLinks().isEmpty());
        QVERIFY(f.sheet->requests.isEmpty());
    }

    // A list's row action (a touch list's swipe action) on the desktop: a right click or a held press offers it in
    // a menu of its own, Delete and assistive technology run it; without one the row keeps its menu.
    void aRowActionIsOfferedByRightClickHoldDeleteAndAssistiveTechnology_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("taps");
        QTest::addColumn<bool>("rowMenuOpens");
        QTest::addColumn<int>("menuDeletes");
        // The last four columns count what happened: runs of the row action, taps, whether the
        // row's own menu is open, and delete choices from that menu. In each row at most one of
        // them is set, so no gesture may do two things.
        QTest::newRow("right click, then its entry") << "right click" << true << 1 << 0 << false << 0;
        QTest::newRow("held half a second, then its entry") << "hold" << true << 1 << 0 << false << 0;
        QTest::newRow("Delete on the focused row") << "delete" << true << 1 << 0 << false << 0;
        QTest::newRow("assistive technology's action") << "assistive" << true << 1 << 0 << false << 0;
        QTest::newRow("a short press taps") << "click" << true << 0 << 1 << false << 0;
        QTest::newRow("no action: a right click opens the row's menu") << "right click" << false << 0 << 0 << true << 0;
        QTest::newRow("no action: a held press is a tap") << "hold" << false << 0 << 1 << false << 0;
        QTest::newRow("no action: Delete chooses the menu's delete item") << "delete" << false << 0 << 0 << false << 1;
    }
    void aRowActionIsOfferedByRightClickHoldDeleteAndAssistiveTechnology() {
        QFETCH(QString, way);
        QFETCH(bool, withAction);
        QFETCH(int, runs);
        QFETCH(int, taps);
        QFETCH(bool, rowMenuOpens);
        QFETCH(int, menuDeletes);
        EpisodeItemWidgetFixture f;
        int ran = 0;
        int tapped = 0;
        int deletes = 0;
        EpisodeItemData data = row(episode(QStringLiteral("e1")));
        data.showMoreMenu = true;
        data.showDeleteOption = true;
        data.onTap = [&] { ++tapped; };
        // The comparison adds 1 for a delete and 0 for any other choice.
        data.onMenuAction = [&](EpisodeMenuAction action) { deletes += action == EpisodeMenuAction::delete_; };
        if (withAction)
            data.rowAction = EpisodeRowAction{QStringLiteral("删除"), [&] { ++ran; }};
        EpisodeItemWidget *widget = f.show(data);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const QPoint inside(40, widget->height() / 2);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
        // The row action is offered to assistive technology under its own label, and the name must
        // be absent when the row has no action.
        QCOMPARE(node->actionInterface()->actionNames().contains(QStringLiteral("删除")), withAction);

        if (way == QLatin1String("right click")) {
            // The event is sent directly and synchronously, with the same point in local and in
            // global coordinates.
            QContextMenuEvent event(QContextMenuEvent::Mouse, inside, widget->mapToGlobal(inside));
            QApplication::sendEvent(widget, &event);
        } else if (way == QLatin1String("hold")) {
            QTest::mousePress(widget, Qt::LeftButton, {}, inside);
            // The wait runs the event loop 200 ms past the hold limit, so the row can notice the
            // hold before the button is let go. With an action the release that follows must not
            // count as a tap; without one the same press and release is an ordinary tap.
            QTest::qWait(EpisodeItemWidget::kRowActionHoldMs + 200);
            QTest::mouseRelease(widget, Qt::LeftButton, {}, inside);
        } else if (way == QLatin1String("delete")) {
            // Delete belongs to the focused row. With an action it runs the action at once and
            // without a menu; without one it acts as the delete entry of the row's menu.
            widget->setFocus();
            QTest::keyClick(widget, Qt::Key_Delete);
        } else if (way == QLatin1String("assistive")) {
            node->actionInterface()->doAction(QStringLiteral("删除"));
        } else {
            QTest::mouseClick(widget, Qt::LeftButton, {}, inside);
        }
        // Only these two gestures open the small menu, and only on a row that has an action.
        // Everywhere else rowActionMenu() must still be null.
        const bool offered = way == QLatin1String("right click") || way == QLatin1String("hold");
        if (withAction && offered) {
            // The offer is a menu of one entry, the action's label; choosing it runs the action.
            QVERIFY(widget->rowActionMenu());
            QTRY_VERIFY(widget->rowActionMenu()->isVisible());
            QCOMPARE(widget->rowActionMenu()->actions().size(), 1);
            QCOMPARE(widget->rowActionMenu()->actions().first()->text(), QStringLiteral("删除"));
            // Opening the menu must not run the action; the count changes only once the entry has
            // been triggered.
            QCOMPARE(ran, 0);
            widget->rowActionMenu()->actions().first()->trigger();
            QVERIFY(!widget->rowActionMenu()->isVisible());
        } else {
            QVERIFY(!widget->rowActionMenu());
        }
        QCOMPARE(ran, runs);
        QCOMPARE(tapped, taps);
        QCOMPARE(deletes, menuDeletes);
        QCOMPARE(widget->menuButton()->menu()->isVisible(), rowMenuOpens);
        // A popup left open by the right click without an action would stay up at the end of this
        // run, so it is closed here in every case.
        widget->menuButton()->menu()->close();
    }

    void shareUsesTheEpisodesKindAlbumAndAnchor_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("video");
        QTest::newRow("video") << int(EpisodeTypeEnum::video) << true;
        QTest::newRow("audio") << int(EpisodeTypeEnum::audio) << false;
        // An episode of unknown type is shared like audio, with an episode link and not a video
        // link.
        QTest::newRow("unknown") << int(EpisodeTypeEnum::unknown) << false;
    }
    void shareUsesTheEpisodesKindAlbumAndAnchor() {
        QFETCH(int, type);
        QFETCH(bool, video);
        EpisodeItemWidgetFixture f;
        AudioBean e = episode(QStringLiteral("e7"), EpisodeTypeEnum(type));
        e.albumId = QStringLiteral("alb-1");
        bool startedFirst = false;
        QList<EpisodeMenuAction> told;
        EpisodeItemData data = row(e);
        data.showMoreMenu = true;
        data.onMenuAction = [&](EpisodeMenuAction action) {
            told << action;
            // Read inside the callback, because only there can the order be seen: the share must
            // already be running when the caller is told.
            startedFirst = ShareService::instance().isGeneratingLink();
        };
        EpisodeItemWidget *widget = f.show(data);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // The expected anchor is the menu button's rectangle in screen coordinates, taken before
        // the choice so that nothing that happens during the share can change it.
        const QRect anchor(widget->menuButton()->mapToGlobal(QPoint(0, 0)), widget->menuButton()->size());
        widget->menuButton()->choose(EpisodeMenuAction::share);
        QVERIFY(told == QList<EpisodeMenuAction>{EpisodeMenuAction::share});
        QVERIFY(startedFirst); // the share was under way when the caller heard of the choice
        // The sheet opens only after the server has answered with a link, so the request appears
        // some time after choose() returns.
        QTRY_COMPARE_WITH_TIMEOUT(f.sheet->requests.size(), 1, 5000);
        QCOMPARE(f.sheet->requests[0].origin, std::optional<QRect>(anchor));
        const QString link = video ? DeepLinkUtils::generateVideoLink(QStringLiteral("e7"))
                                   : DeepLinkUtils::generateEpisodeLink(QStringLiteral("e7"));
        // The server receives the app link in its converted, link-safe form, and exactly once.
        QCOMPARE(f.sharedLinks(), QStringList{DeepLinkUtils::toGreenLinkSafeLink(link)});
        // The play record is a separate request and may come later. It must carry the album id of
        // the episode.
        QTRY_COMPARE_WITH_TIMEOUT(f.recordAlbumIds(), QStringList{QStringLiteral("alb-1")}, 5000);
    }

    void aMenuNotLaidOutSharesWithoutAnchor() {
        EpisodeItemWidgetFixture f;
        // The button has no parent and is never shown, so it has no place on screen to anchor to.
        // The share still goes through, and the sheet is told that there is no origin.
        EpisodeMoreMenuButton button(EpisodeMoreMenuButtonParams{.episode = episode(QStringLiteral("e8"))});
        button.choose(EpisodeMenuAction::share);
        QTRY_COMPARE_WITH_TIMEOUT(f.sheet->requests.size(), 1, 5000);
        QCOMPARE(f.sheet->requests[0].origin, std::optional<QRect>());
    }

    void dividersAndSeparators_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("isLast");
        QTest::addColumn<bool>("divider");
        QTest::addColumn<bool>("separator");
        using S = EpisodeItemStyle;
        // These four styles follow one rule: a divider below every row but the last, and never a
        // separator.
        for (S style : {S::normal, S::compact, S::list, S::history}) {
            const QByteArray name = toString(style).toUtf8();
            QTest::newRow((name + " not last").constData()) << int(style) << false << true << false;
            QTest::newRow((name + " last").constData()) << int(style) << true << false << false;
        }
        QTest::newRow("search not last") << int(S::search) << false << true << true;
        // The separator of a search row does not depend on its position; only the divider goes
        // away on the last one.
        QTest::newRow("search last keeps its separator") << int(S::search) << true << false << true;
        QTest::newRow("chapter never") << int(S::chapter) << false << false << false;
        QTest::newRow("timeline never") << int(S::timeline) << false << false << false;
    }
    void dividersAndSeparators() {
        QFETCH(int, style);
        QFETCH(bool, isLast);
        QFETCH(bool, divider);
        QFETCH(bool, separator);
        EpisodeItemWidgetFixture f;
        EpisodeItemData data = row(episode(QStringLiteral("e1")), EpisodeItemStyle(style));
        // The divider is asked for in every case, so a missing one is the decision of the style or
        // of isLast and not of the request.
        data.showDivider = true;
        data.isLast = isLast;
        EpisodeItemWidget *widget = f.show(data);
        QCOMPARE(widget->itemLayout().has(Kind::divider), divider);
        QCOMPARE(widget->itemLayout().has(Kind::separator), separator);
        // The line starts 15 pixels in, is half a pixel thick and must end inside the row's own
        // height, or the next row would paint over it.
        if (divider) {
            const QRectF line = widget->itemLayout().find(Kind::divider)->rect;
            QCOMPARE(line.left(), 15.0);
            QCOMPARE(line.height(), 0.5);
            QVERIFY(line.bottom() <= widget->itemLayout().height);
        }
        // The height the list reserves is the height the row lays itself out in.
        QCOMPARE(EpisodeItemWidget::rowHeight(data, 600, false), widget->itemLayout().height);
    }

    void historyRowShowsChipAndProgressOrBadge() {
        EpisodeItemWidgetFixture f;
        PlayHistoryBean entry;
        entry.episode = episode(QStringLiteral("h1"), EpisodeTypeEnum::video);
        // 75 seconds is one minute and fifteen seconds, shown as 01:15.
        entry.currentDuration = 75;
        AlbumBean album;
        album.id = QStringLiteral("a1");
        album.name = QStringLiteral("枕边故事集");
        entry.album = album;
        EpisodeItemData data;
        data.playHistory = entry;
        data.style = EpisodeItemStyle::history;
        data.showPodcastIcon = true;
        data.showPodcastName = true;
        EpisodeItemWidget *withAlbum = f.show(data);
        QCOMPARE(withAlbum->itemLayout().texts(Kind::albumChip), QStringList{QStringLiteral("枕边故事集")});
        QCOMPARE(withAlbum->itemLayout().texts(Kind::progressText), QStringList{QStringLiteral("已播 01:15")});
        const EpisodeItemPiece *progress = withAlbum->itemLayout().find(Kind::progressText);
        // The text is split into three spans so that the time in the middle can be drawn
        // highlighted; the joined text above does not show this.
        QCOMPARE(progress->spans.size(), 3);
        QVERIFY(progress->spans[1].highlighted);
        QCOMPARE(progress->spans[1].text, QStringLiteral("01:15"));
        QVERIFY(withAlbum->itemLayout().has(Kind::typePill));
        QVERIFY(withAlbum->itemLayout().height >= 88);

        // The album record is still there and only its name is empty, which must be enough to
        // leave the chip out instead of drawing an empty one.
        data.playHistory.edit().album->name = QString();
        EpisodeItemWidget *noAlbumName = f.show(data);
        QVERIFY(!noAlbumName->itemLayout().has(Kind::albumChip));

        // Finished: the badge in place of the progress text, on the same rows.
        FinishedEpisodesService &service = FinishedEpisodesService::instance();
        // Marks the episode in the service directly, with no lookup. The row already on screen has
        // to follow that change without being bound again.
        service.markFinished(QStringLiteral("h1"), service.generation());
        QTRY_VERIFY(withAlbum->itemLayout().has(Kind::finishedBadge));
        QVERIFY(!withAlbum->itemLayout().has(Kind::progressText));
        QCOMPARE(withAlbum->itemLayout().find(Kind::finishedBadge)->size, 11.0);
        QVERIFY(withAlbum->accessibleLabel().contains(QStringLiteral("已听完")));
    }

    void timelineFollowsTheWindowsOrientation() {
        EpisodeItemWidgetFixture f;
        EpisodeItemData data = row(episode(QStringLiteral("e1")), EpisodeItemStyle::timeline);
        data.showTimelineDate = true;
        data.timelineDate = QStringLiteral("2024-05-01T08:00:00Z");
        f.window.resize(600, 900);
        EpisodeItemWidget *widget = f.show(data, 600);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Both helpers look the piece up again on each call, because a new orientation gives the
        // row a new layout and a pointer kept from the old one would no longer be valid.
        const auto rail = [&] { return widget->itemLayout().find(Kind::railStroke)->rect.height(); };
        const auto card = [&] { return widget->itemLayout().find(Kind::card)->rect.height(); };
        QCOMPARE(rail(), 130.0);
        QVERIFY(card() >= 100);
        QCOMPARE(widget->itemLayout().texts(Kind::dateText), QStringList{QStringLiteral("2024-05-01")});
        QVERIFY(!widget->itemLayout().has(Kind::background)); // no tint while playing either

        // Only the window changes from taller than wide to wider than tall; the row itself keeps
        // its width of 600. The rail shrinks from 130 to 110, so the size follows the window's
        // shape and not the row's.
        f.window.resize(1280, 800);
        QTRY_COMPARE(rail(), 110.0);
        QVERIFY(card() >= 85);
        // The row reports 140 pixels: the 110 of the rail and 30 more. A list has to measure the
        // row again after a turn.
        QCOMPARE(widget->heightForWidth(600), 30 + 110);

        data.timelineDate.reset();
        data.isLast = true;
        widget->bind(data);
        QVERIFY(!widget->itemLayout().has(Kind::dateText));
        QVERIFY(!widget->itemLayout().has(Kind::dateRing));
        // On the last row the rail's line stays in the layout but is fully transparent, so find()
        // still returns a piece. Its dot remains visible.
        QCOMPARE(widget->itemLayout().find(Kind::railStroke)->color.alpha(), 0);
        QVERIFY(widget->itemLayout().find(Kind::railDot)->color.alpha() > 0);
    }

    void accessibilityOffersOneButtonWithItsShownButtons() {
        EpisodeItemWidgetFixture f;
        AudioBean e = episode(QStringLiteral("e1"));
        AttachmentsBean handout;
        handout.fullUrl = QStringLiteral("https://cdn.example/h.html");
        e.attachments = {handout};
        int taps = 0;
        EpisodeItemData data = row(e, EpisodeItemStyle::compact);
        data.showMoreMenu = true;
        data.onTap = [&] { ++taps; };
        EpisodeItemWidget *widget = f.show(data);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->text(QAccessible::Name), widget->accessibleLabel());
        // The row is a single button to assistive technology, and the two children are the buttons
        // it shows: the attachment adds the document button, showMoreMenu the menu.
        QCOMPARE(node->childCount(), 2);
        QCOMPARE(node->child(0)->text(QAccessible::Name), QStringLiteral("查看文稿"));
        QCOMPARE(node->child(1)->text(QAccessible::Name), QStringLiteral("更多"));
        // Looking up a child's index must be the inverse of asking for the child, because screen
        // readers use both to move around.
        QCOMPARE(node->indexOfChild(node->child(1)), 1);

        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 1);
        auto recording = std::make_unique<RecordingUrlLauncher>();
        RecordingUrlLauncher *launcher = recording.get();
        // Registered only now, before the document button is clicked, so that the link is recorded
        // and no browser opens. The pointer was taken before the move, as with the share sheet in
        // the fixture.
        f.env.registry().registerPlugin(QStringLiteral("RecordingUrlLauncher"), std::move(recording));
        QTest::mouseClick(widget->documentButton(), Qt::LeftButton);
        QCOMPARE(taps, 1); // the document button does not tap the row
        // Its only attachment opens outside at once.
        QVERIFY(QTest::qWaitFor([&] { return launcher->launched.size() == 1; }, 2000));
        QCOMPARE(launcher->launched[0], QUrl(QStringLiteral("https://cdn.example/h.html")));
        // A point near the lower left, clear of the two buttons, so the click belongs to the row.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(40, widget->height() - 8));
        QCOMPARE(taps, 2);
        QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClick(widget, Qt::Key_Space);
        // The count was 2 after the click; Return and Space add one each.
        QCOMPARE(taps, 4);

        // Without documents or menu the row has no children.
        widget->bind(row(episode(QStringLiteral("e2"))));
        // The node obtained at the start is still the one in use, so it must read the children
        // from the row's present state and not from the first binding.
        QCOMPARE(node->childCount(), 0);
    }

    void aSharedRowListIsShownWithoutCopyingRowsOrRecords_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("episode") << QStringLiteral("episode");
        QTest::newRow("playHistory") << QStringLiteral("playHistory");
        QTest::newRow("mediaItem") << QStringLiteral("mediaItem");
    }
    void aSharedRowListIsShownWithoutCopyingRowsOrRecords() {
        QFETCH(QString, source);
        EpisodeItemWidgetFixture f;
        QList<EpisodeItemData> rows;
        // 300 rows are far more than an 800-pixel view can show, so rows are built and rebound
        // while the list scrolls. Each source gets a turn, because its record is held separately
        // and could be copied separately.
        for (int i = 0; i < 300; ++i) {
            const QString id = QStringLiteral("e%1").arg(i);
            EpisodeItemData data;
            if (source == QLatin1String("episode")) {
                data.episode = episode(id);
            } else if (source == QLatin1String("playHistory")) {
                PlayHistoryBean entry;
                entry.episode = episode(id);
                data.playHistory = entry;
                data.style = EpisodeItemStyle::history;
            } else {
                data.mediaItem = mediaItem({{QStringLiteral("playingEpisodeId"), id}});
                data.style = EpisodeItemStyle::chapter;
            }
            data.showMoreMenu = true;
            data.showDivider = true;
            rows << data;
        }
        EpisodeListView list;
        list.resize(600, 800);
        list.setRows(rows);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Measured, laid out, scrolled, re-marked and measured again at another width.
        list.scrollToRow(150);
        // Marking a row as playing is the step most likely to write into the caller's data, so it
        // is done before the sharing checks.
        list.setPlayingEpisodeId(QStringLiteral("e151"));
        list.resize(500, 700);
        // Delivers the events queued by the resize, so the second measuring has happened before
        // anything is checked.
        QCoreApplication::sendPostedEvents();
        QVERIFY(list.builtRow(150));

        // The caller's list is still the one the view reads: no row was copied.
        QVERIFY(list.rows().isSharedWith(rows));
        // Every built row shows the caller's records themselves.
        const QList<EpisodeItemWidget *> built = list.builtRows();
        // An empty list of built rows would let the loop below pass without checking anything.
        QVERIFY(!built.isEmpty());
        for (EpisodeItemWidget *row : built) {
            // at() reads without detaching. The [] operator on a list that is not const would give
            // it storage of its own and break the very sharing being tested.
            const EpisodeItemData &given = rows.at(list.builtIndexOf(row));
            QVERIFY(row->data().episode.isSharedWith(given.episode));
            QVERIFY(row->data().playHistory.isSharedWith(given.playHistory));
            QVERIFY(row->data().mediaItem.isSharedWith(given.mediaItem));
            // Only a row given an episode can share it with the resolved values; for a media item
            // the record is built from the extras.
            if (given.episode)
                QVERIFY(row->values().episode.isSharedWith(given.episode));
        }
        // The playing mark is set on the data held by the built row, while the caller's entry 151
        // keeps its own value.
        QVERIFY(list.builtRow(151)->data().isPlaying);
        QVERIFY(!rows.at(151).isPlaying);
    }

    // Scrolling moves the pixels already painted and paints only what it uncovers: after many steps the window
    // must show what a list put straight at that offset shows.
    void scrollingInStepsShowsWhatJumpingThereShows_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("pinnedHeader");
        QTest::newRow("wheel, scrolling header") << 120 << false;
        QTest::newRow("wheel, pinned header") << 120 << true;
        QTest::newRow("small steps") << 7 << false;
        QTest::newRow("back up") << -53 << true;
    }
    void scrollingInStepsShowsWhatJumpingThereShows() {
        QFETCH(int, step);
        QFETCH(bool, pinnedHeader);
        EpisodeItemWidgetFixture f;
        QList<EpisodeItemData> rows;
        // The rows are made to look different: each has its own title, every third is a video with
        // a pill, and 7 and 61 are marked as playing. Pixels left at the wrong place then show up
        // in the comparison.
        for (int i = 0; i < 200; ++i) {
            EpisodeItemData data =
                row(episode(QStringLiteral("e%1").arg(i), i % 3 ? EpisodeTypeEnum::audio : EpisodeTypeEnum::video));
            data.showDivider = true;
            data.showMoreMenu = true;
            data.showPodcastName = true;
            data.isPlaying = i == 7 || i == 61;
            rows << data;
        }
        // Both lists are built by the same steps, so the way the offset was reached is the only
        // difference between the two images.
        const auto makeList = [&](int offset) {
            auto list = std::make_unique<EpisodeListView>();
            list->resize(600, 800);
            auto *header = new QWidget;
            header->setFixedHeight(48);
            header->setAutoFillBackground(true);
            QPalette palette = header->palette();
            // A strong, filled colour makes remains of the header visible if the rows moved under
            // or past it are not painted again.
            palette.setColor(QPalette::Window, Qt::darkCyan);
            header->setPalette(palette);
            list->setHeader(header, pinnedHeader);
            list->setFooter(new QWidget);
            list->setRows(rows);
            list->show();
            list->verticalScrollBar()->setValue(offset);
            QCoreApplication::sendPostedEvents();
            return list;
        };
        // The image is read from the screen, and not made with grab(), which would paint the
        // widget afresh and hide stale pixels.
        const auto shown = [](EpisodeListView &list) { return list.screen()->grabWindow(list.winId()).toImage(); };

        // Going up needs room above. The start is 60 times 113, or 6780, and 25 steps of 53 take
        // it down by 1325 to 5455, well clear of the top.
        auto stepped = makeList(step < 0 ? 60 * 113 : 0);
        QVERIFY(QTest::qWaitForWindowExposed(stepped.get()));
        QScrollBar *bar = stepped->verticalScrollBar();
        const int start = bar->value();
        for (int i = 0; i < 25; ++i) {
            // Events are handled after each step, so every step is painted by itself. Without
            // that, Qt could merge the steps into one update and the test would see a single jump.
            bar->setValue(bar->value() + step);
            QCoreApplication::sendPostedEvents();
        }
        // Confirms that the scroll bar did not stop at either end. With a step of 120 the offset
        // has to be 3000 above the start.
        QCOMPARE(bar->value(), start + 25 * step);
        const QImage afterSteps = shown(*stepped);

        auto jumped = makeList(bar->value());
        QVERIFY(QTest::qWaitForWindowExposed(jumped.get()));
        QCOMPARE(jumped->verticalScrollBar()->value(), bar->value());
        const QImage afterJump = shown(*jumped);
        // Two failed grabs would compare as equal, so the first image must hold something.
        QVERIFY(!afterSteps.isNull());
        QCOMPARE(afterSteps.size(), afterJump.size());
        QVERIFY(afterSteps == afterJump);
    }

    void listBuildsOnlyTheRowsInViewAndRebindsThemOnScroll() {
        EpisodeItemWidgetFixture f;
        QList<EpisodeItemData> rows;
        for (int i = 0; i < 10000; ++i) {
            EpisodeItemData data = row(episode(QStringLiteral("e%1").arg(i)));
            data.showDivider = true;
            data.showMoreMenu = true;
            data.isLast = i == 9999;
            rows << data;
        }
        EpisodeListView list;
        list.resize(600, 800);
        auto *header = new QWidget;
        header->setFixedHeight(48);
        list.setHeader(header, true);
        list.setRows(rows);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The first row stands for all of them: the rows have the same style and options, apart
        // from the last, which has no divider.
        const int rowHeight = EpisodeItemWidget::rowHeight(rows[0], 600, false);
        // The pinned header takes 48 of the 800 pixels. The rows may fill the rest and a build
        // margin on both sides, and the two extra allow for rows cut by the upper and the lower
        // edge.
        const int most = (800 - 48 + 2 * EpisodeListView::kBuildMargin) / rowHeight + 2;
        QVERIFY2(list.builtRows().size() <= most, qPrintable(QString::number(list.builtRows().size())));
        QVERIFY(list.builtRows().size() >= (800 - 48) / rowHeight);
        // The scroll range covers all 10000 rows although only a few exist as widgets, so their
        // heights must be known without building them. The pinned header is not counted.
        QCOMPARE(list.contentHeight(), 10000 * rowHeight - 1); // the last row has no divider

        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&list);
        QCOMPARE(node->role(), QAccessible::List);
        // Assistive technology is given the built rows as children, not one for each of the 10000
        // entries.
        QCOMPARE(node->childCount(), int(list.builtRows().size()));

        list.scrollToRow(5000);
        QVERIFY(list.builtRow(5000));
        QVERIFY(!list.builtRow(0));
        QCOMPARE(list.builtRow(5000)->data().episode->id, std::optional<QString>(QStringLiteral("e5000")));
        // scrollToRow puts the row's top at the top edge of the viewport, just under the pinned
        // header. Row 0 is no longer built by then, so the number of widgets stays within the same
        // limit.
        QCOMPARE(list.builtRow(5000)->y(), 0);
        QVERIFY(list.builtRows().size() <= most);

        list.setPlayingEpisodeId(QStringLiteral("e5001"));
        QVERIFY(list.builtRow(5001)->data().isPlaying);
        QVERIFY(!list.builtRow(5000)->data().isPlaying);
        QVERIFY(!list.rows()[5001].isPlaying); // the entries themselves are left alone
        // Moves to the end through the scroll bar itself, using the offset the list reports for a
        // row. The last row must then be built with its isLast flag, the one that drops the
        // divider.
        list.verticalScrollBar()->setValue(list.rowTop(9990));
        QVERIFY(list.builtRow(9999));
        QVERIFY(list.builtRow(9999)->data().isLast);

        // A footer follows the last row; the pinned header stays above the rows.
        auto *footer = new QWidget;
        footer->setFixedHeight(60);
        list.setFooter(footer);
        // The footer counts towards the scrolled height, so its 60 pixels are added to the height
        // measured before.
        QCOMPARE(list.contentHeight(), 10000 * rowHeight - 1 + 60);
        list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
        EpisodeItemWidget *last = list.builtRow(9999);
        // QRect::bottom() is the last pixel inside the rectangle, hence the 1 added here and
        // below. The footer must start right under the last row and, at the largest offset, end
        // exactly at the lower edge of the viewport.
        QCOMPARE(footer->y(), last->geometry().bottom() + 1);
        QCOMPARE(footer->geometry().bottom() + 1, list.viewport()->height());
        QCOMPARE(header->mapTo(&list, QPoint(0, 0)).y(), 0);
    }
};

QY_TEST_MAIN(TestEpisodeItemWidget)
#include "tst_episode_item_widget.moc"
