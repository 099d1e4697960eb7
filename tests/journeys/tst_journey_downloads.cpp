// Downloads survive: the listener downloads two episodes and the app is killed (SIGKILL) in the middle of the first
// file; started again over the same home, the download manager lists both, they resume where the part file ends
// and finish byte for byte as served, and one plays with the sample server gone. The app runs as the host program
// in child processes (see journey_host_hook.cpp); the sample server runs here.
#include "journey_app.h"

#include "generated/build_settings.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>

namespace {
// "枕边故事集": its first two episodes, 128 044 and 112 044 bytes of audio.
const QString kAlbumId = QStringLiteral("a1b00000-0000-4000-8000-000000000202");
const QStringList kEpisodeIds{QStringLiteral("e0150de0-0000-4000-8000-000000001004"),
                              QStringLiteral("e0150de0-0000-4000-8000-000000001005")};

// The host program run by a journey: reads its lines as they come, fed with words on its input.
class Host {
public:
    Host(const QProcessEnvironment &environment, const QString &phase, const QString &logPath) : _logPath(logPath) {
        QProcessEnvironment env = environment;
        _process.setStandardErrorFile(logPath);
        env.insert(QStringLiteral("QY_JOURNEY_PHASE"), phase);
        _process.setProcessEnvironment(env);
        _process.start(QStringLiteral(QY_JOURNEY_HOST), QStringList());
    }
    ~Host() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    bool started() { return _process.waitForStarted(10000); }
    // Everything printed so far.
    QStringList lines() {
        _out += QString::fromUtf8(_process.readAllStandardOutput());
        return _out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool printed(const QString &line) { return lines().contains(line); }
    bool failed() {
        for (const QString &line : lines()) {
            if (line.startsWith(QStringLiteral("error:")))
                return true;
        }
        return _process.state() == QProcess::NotRunning;
    }
    QStringList linesStartingWith(const QString &prefix) {
        QStringList found;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }
    // Waits until the host prints line (or fails); on a failure shows what it printed and logged.
    bool waitFor(const std::function<bool()> &done, int timeoutMs) {
        const bool ok = journey::waitFor([&] { return done() || failed(); }, timeoutMs) && !failed();
        if (!ok) {
            QFile log(_logPath);
            log.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "--- host output ---\n%s\n--- host log (tail) ---\n%s\n", _out.toUtf8().constData(),
                         log.readAll().right(20000).constData());
        }
        return ok;
    }
    void write(const QByteArray &bytes) { _process.write(bytes); }
    void killHard() {
        ::kill(pid_t(_process.processId()), SIGKILL);
        _process.waitForFinished(10000);
    }
    QProcess &process() { return _process; }

private:
    QString _logPath;
    QProcess _process;
    QString _out;
};

// The files under folder with their sizes, by path.
std::map<QString, qint64> filesUnder(const QString &folder) {
    std::map<QString, qint64> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = QFileInfo(path).size();
    }
    return files;
}

std::map<QString, qint64> partFiles(const QString &folder) {
    std::map<QString, qint64> parts;
    for (const auto &[path, size] : filesUnder(folder)) {
        if (path.endsWith(QStringLiteral(".part")))
            parts[path] = size;
    }
    return parts;
}

// The media paths served by GET since the log was cleared, with the Range each asked for.
std::vector<std::pair<std::string, std::string>> mediaGets(const FakeBackend &server) {
    std::vector<std::pair<std::string, std::string>> gets;
    for (const FakeRequest &request : server.requests()) {
        if (request.method == "GET" && request.path.rfind("/cdn/podcast/", 0) == 0)
            gets.emplace_back(request.path, request.header("Range"));
    }
    return gets;
}
} // namespace

class TestJourneyDownloads : public QObject {
    Q_OBJECT
private slots:
    void downloadsSurviveAKill() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        FakeBackend mirror;
        installSampleMediaMirror(mirror);
        QVERIFY(mirror.start());
        FakeBackend server;
        SampleCdnOptions cdn;
        cdn.mirror = &mirror;
        installSampleServer(
            server, [](const std::string &) {}, cdn);
        // The catalogue names the sample server's usual port; downloads fetch those addresses as they stand.
        server.rewriteBaseInJson("http://127.0.0.1:" + std::to_string(BuildSettings::kSampleServerPort));
        QVERIFY(server.start());
        // The episode audio at 20 KB/s: the first file takes seconds, long enough to be killed in its middle.
        const FakeFault slow{.slowBodyChunkBytes = 2048, .slowBodyIntervalMs = 100};
        for (FakeBackend *host : {&server, &mirror})
            host->fault("GET", "/cdn/podcast/*", slow);

