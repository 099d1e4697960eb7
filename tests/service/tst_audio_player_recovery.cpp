// What happens when a playing item breaks off: it goes on from another CDN route at its position, or it stops there
// with one error for the listener. Real sockets and the real player.
#include "cdn_hosts_fixture.h"
#include "qtest_printers.h"

#include "repository/cdn_probe_repository.h"
#include "utils/guarded_context.h"

#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
constexpr std::chrono::seconds kGiveUpAtOnce{0};

bool isAudible(const AudioPlayerService &engine) {
    return engine.isPlaying() && engine.currentPosition() > 0ms;
}

// Every error the listener was shown, in order (clearings left out).
struct ShownErrors {
    QStringList titles;
    explicit ShownErrors(AudioPlayerService &engine) {
        QObject::connect(&engine, &AudioPlayerService::loadingErrorChanged, &engine,
                         [this](const std::optional<LoadingError> &error) {
                             if (error)
                                 titles << error->title;
                         });
    }
};

std::size_t probeRuns(const CdnHostsFixture &f) {
    return f.server.count("GET", CdnProbeRepository::configPath.toStdString());
}
} // namespace

class TestAudioPlayerRecovery : public QObject {
    Q_OBJECT
private slots:
    void aBrokenBodyGoesOnFromTheNextRoute() {
        CdnHostsFixture f({HostFault::none, HostFault::none}, kGiveUpAtOnce);
        f.breakOff(0, "a", 2.0);
        AudioPlayerService &engine = *f.engine;
        ShownErrors shown(engine);
        engine.playMediaItem(CdnHostsFixture::routedTone("a"));
        QTRY_VERIFY_WITH_TIMEOUT(isAudible(engine), 10000);
        QCOMPARE(engine.player().currentSource()->location, f.urlOn(0, "a"));
        QTRY_COMPARE_WITH_TIMEOUT(engine.player().currentSource()->location, f.urlOn(1, "a"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(isAudible(engine) && engine.player().processingState() == AudioProcessingState::ready,
                                 10000);
        const milliseconds resumedAt = engine.currentPosition();
        QVERIFY2(resumedAt >= 1s && resumedAt <= 3s, qPrintable(QString::number(resumedAt.count())));
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentPosition() > resumedAt + 500ms, 5000);
        QCOMPARE(shown.titles, QStringList());
        QCOMPARE(f.failureReports(), QStringList{f.bases.at(0)});
        QTRY_COMPARE(CdnBaseUrlResolver::instance().lead(f.type), std::optional<QString>(f.bases.at(1)));
        QTRY_COMPARE(probeRuns(f), std::size_t(1));
        QCOMPARE(f.toasts->texts, QStringList());
    }

    // Without another route the item stops where it broke off, with one error that says why.
    void aBreakWithoutAnotherRouteStopsWithOneError_data() {
        QTest::addColumn<int>("restStatus");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("reported");
        QTest::newRow("cut") << 0 << true << "播放错误" << true;
        QTest::newRow("rest missing") << 404 << true << "资源错误" << false;
        QTest::newRow("rest forbidden") << 403 << true << "资源错误" << true;
        QTest::newRow("offline") << 0 << false << "网络错误" << false;
    }
    void aBreakWithoutAnotherRouteStopsWithOneError() {
        QFETCH(int, restStatus);
        QFETCH(bool, online);
        QFETCH(QString, title);
        QFETCH(bool, reported);
        // An offline device would have another route; it is never tried while offline.
        CdnHostsFixture f(online ? QList<HostFault>{HostFault::none}
                                 : QList<HostFault>{HostFault::none, HostFault::none},
                          kGiveUpAtOnce);
        f.breakOff(0, "a", 2.0, restStatus);
        AudioPlayerService &engine = *f.engine;
        ShownErrors shown(engine);
        engine.playMediaItem(CdnHostsFixture::routedTone("a"));
        QTRY_VERIFY_WITH_TIMEOUT(isAudible(engine), 10000);
        if (!online)
            f.connectivity->results = {ConnectivityResult::none};
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentLoadingError().has_value(), 10000);
        QCOMPARE(shown.titles, QStringList{title});
        if (title == QStringLiteral("播放错误"))
            QVERIFY2(engine.currentLoadingError()->message.startsWith(QStringLiteral("音频播放出现问题：(2) ")),
                     qPrintable(engine.currentLoadingError()->message));
        QCOMPARE(f.failureReports(), reported ? QStringList{f.bases.at(0)} : QStringList());
        QVERIFY(!engine.isPlaying());
        QCOMPARE(engine.player().currentSource()->location, f.urlOn(0, "a"));
        // Kept where it stopped (the player reports the break somewhat before the cut is heard).
        QVERIFY2(engine.currentPosition() >= 500ms && engine.currentPosition() <= 2100ms,
                 qPrintable(QString::number(engine.currentPosition().count())));
        QTRY_COMPARE(probeRuns(f), std::size_t(1));
        if (!online)
            QCOMPARE(f.mediaRequests(1), std::size_t(0));
    }

    // Both routes break: the second break finds no route left, and the item waits at its position for play().
    void routesUsedUpWhilePlayingWaitForPlayAtTheKeptPosition() {
        CdnHostsFixture f({HostFault::none, HostFault::none}, kGiveUpAtOnce);
        f.breakOff(0, "a", 2.5);
        f.breakOff(1, "a", 3.5);
        AudioPlayerService &engine = *f.engine;
        const MediaItem item = CdnHostsFixture::routedTone("a");
        ShownErrors shown(engine);
        engine.playMediaItem(item);
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentLoadingError().has_value(), 15000);
        QCOMPARE(shown.titles, QStringList{QStringLiteral("无法播放")});
        QCOMPARE(f.failureReports(), f.bases);
        QCOMPARE(AudioPlayerServiceProbe::routesFailedItemId(engine), std::optional<QString>(item.id));
        const std::optional<milliseconds> kept = AudioPlayerServiceProbe::routesFailedPosition(engine);
        // Where the second route broke, past where the first one did.
        QVERIFY2(kept && *kept > 1500ms && *kept <= 3600ms, qPrintable(QString::number(kept ? kept->count() : -1)));

        // A seek moves where the retry starts; play() then loads the item afresh from the first route.
        awaitTask(engine.seek(1s));
        QCOMPARE(AudioPlayerServiceProbe::routesFailedPosition(engine), std::optional<milliseconds>(1s));
        const std::size_t firstHostRequests = f.mediaRequests(0);
        startDetached(engine.play());
        QTRY_VERIFY_WITH_TIMEOUT(isAudible(engine) && !engine.currentLoadingError(), 10000);
        QVERIFY(f.mediaRequests(0) > firstHostRequests);
        QCOMPARE(engine.player().currentSource()->location, f.urlOn(0, "a"));
        QVERIFY2(engine.currentPosition() >= 1s && engine.currentPosition() < 2500ms,
                 qPrintable(QString::number(engine.currentPosition().count())));
    }
};

QY_TEST_MAIN(TestAudioPlayerRecovery)
#include "tst_audio_player_recovery.moc"
