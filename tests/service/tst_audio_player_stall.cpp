// The buffering watchdog: a stall of 30 s (app time) while an item plays moves it to another CDN route, or pauses
// it with one error for the listener; and a player error of an item that is paused rather than playing. The player
// here is scripted, because neither can be made at a chosen moment with the real one: over HTTP it opens a WAV file
// only once it holds all of it, and then nothing breaks off.
#include "engine_fixture.h"
#include "qtest_printers.h"

#include "repository/cdn_probe_repository.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"

#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
QString stallCandidate(char letter) {
    return QStringLiteral("https://cdn-%1.example.com/media").arg(QChar::fromLatin1(letter));
}

// The item's type with the given candidates, as loaded from the cache at start-up.
void configureStallRoutes(const QStringList &candidates) {
    CdnBaseUrlResolver::resetForTests();
    qy::ordered_json list = qy::ordered_json::array();
    for (const QString &base : candidates)
        list.push_back(base.toStdString());
    const qy::ordered_json config = {{"configVersion", "t1"},
                                     {"groups", qy::ordered_json::array({{{"baseUrlType", 1}, {"candidates", list}}})},
                                     {"apiHosts", qy::ordered_json::array()}};
    awaitTask(
        UserData::instance().setStringValue(PrefKeys::cdnBaseUrlConfigJson, QString::fromStdString(config.dump())));
    awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
}

MediaItem routedStallItem(const QString &episodeId) {
    MediaItem item = episodeItem(episodeId);
    item.extras.insert(QStringLiteral("playingCdnUrl"), QStringLiteral("podcast/") + episodeId + ".mp3");
    item.extras.insert(QStringLiteral("playingCdnBaseUrlType"), MediaItem::integerValue(1));
    return item;
}

// An engine playing a routed item at 12 s, its clock twenty times faster (30 s in 1.5 s).
struct StallFixture : EngineFixture {
    explicit StallFixture(const QStringList &candidates) {
        configureStallRoutes(candidates);
        AppClock::instance().setSpeedFactor(20);
        startDetached(engine->playNewQueue({routedStallItem("a")}, 0));
        if (!QTest::qWaitFor([this] { return player().playing(); }, 5000))
            qFatal("the item did not start");
        player().advanceTo(12s);
    }
    ~StallFixture() {
        AppClock::instance().setSpeedFactor(1);
        CdnBaseUrlResolver::resetForTests();
    }
    std::size_t probeRuns() const { return server.count("GET", CdnProbeRepository::configPath.toStdString()); }
};
} // namespace

