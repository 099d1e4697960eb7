// Loads that fail over between the CDN candidates of an item, over real sockets and the real player.
#include "cdn_hosts_fixture.h"
#include "qtest_printers.h"

#include "utils/guarded_context.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
const QString kCannotPlay = QStringLiteral("无法播放");

bool audible(const AudioPlayerService &engine) {
    return engine.isPlaying() && engine.currentPosition() > 0ms;
}

double appSeconds(qint64 ms) {
    return double(ms) / 1000.0;
}
} // namespace

class TestAudioPlayerFailover : public QObject {
    Q_OBJECT
private slots:
    // First: ffmpeg's log, where the HTTP status of a failed open appears, goes to the oldest libmpv instance of the
    // process, and the players of the earlier cases live on with their retired engines. Only this case needs it.
    void aMissingFileIsNotLookedForElsewhere() {
        CdnHostsFixture f({HostFault::missing, HostFault::none});
        AudioPlayerService &engine = *f.engine;
        engine.playMediaItem(CdnHostsFixture::routedTone("a"));
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentLoadingError().has_value(), 10000);
        QCOMPARE(engine.currentLoadingError()->title, QStringLiteral("加载失败"));
        QVERIFY2(engine.currentLoadingError()->message.startsWith(QStringLiteral("音频加载失败：(404) ")),
                 qPrintable(engine.currentLoadingError()->message));
        QCOMPARE(f.mediaRequests(1), std::size_t(0));
        QCOMPARE(f.failureReports(), QStringList());
        QTRY_COMPARE(f.toasts->texts.size(), 1);
    }

    // Hosts that never answer: each attempt gets its time-out, and the budget of the whole load shortens the last.
    void hangingRoutesUseTheirTimeOutsAndThenGiveUp_data() {
        QTest::addColumn<QList<HostFault>>("faults");
        QTest::addColumn<QList<double>>("attemptSeconds");
        QTest::newRow("one route") << QList<HostFault>{HostFault::hang} << QList<double>{30};
        QTest::newRow("three routes") << QList<HostFault>{HostFault::hang, HostFault::hang, HostFault::hang}
                                      << QList<double>{15, 15, 14};
    }
    void hangingRoutesUseTheirTimeOutsAndThenGiveUp() {
        QFETCH(QList<HostFault>, faults);
        QFETCH(QList<double>, attemptSeconds);
        CdnHostsFixture f(faults);
        AudioPlayerService &engine = *f.engine;
        const MediaItem item = CdnHostsFixture::routedTone("a");
        // When each attempt began (app time since the request), and when the load gave up.
        std::vector<qint64> attemptStarts;
        qint64 gaveUpAt = -1;
        const int attemptsBefore = AudioPlayerServiceProbe::loadAttempts(engine);
        const qint64 start = f.appNowMs();
        startDetached(engine.playMediaItemWithCurrentDuration(item, 2s));
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (int(attemptStarts.size()) < AudioPlayerServiceProbe::loadAttempts(engine) - attemptsBefore)
                    attemptStarts.push_back(f.appNowMs() - start);
                if (engine.currentLoadingError())
                    gaveUpAt = f.appNowMs() - start;
                return gaveUpAt >= 0;
            },
            15000));
        QCOMPARE(int(attemptStarts.size()), int(attemptSeconds.size()));
        for (std::size_t i = 0; i < attemptStarts.size(); ++i) {
            const qint64 end = i + 1 < attemptStarts.size() ? attemptStarts[i + 1] : gaveUpAt;
            const double took = appSeconds(end - attemptStarts[i]);
            // Two app seconds either way: a fifth of a real second for a busy machine.
            QVERIFY2(took >= attemptSeconds.at(qsizetype(i)) - 2 && took <= attemptSeconds.at(qsizetype(i)) + 2,
                     qPrintable(QStringLiteral("attempt %1 took %2 s").arg(i + 1).arg(took)));
            QCOMPARE(f.mediaRequests(i), std::size_t(1));
        }
        if (attemptSeconds.size() > 1) {
            // The budget of the whole load.
            const double total = appSeconds(gaveUpAt - attemptStarts[0]);
            QVERIFY2(total >= 43 && total <= 47, qPrintable(QStringLiteral("the load took %1 s").arg(total)));
        }
        QCOMPARE(engine.currentLoadingError()->title, kCannotPlay);
        QCOMPARE(engine.currentLoadingError()->message, QStringLiteral("暂时连不上音频线路，请检查网络后重试"));
        QCOMPARE(f.failureReports(), f.bases);
        QCOMPARE(AudioPlayerServiceProbe::routesFailedItemId(engine), std::optional<QString>(item.id));
        QCOMPARE(AudioPlayerServiceProbe::routesFailedPosition(engine), std::optional<milliseconds>(2s));
        // Kept for the retry: it does not clear itself.
        QTest::qWait(1500); // 15 s of app time
        QVERIFY(engine.currentLoadingError().has_value());
        QCOMPARE(engine.currentLoadingError()->title, kCannotPlay);
        QVERIFY(!engine.isPlaying());
    }

    void aRefusedRouteHandsTheLoadToTheNext() {
        CdnHostsFixture f({HostFault::refused, HostFault::none});
        AudioPlayerService &engine = *f.engine;
        engine.playMediaItem(CdnHostsFixture::routedTone("a"));
        QTRY_VERIFY_WITH_TIMEOUT(audible(engine), 10000);
        QCOMPARE(engine.player().currentSource()->location, f.urlOn(1, "a"));
        QCOMPARE(f.failureReports(), QStringList{f.bases.at(0)});
        QCOMPARE(CdnBaseUrlResolver::instance().lead(f.type), std::optional<QString>(f.bases.at(1)));
        QCOMPARE(engine.currentLoadingError(), std::nullopt);
        QCOMPARE(f.toasts->texts, QStringList());
    }

    // A new network between attempts: what failed on the old one may work now, so the first base is tried again.
    void aNewNetworkForgetsTheRoutesGivenUp() {
        CdnHostsFixture f({HostFault::forbidden, HostFault::hang});
        AudioPlayerService &engine = *f.engine;
        engine.playMediaItem(CdnHostsFixture::routedTone("a"));
        QTRY_COMPARE_WITH_TIMEOUT(f.mediaRequests(1), std::size_t(1), 10000);
        QCOMPARE(f.mediaRequests(0), std::size_t(1));
        f.connectivity->setResults({ConnectivityResult::ethernet});
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentLoadingError().has_value(), 10000);
        QCOMPARE(f.mediaRequests(0), std::size_t(2));
        QCOMPARE(f.mediaRequests(1), std::size_t(1));
        QCOMPARE(engine.currentLoadingError()->title, kCannotPlay);
    }

    void aLocalFileThatFailsHasNoRouteToReport() {
        CdnHostsFixture f({HostFault::none});
        AudioPlayerService &engine = *f.engine;
        const QString path = f.writeFile(QStringLiteral("broken.wav")); // a header and nothing else
        engine.playMediaItem(episodeItem("a", path));
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentLoadingError().has_value(), 10000);
        QCOMPARE(engine.currentLoadingError()->title, QStringLiteral("加载失败"));
        QCOMPARE(f.failureReports(), QStringList{QStringLiteral("(not attributable)")});
        QCOMPARE(CdnBaseUrlResolver::instance().lead(f.type), std::nullopt);
        QCOMPARE(f.mediaRequests(0), std::size_t(0));
    }

    void aNewerRequestSupersedesAHangingLoadSilently() {
        CdnHostsFixture f({HostFault::hang});
        AudioPlayerService &engine = *f.engine;
        f.server.serveFile("/plain/b.wav", makeWavTone(6, 660), "audio/wav");
        engine.playMediaItem(CdnHostsFixture::routedTone("a"));
        QTRY_COMPARE_WITH_TIMEOUT(f.mediaRequests(0), std::size_t(1), 10000);
        QList<std::optional<LoadingError>> published;
        QObject::connect(&engine, &AudioPlayerService::loadingErrorChanged, &engine,
                         [&](const std::optional<LoadingError> &error) { published << error; });
        const MediaItem plain = episodeItem("b", QString::fromStdString(f.server.baseUrl()) + "/plain/b.wav");
        engine.playMediaItem(plain);
        QTRY_VERIFY_WITH_TIMEOUT(audible(engine) && engine.player().currentSource()->tag.id == plain.id, 10000);
        for (const auto &error : std::as_const(published))
            if (error)
                QFAIL(qPrintable(error->title));
        QCOMPARE(f.failureReports(), QStringList());
        QCOMPARE(f.toasts->texts, QStringList());
        QCOMPARE(AudioPlayerServiceProbe::routesFailedItemId(engine), std::nullopt);
    }

    void aStartPastTheEndIsTriedThreeTimesAndThenPlays() {
        CdnHostsFixture f({HostFault::none});
        AudioPlayerService &engine = *f.engine;
        startDetached(engine.playMediaItemWithCurrentDuration(CdnHostsFixture::routedTone("a"), 100s));
        QTRY_COMPARE_WITH_TIMEOUT(f.env.logLinesStartingWith(QStringLiteral("Initial position not reached")).size(), 1,
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(audible(engine), 10000);
        QCOMPARE(engine.currentLoadingError(), std::nullopt);
    }

    // A stop while the item loads (the listener opened a video episode, or pressed the system's stop) is no
    // failure of the host: the load ends as a superseded one does.
    void aStopDuringALoadBlamesNoHost() {
        CdnHostsFixture f({HostFault::none, HostFault::none});
        AudioPlayerService &engine = *f.engine;
        engine.playMediaItem(CdnHostsFixture::routedTone("a"));
        QTRY_VERIFY_WITH_TIMEOUT(audible(engine), 10000);
        QCOMPARE(CdnBaseUrlResolver::instance().lead(f.type), std::optional<QString>(f.bases.at(0)));
        // The first host now holds the next item's answer back.
        f.hosts[0].fault("GET", "/media/podcast/b.wav", FakeFault{.delayBeforeHeadersMs = 20000, .times = 1});
        const std::size_t before = f.mediaRequests(0);
        engine.playMediaItem(CdnHostsFixture::routedTone("b"));
        QTRY_COMPARE_WITH_TIMEOUT(f.mediaRequests(0), before + 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(engine.player().processingState(), AudioProcessingState::loading, 5000);
        awaitTask(engine.stop());
        QTRY_VERIFY_WITH_TIMEOUT(!AudioPlayerServiceProbe::isSettingSource(engine), 5000);
        QTest::qWait(300);
        QCOMPARE(f.failureReports(), QStringList());
        QCOMPARE(CdnBaseUrlResolver::instance().lead(f.type), std::optional<QString>(f.bases.at(0)));
        QCOMPARE(engine.currentLoadingError(), std::nullopt);
        QCOMPARE(f.toasts->texts, QStringList());
        QCOMPARE(engine.player().processingState(), AudioProcessingState::idle);
        QVERIFY(!engine.isPlaying());
        QCOMPARE(f.mediaRequests(1), std::size_t(0));
        QCOMPARE(engine.mediaItem()->extras.value("playingEpisodeId").toString(), QStringLiteral("b"));
    }

    // No sound device (or the sound server down): every host would fail the same way, so none is blamed or left
    // for another; the listener is told to look at the sound settings, and play tries again where it was.
    void aSoundOutputThatCannotOpenBlamesNoHost() {
        const QTemporaryDir machine;
        const QString folder = machine.filePath(QStringLiteral("sound"));
        CdnHostsFixture f({HostFault::none, HostFault::none}, 7s,
                          std::make_unique<CdnHostsFixture::PcmOutputLibmpv>(folder + QStringLiteral("/out.wav")));
        AudioPlayerService &engine = *f.engine;
        engine.playMediaItem(CdnHostsFixture::routedTone("a"));
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentLoadingError().has_value(), 10000);
        QCOMPARE(engine.currentLoadingError()->title, QStringLiteral("音频输出错误"));
        QCOMPARE(engine.currentLoadingError()->message, QStringLiteral("无法打开音频输出，请检查声音设置"));
        QTest::qWait(500);
        QCOMPARE(f.failureReports(), QStringList());
        QCOMPARE(f.env.logLinesContaining(QStringLiteral("continuing on the next route")).size(), 0);
        QCOMPARE(f.mediaRequests(1), std::size_t(0));
        QCOMPARE(engine.player().currentSource()->location, f.urlOn(0, "a"));
        QCOMPARE(engine.mediaItem()->extras.value("playingEpisodeId").toString(), QStringLiteral("a"));
        QCOMPARE(AudioPlayerServiceProbe::routesFailedItemId(engine), std::nullopt);

        // The sound comes back; play opens the output again, on the same host.
        QVERIFY(QDir().mkpath(folder));
        bool sounded = false;
        QObject::connect(&engine, &AudioPlayerService::positionChanged, &engine,
                         [&](milliseconds position) { sounded = sounded || position > 0ms; });
        startDetached(engine.play());
        QTRY_VERIFY_WITH_TIMEOUT(sounded, 10000);
        QCOMPARE(engine.player().currentSource()->location, f.urlOn(0, "a"));
        QCOMPARE(f.mediaRequests(1), std::size_t(0));
        QCOMPARE(f.failureReports(), QStringList());
        QVERIFY(QFileInfo(folder + QStringLiteral("/out.wav")).size() > 44);
        awaitTask(engine.stop());
    }
};

QY_TEST_MAIN(TestAudioPlayerFailover)
#include "tst_audio_player_failover.moc"
