// Journey: search and resume. The host program runs twice as a child process over one home folder, against the
// sample server in this process: the first run searches, opens an album from the results, plays an episode and
// quits by closing its window; the second run finds the album's continue-listening card offering that episode at
// its place, and tapping it resumes there.
#include "journey_app.h"

#include <QtTest>

namespace {
const std::string kResumeEpisodeId = "e0150de0-0000-4000-8000-000000001005";
const QString kResumeEpisode = QStringLiteral("潮汐与渔歌");
const QString kResumeAlbum = QStringLiteral("岛屿声音合辑");
// How far the first run plays before it quits: past the 15 s skip.
constexpr int kPlayPastMs = 17000;

} // namespace

class TestJourneySearchResume : public QObject {
    Q_OBJECT
private slots:
    void aSearchedEpisodeResumesAfterARestart() {
        JourneyServers server;
        QString why;
        QVERIFY2(server.startServers(&why), qPrintable(why));
        JourneyHome home;
        QVERIFY(home.dir.isValid());
        QVERIFY(home.pointAt(server));

        // First run: search, the album from the results, play, skip ahead, quit by closing the window.
        int quitAtMs = 0;
        {
            JourneyChild first(home, QStringLiteral("search-play"), QStringLiteral("first-run.log"),
                               {{"QY_JOURNEY_PLAY_PAST_MS", QString::number(kPlayPastMs)}});
            QVERIFY(first.started());
            QVERIFY(first.finishes(90000));
            QVERIFY(first.value(QStringLiteral("episodeResults")).split(QLatin1Char('|')).contains(kResumeEpisode));
            QVERIFY(first.value(QStringLiteral("albumResults")).split(QLatin1Char('|')).contains(kResumeAlbum));
            QCOMPARE(first.value(QStringLiteral("played")), QString::fromStdString(kResumeEpisodeId));
            QVERIFY(!first.value(QStringLiteral("quitting")).isEmpty());
            quitAtMs = first.value(QStringLiteral("quitAtMs")).toInt();
            QVERIFY(quitAtMs >= kPlayPastMs);
            QVERIFY2(!first.log().contains(QStringLiteral("mainErr:")), qPrintable(first.whatHappened()));
        }

        // The server was asked for the keyword's episodes and albums, and kept the place the run left.
        const auto keyworded = [&](const std::string &path) {
            for (const FakeRequest &request : server.received("GET", journey::kApi + path)) {
                if (request.queryParam("Filter") == "海")
                    return true;
            }
            return false;
        };
        QVERIFY(keyworded("/episode/flutter"));
        QVERIFY(keyworded("/album/flutter"));
        double savedSeconds = -1;
        for (const FakeRequest &request : server.received("POST", journey::kApi + "/play-history")) {
            const qy::ordered_json body = qy::ordered_json::parse(request.body, nullptr, false);
            if (body.is_object() && body.value("episodeId", std::string()) == kResumeEpisodeId &&
                body.contains("currentDuration") && body["currentDuration"].is_number())
                savedSeconds = body["currentDuration"].get<double>();
        }
        QVERIFY2(savedSeconds * 1000 >= kPlayPastMs - 1000, qPrintable(QString::number(savedSeconds)));
        QVERIFY2(savedSeconds * 1000 <= quitAtMs + 2000, qPrintable(QString::number(savedSeconds)));

        // Second run over the same home: the album's card offers the episode; tapping it resumes at its place.
        const int resumeFromMs = int(savedSeconds * 1000) - 1500;
        JourneyChild second(home, QStringLiteral("search-resume"), QStringLiteral("second-run.log"),
                            {{"QY_JOURNEY_RESUME_FROM_MS", QString::number(resumeFromMs)}});
        QVERIFY(second.started());
        QVERIFY(second.finishes(90000));
        QCOMPARE(second.value(QStringLiteral("restored")), kResumeEpisode);
        const QString card = second.value(QStringLiteral("card"));
        QVERIFY2(card.startsWith(QStringLiteral("继续播放")) && card.contains(kResumeEpisode), qPrintable(card));
        const int resumedAtMs = second.value(QStringLiteral("resumedAtMs")).toInt();
        QVERIFY2(resumedAtMs >= resumeFromMs && resumedAtMs <= savedSeconds * 1000 + 6000,
                 qPrintable(second.whatHappened()));
        QVERIFY2(!second.log().contains(QStringLiteral("mainErr:")), qPrintable(second.whatHappened()));
        // The card was asked for with the guest's device, the same in both runs.
        QVERIFY(!server.received("GET", journey::kApi + "/play-history/album/latest").empty());
    }
};

QY_TEST_MAIN(TestJourneySearchResume)
#include "tst_journey_search_resume.moc"
