// Journey: search and resume. The host program runs twice as a child process over one home folder, against the
// sample server in this process: the first run searches, opens an album from the results, plays an episode and
// quits by closing its window; the second run finds the album's continue-listening card offering that episode at
// its place, and tapping it resumes there.
#include "journey_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
const std::string kResumeEpisodeId = "e0150de0-0000-4000-8000-000000001005";
const QString kResumeEpisode = QStringLiteral("潮汐与渔歌");
const QString kResumeAlbum = QStringLiteral("岛屿声音合辑");
// How far the first run plays before it quits: past the 15 s skip.
constexpr int kPlayPastMs = 17000;

struct HostRun {
    int exitCode = -1;
    bool crashed = false;
    QMap<QString, QString> seen; // the "journey: key=value" lines
    QString out;
    QString err;
};

// The home both runs share, as a listener's: its folders, and its stored settings pointed at the server.
struct SharedHome {
    QTemporaryDir dir;
    QString data() const { return dir.filePath(QStringLiteral("data")); }
    QString preferencesFile() const { return data() + QStringLiteral("/qingyu-tingfang/preferences.json"); }

    QProcessEnvironment environment(const QString &steps) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        for (const char *folder : {"CONFIG", "CACHE", "STATE"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(folder)),
                       dir.filePath(QString::fromLatin1(folder).toLower()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QY_AUDIO_OUTPUT"), QStringLiteral("null"));
        env.insert(QStringLiteral("QY_JOURNEY_STEPS"), steps);
        return env;
    }

    HostRun run(const QString &steps, const QMap<QString, QString> &extra = {}) const {
        QProcessEnvironment env = environment(steps);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            env.insert(it.key(), it.value());
        QProcess host;
        host.setProcessEnvironment(env);
        host.setChildProcessModifier([] {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
        });
        host.start(QStringLiteral(QY_JOURNEY_HOST), QStringList());
        HostRun result;
        if (!host.waitForStarted(10000))
            return result;
        if (!host.waitForFinished(90000)) {
            host.kill();
            host.waitForFinished(5000);
        }
        result.out = QString::fromUtf8(host.readAllStandardOutput());
        result.err = QString::fromUtf8(host.readAllStandardError());
        result.crashed = host.exitStatus() != QProcess::NormalExit;
        result.exitCode = host.exitCode();
        if (result.crashed || result.exitCode != 0)
            qWarning().noquote() << "the host's output:\n" << result.out << "\nthe host's errors:\n" << result.err;
        for (const QString &line : result.out.split(QLatin1Char('\n'))) {
            if (!line.startsWith(QStringLiteral("journey: ")))
                continue;
            const QString entry = line.mid(9);
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            if (eq > 0)
                result.seen.insert(entry.left(eq), entry.mid(eq + 1));
        }
        return result;
    }
};

QString whatHappened(const HostRun &run) {
    return run.out;
}
} // namespace

class TestJourneySearchResume : public QObject {
    Q_OBJECT
private slots:
    void aSearchedEpisodeResumesAfterARestart() {
        JourneyServer server;
        SharedHome home;
        QVERIFY(home.dir.isValid());
        QVERIFY(pointHomeAt(home.preferencesFile(), server.baseUrl()));

        // First run: search, the album from the results, play, skip ahead, quit by closing the window.
        const HostRun first =
            home.run(QStringLiteral("play"), {{"QY_JOURNEY_PLAY_PAST_MS", QString::number(kPlayPastMs)}});
        QVERIFY2(!first.crashed && first.exitCode == 0, qPrintable(whatHappened(first)));
        QVERIFY2(!first.seen.contains(QStringLiteral("failed")), qPrintable(whatHappened(first)));
        QVERIFY(first.seen.value(QStringLiteral("episodeResults")).split(QLatin1Char('|')).contains(kResumeEpisode));
        QVERIFY(first.seen.value(QStringLiteral("albumResults")).split(QLatin1Char('|')).contains(kResumeAlbum));
        QCOMPARE(first.seen.value(QStringLiteral("played")), QString::fromStdString(kResumeEpisodeId));
        QVERIFY(first.seen.contains(QStringLiteral("quitting")));
        const int quitAtMs = first.seen.value(QStringLiteral("quitAtMs")).toInt();
        QVERIFY(quitAtMs >= kPlayPastMs);
        QVERIFY2(!first.err.contains(QStringLiteral("mainErr:")), qPrintable(whatHappened(first)));

        // The server was asked for the keyword's episodes and albums, and kept the place the run left.
        const auto keyworded = [&](const std::string &path) {
            for (const FakeRequest &request : server.received("GET", kJourneyApi + path)) {
                if (request.queryParam("Filter") == "海")
                    return true;
            }
            return false;
        };
        QVERIFY(keyworded("/episode/flutter"));
        QVERIFY(keyworded("/album/flutter"));
        double savedSeconds = -1;
        for (const FakeRequest &request : server.received("POST", kJourneyApi + "/play-history")) {
            const qy::ordered_json body = qy::ordered_json::parse(request.body, nullptr, false);
            if (body.is_object() && body.value("episodeId", std::string()) == kResumeEpisodeId &&
                body.contains("currentDuration") && body["currentDuration"].is_number())
                savedSeconds = body["currentDuration"].get<double>();
        }
        QVERIFY2(savedSeconds * 1000 >= kPlayPastMs - 1000, qPrintable(QString::number(savedSeconds)));
        QVERIFY2(savedSeconds * 1000 <= quitAtMs + 2000, qPrintable(QString::number(savedSeconds)));

        // Second run over the same home: the album's card offers the episode; tapping it resumes at its place.
        const int resumeFromMs = int(savedSeconds * 1000) - 1500;
        const HostRun second =
            home.run(QStringLiteral("resume"), {{"QY_JOURNEY_RESUME_FROM_MS", QString::number(resumeFromMs)}});
        QVERIFY2(!second.crashed && second.exitCode == 0, qPrintable(whatHappened(second)));
        QVERIFY2(!second.seen.contains(QStringLiteral("failed")), qPrintable(whatHappened(second)));
        QCOMPARE(second.seen.value(QStringLiteral("restored")), kResumeEpisode);
        const QString card = second.seen.value(QStringLiteral("card"));
        QVERIFY2(card.startsWith(QStringLiteral("继续播放")) && card.contains(kResumeEpisode), qPrintable(card));
        const int resumedAtMs = second.seen.value(QStringLiteral("resumedAtMs")).toInt();
        QVERIFY2(resumedAtMs >= resumeFromMs && resumedAtMs <= savedSeconds * 1000 + 6000,
                 qPrintable(whatHappened(second)));
        QVERIFY2(!second.err.contains(QStringLiteral("mainErr:")), qPrintable(whatHappened(second)));
        // The card was asked for with the guest's device, the same in both runs.
        QVERIFY(!server.received("GET", kJourneyApi + "/play-history/album/latest").empty());
    }
};

QY_TEST_MAIN(TestJourneySearchResume)
#include "tst_journey_search_resume.moc"