        // The host's home, pointed at the sample server by the stored overrides a user's settings would hold.
        const QString data = home.filePath(QStringLiteral("data"));
        {
            SharedPreferencesPlugin preferences(data + QStringLiteral("/qingyu-tingfang/preferences.json"));
            awaitTask(preferences.load());
            const QString base = QString::fromStdString(server.baseUrl());
            QVERIFY(awaitTask(preferences.setString(QStringLiteral("apiBaseUrl"), base)));
            QVERIFY(awaitTask(preferences.setString(QStringLiteral("cdnProbeBaseUrl"), base)));
            const QString candidates = journey::cdnCandidatesOf(server);
            QVERIFY(!candidates.isEmpty());
            QVERIFY(awaitTask(preferences.setString(QStringLiteral("cdnBaseUrlConfigJson"), candidates)));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        for (const char *folder : {"CONFIG", "CACHE", "STATE"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
                       home.filePath(QString::fromLatin1(folder).toLower()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QY_AUDIO_OUTPUT"), QStringLiteral("null"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));

        // First run: two downloads from the player, then SIGKILL while the first file is half there.
        std::map<QString, qint64> partsAtKill;
        {
            Host first(env, QStringLiteral("download:") + kAlbumId, home.filePath(QStringLiteral("first-run.log")));
            QVERIFY(first.started());
            QVERIFY(first.waitFor([&] { return first.printed(QStringLiteral("queued")); }, 60000));
            QCOMPARE(
                first.linesStartingWith(QStringLiteral("added ")),
                (QStringList{QStringLiteral("added ") + kEpisodeIds[0], QStringLiteral("added ") + kEpisodeIds[1]}));
            QVERIFY(first.waitFor(
                [&] { return !partFiles(home.path()).empty() && partFiles(home.path()).begin()->second >= 4096; },
                20000));
            first.killHard();
            QCOMPARE(first.process().exitStatus(), QProcess::CrashExit);
            partsAtKill = partFiles(home.path());
        }
        // One file begun and cut off; the other still waits; nothing finished.
        QCOMPARE(partsAtKill.size(), std::size_t(1));
        const auto [partPath, partSize] = *partsAtKill.begin();
        QVERIFY2(partSize > 0 && partSize < 128044, qPrintable(QString::number(partSize)));

        // Second run, at full speed: the download manager lists both; they resume and finish.
        for (FakeBackend *host : {&server, &mirror}) {
            host->clearFaults();
            host->clearLog();
        }
        Host again(env, QStringLiteral("resume"), home.filePath(QStringLiteral("second-run.log")));
        QVERIFY(again.started());
        QVERIFY(again.waitFor([&] { return again.printed(QStringLiteral("done")); }, 90000));
        const QStringList rows = again.linesStartingWith(QStringLiteral("row "));
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[0].startsWith(QStringLiteral("row ") + kEpisodeIds[0]), qPrintable(rows.join('\n')));
        QVERIFY2(rows[1].startsWith(QStringLiteral("row ") + kEpisodeIds[1]), qPrintable(rows.join('\n')));
        // The cut-off one shows the bytes it has on disk.
        QVERIFY2(rows[0].endsWith(QLatin1Char(' ') + QString::number(partSize)), qPrintable(rows.join('\n')));

        // The cut-off file went on from where its part file ended; the other was asked for from its start.
        const auto gets = mediaGets(server);
        const std::string resumeRange = "bytes=" + std::to_string(partSize) + "-";
        bool resumed = false;
        for (const auto &[path, range] : gets)
            resumed = resumed || range == resumeRange;
        QVERIFY2(resumed, qPrintable(QString::fromStdString(resumeRange)));

        // Both finished files are byte for byte what the server serves.
        const QStringList completed = again.linesStartingWith(QStringLiteral("completed "));
        QCOMPARE(completed.size(), 2);
        QStringList finishedIds;
        httplib::Client client("127.0.0.1", server.port());
        for (const QString &line : completed) {
            const QStringList parts = line.split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 3);
            finishedIds << parts[1];
            QFile file(parts[2]);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(parts[2]));
            const QByteArray bytes = file.readAll();
            bool same = false;
            for (const auto &[path, range] : gets) {
                const httplib::Result served = client.Get(path);
                same = same || (served && served->status == 200 && QByteArray::fromStdString(served->body) == bytes);
            }
            QVERIFY2(same, qPrintable(parts[2]));
        }
        finishedIds.sort();
        QCOMPARE(finishedIds, kEpisodeIds);
        QVERIFY(partFiles(home.path()).empty());

        // Offline: the sample server and its mirror are gone; the first finished download plays from its file.
        server.stop();
        mirror.stop();
        again.write("play\n");
        QVERIFY(again.waitFor([&] { return !again.linesStartingWith(QStringLiteral("played ")).isEmpty(); }, 30000));
        const QStringList played = again.linesStartingWith(QStringLiteral("played ")).first().split(QLatin1Char(' '));
        QCOMPARE(played.size(), 4);
        QCOMPARE(played[1], completed.first().split(QLatin1Char(' '))[2]);
        QVERIFY(played[2].toLongLong() > 1000);
        QCOMPARE(played[3], QStringLiteral("AudioPlayingPage"));
        qInfo().noquote() << "killed with" << partSize << "bytes of the first file on disk;"
                          << rows.join(QStringLiteral("; ")) << "; resumed with" << QString::fromStdString(resumeRange)
                          << ";" << played.join(QLatin1Char(' '));
    }
};

int main(int argc, char *argv[]) {
    return QY_RUN_TEST_CLASS(TestJourneyDownloads, argc, argv);
}
#include "tst_journey_downloads.moc"