class TestAudioPlayerStall : public QObject {
    Q_OBJECT
private slots:
    void aStallWhilePlayingMovesToTheNextRoute() {
        StallFixture f({stallCandidate('a'), stallCandidate('b')});
        QStringList shown;
        QObject::connect(f.engine, &AudioPlayerService::loadingErrorChanged, f.engine,
                         [&](const std::optional<LoadingError> &error) {
                             if (error)
                                 shown << error->title;
                         });
        f.player().setProcessingState(AudioProcessingState::buffering);
        QTest::qWait(1000); // 20 s: not yet
        QCOMPARE(f.player().loads.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(f.player().loads.size(), 2, 3000);
        QCOMPARE(f.player().loads.last().sources.at(0).location, stallCandidate('b') + "/podcast/a.mp3");
        QTRY_VERIFY(f.player().playing());
        QCOMPARE(f.player().seeks.last(), 12s);
        QCOMPARE(shown, QStringList());
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("📉 cdn report(failure) via buffering timeout: ")),
                 QStringList{QStringLiteral("📉 cdn report(failure) via buffering timeout: ") + stallCandidate('a')});
        QTRY_COMPARE(f.probeRuns(), std::size_t(1));
    }

    // Without a route to move to, while paused, or with the network known to be down, the stall ends in an error
    // and a pause; the error goes as soon as the data flows again.
    void aStallThatCannotMoveOnPausesWithAnError_data() {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<bool>("pausedFirst");
        QTest::addColumn<bool>("networkKnownDown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString slow = QStringLiteral("网络状况不佳，音频缓冲超时。请检查网络连接后重试。");
        QTest::newRow("no other route") << QStringList{stallCandidate('a')} << false << false << "缓冲超时" << slow;
        QTest::newRow("paused") << QStringList{stallCandidate('a'), stallCandidate('b')} << true << false << "缓冲超时"
                                << slow;
        QTest::newRow("network down") << QStringList{stallCandidate('a'), stallCandidate('b')} << false << true
                                      << "网络已断开"
                                      << "请检查网络连接后重试";
    }
    void aStallThatCannotMoveOnPausesWithAnError() {
        QFETCH(QStringList, candidates);
        QFETCH(bool, pausedFirst);
        QFETCH(bool, networkKnownDown);
        QFETCH(QString, title);
        QFETCH(QString, message);
        StallFixture f(candidates);
        if (networkKnownDown) {
            // The flag is what the connectivity check of the latest request said.
            f.connectivity->results = {ConnectivityResult::none};
            awaitTask(AppNet::instance().get(QStringLiteral("/health")));
            QVERIFY(!AppNet::instance().networkAvailable());
        }
        f.player().setProcessingState(AudioProcessingState::buffering);
        if (pausedFirst)
            awaitTask(f.engine->pause());
        const int pausesBefore = f.player().pauseCalls;
        QTRY_VERIFY_WITH_TIMEOUT(f.engine->currentLoadingError().has_value(), 3000);
        QCOMPARE(f.engine->currentLoadingError()->title, title);
        QCOMPARE(f.engine->currentLoadingError()->message, message);
        QTRY_COMPARE(f.player().pauseCalls, pausesBefore + 1);
        QVERIFY(!f.player().playing());
        QCOMPARE(f.player().loads.size(), 1);
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("📉 cdn report(failure)")), QStringList());
        // The data flows again: buffering ends in ready and the error goes with it.
        f.player().setProcessingState(AudioProcessingState::ready);
        QCOMPARE(f.engine->currentLoadingError(), std::nullopt);
    }

    void aStallShorterThanTheWatchdogIsLeftAlone() {
        StallFixture f({stallCandidate('a'), stallCandidate('b')});
        f.player().setProcessingState(AudioProcessingState::buffering);
        QTest::qWait(1000); // 20 s
        f.player().setProcessingState(AudioProcessingState::ready);
        QTest::qWait(1000); // the first stall's 30 s have passed
        QCOMPARE(f.player().loads.size(), 1);
        QCOMPARE(f.engine->currentLoadingError(), std::nullopt);
        QVERIFY(f.player().playing());
    }

    // A player error while the item plays moves it to the next route; while it is paused it stays on its route, at
    // the position recorded before the player lost its own, and says what went wrong.
    void aPlaybackErrorMovesOnOnlyWhilePlaying_data() {
        QTest::addColumn<bool>("pausedFirst");
        QTest::newRow("playing: the next route") << false;
        QTest::newRow("paused: the same route") << true;
    }
    void aPlaybackErrorMovesOnOnlyWhilePlaying() {
        QFETCH(bool, pausedFirst);
        StallFixture f({stallCandidate('a'), stallCandidate('b')});
        QStringList shown;
        QObject shownListener; // gone before shown
        QObject::connect(f.engine, &AudioPlayerService::loadingErrorChanged, &shownListener,
                         [&shown](const std::optional<LoadingError> &error) {
                             if (error)
                                 shown << error->title;
                         });
        if (pausedFirst)
            awaitTask(f.engine->pause());
        QCOMPARE(f.player().playing(), !pausedFirst);
        // The broken connection has cost the player its place.
        f.player().setProcessingState(AudioProcessingState::idle);
        f.player().advanceTo(0ms);
        f.player().raiseError(PlayerError{PlayerError::kPlaybackError, QStringLiteral("connection reset"), {}});
        QTRY_COMPARE(f.env.logLinesStartingWith(QStringLiteral("📉 cdn report(failure) via playback error: ")),
                     QStringList{QStringLiteral("📉 cdn report(failure) via playback error: ") + stallCandidate('a')});
        if (!pausedFirst) {
            QTRY_COMPARE(f.player().loads.size(), 2);
            QCOMPARE(f.player().loads.last().sources.at(0).location, stallCandidate('b') + "/podcast/a.mp3");
            QTRY_VERIFY(f.player().playing());
            QCOMPARE(f.player().seeks, QList<milliseconds>{12s});
            QCOMPARE(shown, QStringList());
            return;
        }
        QTRY_VERIFY(f.engine->currentLoadingError().has_value());
        QCOMPARE(shown, QStringList{QStringLiteral("播放错误")});
        QCOMPARE(f.engine->currentLoadingError()->message, QStringLiteral("音频播放出现问题：(2) connection reset"));
        QCOMPARE(f.player().seeks, QList<milliseconds>{12s});
        QCOMPARE(f.player().position(), 12s);
        QCOMPARE(AudioPlayerServiceProbe::routesFailedItemId(*f.engine), std::nullopt);
        QTest::qWait(300);
        QCOMPARE(f.player().loads.size(), 1);
        // Play goes on from there, on the same route.
        startDetached(f.engine->play());
        QTRY_VERIFY(f.player().playing());
        QCOMPARE(f.player().loads.size(), 1);
        QCOMPARE(f.player().currentSource()->location, stallCandidate('a') + "/podcast/a.mp3");
        QCOMPARE(f.player().position(), 12s);
    }
};

QY_TEST_MAIN(TestAudioPlayerStall)
#include "tst_audio_player_stall.moc"
