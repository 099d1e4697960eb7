// Downloads survive: the listener downloads two episodes and the app is killed (SIGKILL) in the middle of the first
// file; started again over the same home, the download manager lists both, they resume where the part file ends
// and finish byte for byte as served, and one plays with the sample server gone. The app runs as the host program
// in child processes (see journey_host_hook.cpp); the sample server runs here.
#include "journey_app.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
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
        JourneyServers servers;
        QString why;
        QVERIFY2(servers.startServers(&why), qPrintable(why));
        FakeBackend &server = servers.server;
        FakeBackend &mirror = servers.mirror;
        // The episode audio at 20 KB/s: the first file takes seconds, long enough to be killed in its middle.
        const FakeFault slow{.slowBodyChunkBytes = 2048, .slowBodyIntervalMs = 100};
        for (FakeBackend *host : {&server, &mirror})
            host->fault("GET", "/cdn/podcast/*", slow);

        // The host's home, pointed at the sample server by the stored overrides a user's settings would hold.
        JourneyHome home;
        QVERIFY(home.dir.isValid());
        QVERIFY(home.pointAt(servers));

        // First run: two downloads from the player, then SIGKILL while the first file is half there.
        std::map<QString, qint64> partsAtKill;
        {
            JourneyChild first(home, QStringLiteral("download:") + kAlbumId, QStringLiteral("first-run.log"));
            QVERIFY(first.started());
            QVERIFY(first.waitFor([&] { return first.printed(QStringLiteral("queued")); }, 60000));
            QCOMPARE(
                first.linesStartingWith(QStringLiteral("added ")),
                (QStringList{QStringLiteral("added ") + kEpisodeIds[0], QStringLiteral("added ") + kEpisodeIds[1]}));
            QVERIFY(first.waitFor(
                [&] {
                    return !partFiles(home.dir.path()).empty() && partFiles(home.dir.path()).begin()->second >= 4096;
                },
                20000));
            first.killHard();
            QCOMPARE(first.process().exitStatus(), QProcess::CrashExit);
            partsAtKill = partFiles(home.dir.path());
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
        JourneyChild again(home, QStringLiteral("download-resume"), QStringLiteral("second-run.log"));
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
        QVERIFY(partFiles(home.dir.path()).empty());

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
