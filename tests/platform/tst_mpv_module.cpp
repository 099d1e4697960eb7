#include "test_env.h"

#include "fake_backend.h"
#include "first_screen_gate.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "plugins/audio_player/deferred_audio_player.h"
#include "plugins/mpv/mpv_module.h"
#include "plugins/video_player/video_player_plugin.h"
#include "sample_catalogue.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <fstream>
#include <sstream>

using std::chrono::milliseconds;

namespace {
// Whether a shared library whose file name starts so is mapped into this process.
bool loadedHere(const QString &name) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return QString::fromStdString(text.str()).contains(QLatin1Char('/') + name);
}

// The shared libraries the file needs, directly or through others, as the dynamic loader resolves them.
QString librariesOf(const QString &file) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {file});
    if (!ldd.waitForFinished(20000) || ldd.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(ldd.readAllStandardOutput());
}

// The names of this process's threads.
QStringList threadNames() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

QString besideTheProgram(const QString &name) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

MediaItem moduleItem(const QString &id) {
    MediaItem media;
    media.id = id;
    media.title = id;
    return media;
}
} // namespace

// libmpv is loaded with the library of the players, by the first player that is given something to play or by
// the first screen: nothing else of ours links it. The cases run in order, in a process of their own.
class TestMpvModule : public QObject {
    Q_OBJECT
private:
    FakeBackend _backend;

    QString url(const QString &path) const { return QString::fromStdString(_backend.baseUrl()) + path; }

private slots:
    void initTestCase() {
        QVERIFY(_backend.start());
        _backend.serveFile("/tone2.wav", makeWavTone(2, 440), "audio/wav");
    }

    void cleanup() {
        FirstScreenGate::release();
        MpvModule::setPath(QString());
    }

    void noProgramOrLibraryOfOursNeedsLibmpv_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("platform library") << besideTheProgram(QStringLiteral("libqy_platform.so"));
        QTest::newRow("app library") << besideTheProgram(QStringLiteral("libApp.so"));
        QTest::newRow("host program") << QStringLiteral(QY_HOST_PROGRAM);
        QTest::newRow("this test program") << QCoreApplication::applicationFilePath();
    }
    void noProgramOrLibraryOfOursNeedsLibmpv() {
        QFETCH(QString, file);
        const QString libraries = librariesOf(file);
        QVERIFY2(libraries.contains(QStringLiteral("libQt6Core")), qPrintable(file + ": " + libraries));
        QVERIFY2(!libraries.contains(QStringLiteral("libmpv")), qPrintable(libraries));
    }

    // The check above can see libmpv where it is needed.
    void thePlayersLibraryNeedsLibmpv() {
        QVERIFY(librariesOf(MpvModule::defaultPath()).contains(QStringLiteral("libmpv.so")));
    }

    void aMissingLibraryFailsTheLoadAsALocalError() {
        TestEnv env;
        QVERIFY(!loadedHere(QStringLiteral("libmpv.so")));
        MpvModule::setPath(env.home() + QStringLiteral("/libqy_mpv_players.so"));
        FirstScreenGate::hold();
        AudioPlayerPlugin plugin;
        plugin.setAudioOutput(QStringLiteral("null"));
        const std::unique_ptr<IAudioPlayer> player = plugin.createPlayer();
        QList<PlayerError> errors;
        connect(player.get(), &IAudioPlayer::errorOccurred, this, [&](const PlayerError &error) { errors << error; });
        try {
            awaitTask(player->setAudioSources({AudioSource::uri(url("/tone2.wav"), moduleItem("a"))}));
            QFAIL("the load did not fail");
        } catch (const PlayerException &e) {
            QCOMPARE(e.code(), PlayerError::kAudioOutputError);
            QVERIFY2(e.message().contains(QStringLiteral("cannot load the media player library")),
                     qPrintable(e.message()));
        }
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.front().isLocal());

        VideoPlayerPlugin video;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, video.networkUrl(url("/clip.mp4")));
        QVERIFY(!MpvModule::isLoaded());
        QVERIFY(!loadedHere(QStringLiteral("libmpv.so")));
    }

    void libmpvComesWithTheFirstLoad() {
        TestEnv env;
        QVERIFY(!loadedHere(QStringLiteral("libmpv.so")));
        QVERIFY(!loadedHere(QString::fromLatin1(MpvModule::kLibraryName)));
        // Made during start-up, before the first screen: the engine's player.
        FirstScreenGate::hold();
        AudioPlayerPlugin plugin;
        plugin.setAudioOutput(QStringLiteral("null"));
        const std::unique_ptr<IAudioPlayer> player = plugin.createPlayer();
        awaitTask(player->setSpeed(2.0));
        QTest::qWait(100);
        QVERIFY(!loadedHere(QStringLiteral("libmpv.so")));

        const auto duration =
            awaitTask(player->setAudioSources({AudioSource::uri(url("/tone2.wav"), moduleItem("a"))}));
        QVERIFY(loadedHere(QStringLiteral("libmpv.so")));
        QVERIFY(MpvModule::isLoaded());
        QVERIFY(duration && *duration > milliseconds(1900) && *duration < milliseconds(2100));
        QCOMPARE(player->speed(), 2.0);
        QCOMPARE(player->processingState(), AudioProcessingState::ready);
        QCoro::Task<> playing = player->play();
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > milliseconds(300), 5000);
        awaitTask(player->pause());
        awaitTask(std::move(playing));
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
    }

    // A player's session runs none of libmpv's built-in Lua scripts (stats overlay, console): nothing could open
    // them, and each kept a thread, a Lua state and a subtitle renderer for the process's life.
    void noBuiltInScriptRunsBesideAPlayer() {
        TestEnv env;
        AudioPlayerPlugin plugin;
        plugin.setAudioOutput(QStringLiteral("null"));
        const std::unique_ptr<IAudioPlayer> player = plugin.createPlayer();
        const auto duration =
            awaitTask(player->setAudioSources({AudioSource::uri(url("/tone2.wav"), moduleItem("b"))}));
        QVERIFY(duration);
        QVERIFY(!threadNames().isEmpty());
        QVERIFY2(!threadNames().contains(QStringLiteral("mpv/lua script")),
                 qPrintable(threadNames().join(QStringLiteral(", "))));
    }

    void theFirstScreenStartsAWaitingPlayer() {
        FirstScreenGate::hold();
        AudioPlayerPlugin plugin;
        plugin.setAudioOutput(QStringLiteral("null"));
        const std::unique_ptr<IAudioPlayer> player = plugin.createPlayer();
        auto *deferred = qobject_cast<DeferredAudioPlayer *>(player.get());
        QVERIFY(deferred);
        QVERIFY(!deferred->started());
        FirstScreenGate::release();
        QTRY_VERIFY_WITH_TIMEOUT(deferred->started(), 5000);
    }
};

QY_TEST_MAIN(TestMpvModule)
#include "tst_mpv_module.moc"
