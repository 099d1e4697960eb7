// Media keys from a real client: playerctl, the desktop's own MPRIS client, finds the app's player on the session
// bus, reads what plays, and its pause, play, next and position commands reach the playback engine.
#include "journey_app.h"

#include "interfaces/media_item.h"
#include "plugins/media_session/media_session_plugin.h"
#include "screen/program/rec_col_details_page.h"
#include "service/audio_player_service.h"
#include "widget/bot_play_widget.h"
#include "widget/delegate_list_view.h"
#include "widget/episode_item_widget.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {
// The album of three short episodes: "灯塔守望者" (8 s), "潮汐与渔歌" (7 s), then a 3 s one.
const QString kAlbumId = QStringLiteral("a1b00000-0000-4000-8000-000000000202");
const QString kFirstTitle = QStringLiteral("灯塔守望者");
const QString kSecondTitle = QStringLiteral("潮汐与渔歌");

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};
} // namespace

class TestJourneyMediaKeys : public QObject {
    Q_OBJECT
private:
    QString _player;

    // Runs playerctl on the player while the loop keeps turning: the app answers the bus on this very thread.
    Outcome playerctl(const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player"), _player} + arguments);
        Outcome outcome;
        outcome.finished = journey::waitFor([&] { return process.state() == QProcess::NotRunning; }, 15000);
        if (!outcome.finished) {
            process.kill();
            process.waitForFinished(2000);
        }
        outcome.exitCode = process.exitCode();
        outcome.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        outcome.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return outcome;
    }

    // playerctl's answer to a query, empty when it failed.
    QString ask(const QStringList &arguments) {
        const Outcome outcome = playerctl(arguments);
        return outcome.finished && outcome.exitCode == 0 ? outcome.out : QString();
    }

    static QString playingTitle() {
        const std::optional<MediaItem> item = journey::engine() ? journey::engine()->mediaItem() : std::nullopt;
        return item ? item->title : QString();
    }

private slots:
    void playerctlControlsTheAppsPlayer() {
        if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
            QSKIP("playerctl is not installed (scripts/install-deps.sh installs it): no real MPRIS client to drive");
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus runs here (run the test under dbus-run-session): the player cannot be seen");

        JourneyApp f;
        QString why;
        QVERIFY2(f.start(&why), qPrintable(why));

        // The listener starts the album's first episode from its page.
        f.router()->go(QStringLiteral("/album/") + kAlbumId);
        QTRY_VERIFY_WITH_TIMEOUT(f.page<RecColDetailsPage>(), 10000);
        auto *album = f.page<RecColDetailsPage>();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(0)), 15000);
        auto *row = qobject_cast<EpisodeItemWidget *>(album->list()->builtRowWidget(0));
        QCOMPARE(row->values().title, kFirstTitle);
        journey::tap(row);
        QTRY_VERIFY_WITH_TIMEOUT(journey::engine() && journey::engine()->isPlaying(), 20000);
        QCOMPARE(playingTitle(), kFirstTitle);

        // The session's bus name, as playerctl names players (without the MPRIS prefix).
        auto *session = dynamic_cast<MediaSessionPlugin *>(f.window->engineView()->registry().find<IMediaSession>());
        QVERIFY(session);
        QTRY_VERIFY_WITH_TIMEOUT(session->isRegistered(), 10000);
        _player = session->busName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
        QVERIFY(!_player.isEmpty());

        // playerctl lists the player and reads the title.
        QProcess list;
        list.start(QStringLiteral("playerctl"), {QStringLiteral("--list-all")});
        QVERIFY(journey::waitFor([&] { return list.state() == QProcess::NotRunning; }));
        QVERIFY2(QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n')).contains(_player),
                 qPrintable(_player));
        QTRY_COMPARE_WITH_TIMEOUT(ask({QStringLiteral("metadata"), QStringLiteral("title")}), kFirstTitle, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ask({QStringLiteral("status")}), QStringLiteral("Playing"), 10000);

        // Pause reaches the engine, and the status follows.
        Outcome paused = playerctl({QStringLiteral("pause")});
        QVERIFY2(paused.finished && paused.exitCode == 0, qPrintable(paused.err));
        QTRY_VERIFY_WITH_TIMEOUT(!journey::engine()->isPlaying(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ask({QStringLiteral("status")}), QStringLiteral("Paused"), 10000);

        // A position set from outside moves the engine, and the position playerctl reads follows it.
        Outcome moved = playerctl({QStringLiteral("position"), QStringLiteral("4")});
        QVERIFY2(moved.finished && moved.exitCode == 0, qPrintable(moved.err));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(journey::engine()->currentPosition().count() - 4000) < 300, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(ask({QStringLiteral("position")}).toDouble() - 4.0) < 0.3, 10000);
        QVERIFY(!journey::engine()->isPlaying());

        // Play resumes from there; the reported position moves on with the engine's.
        Outcome resumed = playerctl({QStringLiteral("play")});
        QVERIFY2(resumed.finished && resumed.exitCode == 0, qPrintable(resumed.err));
        QTRY_VERIFY_WITH_TIMEOUT(journey::engine()->isPlaying(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ask({QStringLiteral("status")}), QStringLiteral("Playing"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ask({QStringLiteral("position")}).toDouble() > 4.3, 10000);
        QVERIFY(journey::engine()->currentPosition() > 4000ms);

        // Next goes to the album's second episode; the title playerctl reads and the mini player's follow.
        Outcome next = playerctl({QStringLiteral("next")});
        QVERIFY2(next.finished && next.exitCode == 0, qPrintable(next.err));
        QTRY_COMPARE_WITH_TIMEOUT(playingTitle(), kSecondTitle, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ask({QStringLiteral("metadata"), QStringLiteral("title")}), kSecondTitle, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(album->botPlayWidget()->state()->titleLabel()->text(), kSecondTitle, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(journey::engine()->isPlaying(), 10000);
    }
};

int main(int argc, char *argv[]) {
    return QY_RUN_TEST_CLASS(TestJourneyMediaKeys, argc, argv);
}
#include "tst_journey_media_keys.moc"
