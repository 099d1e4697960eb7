// The podcast page's view model over the fake backend: episode and album paging with their busy flags and
// recounts, the livestream list's reuse window, the follow state and its toggle, and the top bar's alpha.
#include "api_backend_fixture.h"
#include "fake_content_endpoints.h"

#include "utils/app_clock.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "vm/program/program_details_view_model.h"

#include <QSignalSpy>
#include <QtTest>

#include "json/json.h"

#include <chrono>
#include <string>

namespace {
using Json = qy::ordered_json;
// The podcast id is part of the last three paths, so they match only while the model's podcastId
// is "p1", the id that the fixture sets.
const std::string kVmEpisodesPath = "/api/podcast-management/episode/flutter";
const std::string kVmAlbumsPath = "/api/podcast-management/album/flutter";
const std::string kVmLivestreamsPath = "/api/podcast-management/flutter-livestream";
const std::string kVmSubscribePath = "/api/podcast-management/podcast/p1/subscribe";
const std::string kVmUnsubscribePath = "/api/podcast-management/podcast/p1/unsubscribe";
const std::string kVmStatePath = "/api/podcast-management/podcast/p1/is-subscribed";

// A catalogue of podcast "p1" with this many episodes, albums and livestreams. From brokenFrom on, episodes
// carry a title of the wrong type, so a page holding one fails to read.
FakeContentSeed programSeed(int episodes, int albums, int livestreams, int brokenFrom = -1) {
    FakeContentSeed seed;
    seed.podcasts.push_back({{"id", "p1"}, {"name", "播客一"}});
    for (int i = 0; i < episodes; ++i) {
        // Ids count up from e0, so e10 is the first record of the second page when a page holds
        // ten.
        Json episode = {{"id", "e" + std::to_string(i)},       {"podcastId", "p1"}, {"albumId", nullptr},
                        {"name", "单集 " + std::to_string(i)}, {"episodeType", 1},  {"size", 1000}};
        // The default of -1 leaves every title a string. With brokenFrom at 10, e0 to e9 still
        // read and the second page of ten holds the broken records.
        if (brokenFrom >= 0 && i >= brokenFrom)
            episode["name"] = 12;
        seed.episodes.push_back(episode);
    }
    for (int i = 0; i < albums; ++i)
        seed.albums.push_back({{"id", "a" + std::to_string(i)}, {"podcastId", "p1"}, {"name", "合集"}});
    for (int i = 0; i < livestreams; ++i)
        seed.livestreams.push_back({{"id", "l" + std::to_string(i)}, {"podcastId", "p1"}, {"name", "直播"}});
    return seed;
}

// Joins the fixture's fake server to one model on podcast "p1". Members of a derived class are
// destroyed before its base, so the model is gone before the server it talks to.
struct ProgramVmFixture : ApiBackendFixture {
    std::shared_ptr<FakeContent> content;
    ProgramDetailsViewModel model;

    explicit ProgramVmFixture(FakeContentSeed seed) {
        content = installFakeContentEndpoints(server, std::move(seed));
        // The id has to be set before the first query, because the follow paths above are built
        // around it. A test that needs another id overwrites it before it asks anything.
        model.podcastId = QStringLiteral("p1");
    }
    // The SkipCount of every request to path, in order.
    QList<int> skips(const std::string &path) const {
        // std::stoi throws on text that does not begin with a number, so a paged request without a
        // numeric SkipCount breaks the test instead of being passed over. POSTs to the same path
        // are left out.
        QList<int> out;
        for (const FakeRequest &request : server.requests()) {
            if (request.method == "GET" && request.path == path)
                out << std::stoi(request.queryParam("SkipCount"));
        }
        return out;
    }
    std::size_t posts(const std::string &path) const { return server.count("POST", path); }
};
} // namespace

class TestProgramDetailsViewModel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and after every data row. The clock is a
    // singleton, so without the reset a jump made by one livestream row would carry over into the
    // next test.
    void cleanup() { AppClock::instance().reset(); }

    void startsEmptyOnTheEpisodesTab() {
        ProgramDetailsViewModel model;
        QCOMPARE(toString(model.currentTab), toString(PodcastDetailTab::episodes));
        // Both flags start out true although nothing is loaded, since only an answer can tell that
        // a list has ended.
        QVERIFY(model.canMoreEpisodes && model.canMoreAlbums && model.canMore());
        QCOMPARE(model.episodePage, 0);
        QCOMPARE(model.barAlpha, 0);
        QVERIFY(!model.podcast && model.userId.isEmpty() && model.podcastId.isEmpty());
        QCOMPARE(toString(PodcastDetailTab::livestreams), QStringLiteral("PodcastDetailTab.livestreams"));
    }

    // A page holds ten episodes and counts as the last when it comes back short. With 9 the first
    // answer ends the list. With 10 the first page is full, so a second request at offset 10 is
    // needed to find nothing. With 23 two full pages give 20 and three episodes are still to come.
    void episodePagesEndOnAShortOrEmptyAnswer_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("moreAfterFirst");
        QTest::addColumn<QList<int>>("skipsAfterLoadMore");
        QTest::addColumn<int>("loaded");
        QTest::newRow("exactly 10") << 10 << true << QList<int>{0, 10} << 10;
        QTest::newRow("9") << 9 << false << QList<int>{0} << 9;
        QTest::newRow("23") << 23 << true << QList<int>{0, 10} << 20;
    }
    void episodePagesEndOnAShortOrEmptyAnswer() {
        QFETCH(int, count);
        QFETCH(bool, moreAfterFirst);
        QFETCH(QList<int>, skipsAfterLoadMore);
        QFETCH(int, loaded);
        ProgramVmFixture f(programSeed(count, 0, 0));
        awaitTask(f.model.queryAllEpisodeByPodcast());
        QCOMPARE(f.model.canMoreEpisodes, moreAfterFirst);
        // The page size is pinned because the rows of 9, 10 and 23 only make sense against it.
        QCOMPARE(f.server.requests().front().queryParam("MaxResultCount"), std::string("10"));
        // The page asks for more only while canMore holds.
        if (f.model.canMore())
            awaitTask(f.model.loadMoreSomething());
        QCOMPARE(f.skips(kVmEpisodesPath), skipsAfterLoadMore);
        QCOMPARE(f.model.episodes.size(), loaded);
        if (count == 10) {
            // The empty second page ends the list without consuming the page.
            QVERIFY(!f.model.canMoreEpisodes);
            QCOMPARE(f.model.episodePage, 0);
        }
        if (count == 23) {
            // The counter is zero-based and moves on only when a page brought something, so two
            // loaded pages leave it at 1.
            QCOMPARE(f.model.episodePage, 1);
            QVERIFY(f.model.canMoreEpisodes);
        }
    }

    // The first switch to the albums tab fetches the list, and later switches show what is already
    // there. The seed has 31 albums, one more than a page of 30, so the first page is full and
    // canMoreAlbums stays true.
    void albumsAreAskedOnceOnTheirFirstVisit() {
        ProgramVmFixture f(programSeed(10, 31, 0));
        awaitTask(f.model.queryAllEpisodeByPodcast());
        awaitTask(f.model.changeIsProgramValue());
        QCOMPARE(toString(f.model.currentTab), toString(PodcastDetailTab::albums));
        QCOMPARE(f.skips(kVmAlbumsPath), QList<int>{0});
        // The iterator found below points into this local list, so the list has to outlive it. The
        // check on the offsets just before has already shown that an album request exists, which
        // is why the iterator is used without comparing it to the end.
        const std::vector<FakeRequest> requests = f.server.requests();
        const auto album =
            std::find_if(requests.begin(), requests.end(), [](const auto &r) { return r.path == kVmAlbumsPath; });
        QCOMPARE(album->queryParam("MaxResultCount"), std::string("30"));
        QCOMPARE(f.model.albums.size(), 30);
        QVERIFY(f.model.canMoreAlbums);
        // Starting from albums, the three toggles go to episodes, to albums and back to episodes.
        // Both lists are visited again, and the counts below show that neither visit sent a
        // request.
        awaitTask(f.model.changeIsProgramValue());
        awaitTask(f.model.changeIsProgramValue());
        awaitTask(f.model.changeIsProgramValue());
        QCOMPARE(f.skips(kVmAlbumsPath), QList<int>{0});
        QCOMPARE(f.skips(kVmEpisodesPath), QList<int>{0});
    }

    // On return the flag is worked out from the length of the list: a multiple of ten means the
    // last page was full, so 10 and 20 give true, while 25 ends in a half page and gives false.
    void returningToEpisodesRecountsFromTheList_data() {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<bool>("canMore");
        QTest::newRow("20 loaded") << 20 << true;
        QTest::newRow("25 loaded") << 25 << false;
        QTest::newRow("10 loaded") << 10 << true;
    }
    void returningToEpisodesRecountsFromTheList() {
        QFETCH(int, loaded);
        QFETCH(bool, canMore);
        ProgramVmFixture f(programSeed(0, 2, 0));
        // The list is filled by hand, so the recount has only its length to go by and no page
        // answer has touched the flag.
        for (int i = 0; i < loaded; ++i) {
            AudioBean episode;
            episode.id = QString::number(i);
            f.model.episodes << episode;
        }
        // The flag is lowered first, so a true after the round trip can only come from the
        // recount.
        f.model.canMoreEpisodes = false;
        // The recount happens on coming back to the episodes tab, so the model has to leave it
        // first.
        awaitTask(f.model.switchTab(PodcastDetailTab::albums));
        awaitTask(f.model.switchTab(PodcastDetailTab::episodes));
        QCOMPARE(f.model.canMoreEpisodes, canMore);
        QCOMPARE(f.skips(kVmEpisodesPath), QList<int>{});
    }

    // A second page that fails (raised while it is read, or a failed request, which answers as an empty list)
    // leaves the counter where it was; the list recounts on return and the next load asks the same page again.
    void aFailedSecondPageIsAskedAgain_data() {
        QTest::addColumn<bool>("raise");
        QTest::newRow("a record of the wrong type") << true;
        QTest::newRow("a server error") << false;
    }
    void aFailedSecondPageIsAskedAgain() {
        QFETCH(bool, raise);
        // In the raise row the records are broken from e10 on, so the first page reads and each
        // try at the second one fails. In the other row the seed is sound and the failure comes
        // from the server.
        ProgramVmFixture f(programSeed(20, 1, 0, raise ? 10 : -1));
        awaitTask(f.model.queryAllEpisodeByPodcast());
        // The fault is set after the first page has loaded and serves one request. Set earlier, it
        // would be spent on the first page, and the second would succeed.
        if (!raise)
            f.server.fault("GET", kVmEpisodesPath, FakeFault{.status = 500, .body = "{}", .times = 1});
        awaitTask(f.model.loadMoreSomething());
        QCOMPARE(f.model.episodePage, 0);
        // Both kinds of failure end the list for now, and the loading flags must come down even
        // when reading the page raised, or later loads would be turned away.
        QVERIFY(!f.model.canMoreEpisodes);
        QVERIFY(!f.model.isLoadingEpisodes && !f.model.isLoadingMore);
        QCOMPARE(f.model.episodes.size(), 10);
        // Ten episodes are loaded, a multiple of the page size, so the round trip through the
        // albums raises canMoreEpisodes again.
        awaitTask(f.model.switchTab(PodcastDetailTab::albums));
        awaitTask(f.model.switchTab(PodcastDetailTab::episodes));
        QVERIFY(f.model.canMoreEpisodes);
        awaitTask(f.model.loadMoreSomething());
        // The second 10 is the retry: the counter did not move on the failure, so no page is
        // skipped.
        QCOMPARE(f.skips(kVmEpisodesPath), (QList<int>{0, 10, 10}));
        // The server error was used up, so the retry brings the total to 20. The broken records
        // are still in the seed, so that row stays at 10.
        QCOMPARE(f.model.episodes.size(), raise ? 10 : 20);
    }

    void aLoadWhileOneRunsAsksNothing_data() {
        QTest::addColumn<bool>("whileFirstPage");
        QTest::newRow("while a page of the list loads") << true;
        QTest::newRow("while another load-more runs") << false;
    }
    // Holds one episode request open and then calls both loading methods. The busy flags must turn
    // both away, otherwise the same page would be asked for and appended twice.
    void aLoadWhileOneRunsAsksNothing() {
        QFETCH(bool, whileFirstPage);
        ProgramVmFixture f(programSeed(30, 0, 0));
        if (!whileFirstPage)
            awaitTask(f.model.queryAllEpisodeByPodcast());
        // The delay applies to one request, so it is set after the awaited first page. The 400 ms
        // leave time for the two calls below to run while the request is pending.
        f.server.fault("GET", kVmEpisodesPath, FakeFault{.delayBeforeHeadersMs = 400, .times = 1});
        if (whileFirstPage)
            startDetached(f.model.queryAllEpisodeByPodcast());
        else
            startDetached(f.model.loadMoreSomething());
        // Waits until the server has seen the delayed request, so the next calls really meet a
        // load in progress. The load-more row expects 2 because its first page was counted too.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.count("GET", kVmEpisodesPath), std::size_t(whileFirstPage ? 1 : 2), 5000);
        awaitTask(f.model.loadMoreSomething());
        awaitTask(f.model.queryAllEpisodeByPodcast());
        // The count is taken again only after the running load has ended, so a request that was
        // merely postponed would show up as well.
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.isLoadingEpisodes, 5000);
        QCOMPARE(f.server.count("GET", kVmEpisodesPath), std::size_t(whileFirstPage ? 1 : 2));
    }

    // The window is open at its end: an answer 299 seconds old is used again, and one exactly 300
    // seconds old is fetched anew.
    void livestreamsAreReusedFor300Seconds_data() {
        QTest::addColumn<int>("laterSeconds");
        QTest::addColumn<int>("requests");
        QTest::newRow("299 s later") << 299 << 1;
        QTest::newRow("300 s later") << 300 << 2;
    }
    void livestreamsAreReusedFor300Seconds() {
        QFETCH(int, laterSeconds);
        QFETCH(int, requests);
        ProgramVmFixture f(programSeed(0, 0, 2));
        awaitTask(f.model.queryLivestreamsByPodcast());
        QCOMPARE(f.model.livestreams.size(), 2);
        QVERIFY(f.model.livestreamsFetchedAt);
        const FakeRequest livestreamRequest = f.server.requests().back();
        QCOMPARE(livestreamRequest.queryParam("PodcastId"), std::string("p1"));
        QCOMPARE(livestreamRequest.queryParam("MaxResultCount"), std::string("50"));
        // Moving the app's wall clock stands in for the wait. The model's age check has to read
        // AppClock for the 300-second row to see a second request.
        AppClock::instance().jumpWallTime(std::chrono::seconds(laterSeconds));
        awaitTask(f.model.switchTab(PodcastDetailTab::livestreams));
        QCOMPARE(f.server.count("GET", kVmLivestreamsPath), std::size_t(requests));
        // Livestreams come in a single request of up to 50 and have no further pages, so this tab
        // never offers more.
        QVERIFY(!f.model.canMore());
    }

    // An empty answer after the window has passed does not replace what is shown. The clock jumps
    // 400 seconds, past the limit of 300, so the second request does go out, and yet the one
    // livestream and its fetch time remain.
    void anEmptyLivestreamAnswerKeepsListAndTime() {
        ProgramVmFixture f(programSeed(0, 0, 1));
        awaitTask(f.model.queryLivestreamsByPodcast());
        // A copy of the time, because the later comparison needs the value from before the second
        // answer.
        const QDateTime fetched = *f.model.livestreamsFetchedAt;
        f.server.routeJson("GET", kVmLivestreamsPath, R"({"items":[],"totalCount":0})");
        AppClock::instance().jumpWallTime(std::chrono::seconds(400));
        awaitTask(f.model.switchTab(PodcastDetailTab::livestreams));
        QCOMPARE(f.server.count("GET", kVmLivestreamsPath), std::size_t(2));
        QCOMPARE(f.model.livestreams.size(), 1);
        QCOMPARE(*f.model.livestreamsFetchedAt, fetched);
    }

    void theFollowStateIsReadOnlyForAUser_data() {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<int>("requests");
        QTest::newRow("a guest") << QString() << 0;
        QTest::newRow("a user") << QStringLiteral("u1") << 1;
    }
    void theFollowStateIsReadOnlyForAUser() {
        QFETCH(QString, userId);
        QFETCH(int, requests);
        FakeContentSeed seed = programSeed(0, 0, 0);
        // The server would report "p1" as followed to whoever asks, so a false for the guest shows
        // that the model did not ask.
        seed.subscribedPodcastIds = {"p1"};
        ProgramVmFixture f(std::move(seed));
        f.model.userId = userId;
        awaitTask(f.model.queryPodcastSubscribedState());
        QCOMPARE(f.server.count("GET", kVmStatePath), std::size_t(requests));
        QCOMPARE(f.model.isSubscribed, requests == 1);
        QVERIFY(!f.model.isCheckingSubscription);
    }

    // The body of the answer, true or false, says whether the service made the change. Only a true
    // flips isSubscribed and sends one event; a false leaves the state as it was and sends none.
    void followAndUnfollowAnnounceOnlyAChange_data() {
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("after");
        QTest::addColumn<int>("events");
        QTest::newRow("follow answered true") << false << "true" << true << 1;
        QTest::newRow("follow answered false") << false << "false" << false << 0;
        QTest::newRow("unfollow answered true") << true << "true" << false << 1;
        QTest::newRow("unfollow answered false") << true << "false" << true << 0;
    }
    void followAndUnfollowAnnounceOnlyAChange() {
        QFETCH(bool, subscribed);
        QFETCH(QString, answer);
        QFETCH(bool, after);
        QFETCH(int, events);
        ProgramVmFixture f(programSeed(0, 0, 0));
        // The route is the one for the opposite of the current state: a followed podcast is
        // unfollowed and the other way round.
        f.server.routeJson("POST", subscribed ? kVmUnsubscribePath : kVmSubscribePath, answer.toStdString());
        QObject listener;
        int heard = 0;
        EventBus::instance().on<PodcastSubscriptionChangedEvent>(&listener, [&heard](const auto &) { ++heard; });
        f.model.isSubscribed = subscribed;
        QSignalSpy changes(&f.model, &ProgramDetailsViewModel::changed);
        awaitTask(f.model.addOrCancelSubscribedThisPodcast());
        QCOMPARE(f.model.isSubscribed, after);
        QVERIFY(!f.model.isSubscribing);
        // The view is told twice in every row, also when the service answered false, since the
        // busy state has to show and go away regardless of the outcome.
        QCOMPARE(changes.size(), 2);
        // Lets the event loop run for a moment, so that an event delivered late is still counted.
        // The rows that expect none depend on this wait.
        QTest::qWait(50);
        QCOMPARE(heard, events);
    }

    void aSecondToggleWhileOneRunsSendsNothing() {
        ProgramVmFixture f(programSeed(0, 0, 0));
        // The page follows a podcast only for a signed-in listener; the service refuses a guest.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("u1")));
        AppNet::resetForTests();
        f.server.fault("POST", kVmSubscribePath, FakeFault{.delayBeforeHeadersMs = 300, .times = 1});
        startDetached(f.model.addOrCancelSubscribedThisPodcast());
        // Nothing has been awaited yet, so the flag must go up before the task first suspends. If
        // it rose later, a quick second tap would slip through.
        QVERIFY(f.model.isSubscribing);
        // This call returns while the first POST is still held back, and it must neither send its
        // own nor queue an unfollow.
        awaitTask(f.model.addOrCancelSubscribedThisPodcast());
        QTRY_VERIFY_WITH_TIMEOUT(!f.model.isSubscribing, 5000);
        QCOMPARE(f.posts(kVmSubscribePath), std::size_t(1));
        QVERIFY(f.model.isSubscribed);
    }

    // The alpha grows linearly up to offset 200 and is then held at 255. Offset 100 gives 100 /
    // 200 * 255 = 127.5, rounded to 128. A negative offset, as when the list is pulled down past
    // its top, is held at 0.
    void theBarAlphaFollowsTheOffset_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("alpha");
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("100") << 100.0 << 128;
        QTest::newRow("200") << 200.0 << 255;
        QTest::newRow("400") << 400.0 << 255;
        QTest::newRow("above the top") << -30.0 << 0;
    }
    void theBarAlphaFollowsTheOffset() {
        QFETCH(double, offset);
        QFETCH(int, alpha);
        ProgramDetailsViewModel model;
        // Starts from a value that no row expects. From the default of 0, the rows ending at 0
        // would change nothing and the single announcement counted below would be missing.
        model.barAlpha = 7;
        QSignalSpy changes(&model, &ProgramDetailsViewModel::changed);
        model.changeBarBackground(offset);
        QCOMPARE(model.barAlpha, alpha);
        // The same alpha again announces nothing.
        model.changeBarBackground(offset);
        QCOMPARE(changes.size(), 1);
    }

    // An id of ".." placed in a URL path would climb to the parent instead of naming a podcast, so
    // both queries must stop before they send anything.
    void anIdThatCannotBeASegmentAsksNothing() {
        ProgramVmFixture f(programSeed(0, 0, 0));
        f.model.podcastId = QStringLiteral("..");
        // A user is set so that the follow query is not skipped as it is for a guest; the id alone
        // has to stop it.
        f.model.userId = QStringLiteral("u1");
        awaitTask(f.model.queryPodcastDetailsData(&f.page));
        awaitTask(f.model.queryPodcastSubscribedState());
        QVERIFY(!f.model.podcast);
        QCOMPARE(f.server.requests().size(), std::size_t(0));
    }
};

// The test class is declared in this source file, so its generated meta-object code is included
// below it. Without that the program would not link.
QY_TEST_MAIN(TestProgramDetailsViewModel)
#include "tst_program_details_view_model.moc"
