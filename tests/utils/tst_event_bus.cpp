/*
 * Pins down the delivery rules of the event bus and the list tracker that is fed with favourite
 * changes. Events are emitted first and reach their listeners only once the event loop runs, so
 * the tests check that the log is still empty and then poll it. Listeners are tied to a context
 * object, and the tests change the set of listeners between emission and delivery to show who
 * receives what. The last test calls the tracker directly, without the bus.
 */
#include "test_env.h"

#include "utils/app_clock.h"
#include "utils/event_bus.h"
#include "vm/mine/favorite_change_tracker.h"

#include <QtTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {
// Listens to the favourite events and the logout event, writing what arrives into a shared log.
struct Listener {
    // The subscriptions belong to this object, so destroying the Listener ends them.
    QObject context;
    // The name is copied into each handler, but the log is held by reference and must outlive the
    // Listener. The tests declare it first for that reason.
    Listener(QString name, QStringList &log) {
        auto &bus = EventBus::instance();
        bus.on<EpisodeFavoriteChangedEvent>(&context, [name, &log](const EpisodeFavoriteChangedEvent &e) {
            log << name + ":episode:" + e.episodeId + (e.isFavorite ? ":true" : ":false");
        });
        bus.on<AlbumFavoriteChangedEvent>(&context, [name, &log](const AlbumFavoriteChangedEvent &e) {
            log << name + ":album:" + e.albumId + (e.isFavorite ? ":true" : ":false");
        });
        bus.on<LogoutEvent>(&context, [name, &log](const LogoutEvent &) { log << name + ":logout"; });
    }
};

// Picks one listener's lines by their prefix, so order can be checked per listener without fixing
// how the two interleave. For "first" it keeps "first:album:a1:true" and drops the lines of
// "second".
QStringList only(const QStringList &log, const QString &listener) {
    return log.filter(QRegularExpression("^" + listener + ":"));
}
} // namespace

class TestEventBus : public QObject {
    Q_OBJECT
private slots:
    // Every event class reaches its listeners later, with its fields.
    void eachEventArrivesInALaterTurn_data() {
        // Each event is a type of its own and does not fit one column, so the row carries a number
        // that the switch in the test turns into an event.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("login") << 0 << "login:true";
        QTest::newRow("logout") << 1 << "logout";
        QTest::newRow("episode favourite") << 2 << "episode:e7:true";
        QTest::newRow("album favourite") << 3 << "album:a7:false";
        QTest::newRow("livestream favourite") << 4 << "livestream";
        QTest::newRow("podcast subscription") << 5 << "subscription";
    }
    void eachEventArrivesInALaterTurn() {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        auto &bus = EventBus::instance();
        QObject context;
        QStringList got;
        // All six event types are subscribed for every row, so an event delivered to the wrong
        // type's handler would show up as a different or an extra entry.
        bus.on<LoginStateChangedEvent>(
            &context, [&](const LoginStateChangedEvent &e) { got << (e.isLoggedIn ? "login:true" : "login:false"); });
        bus.on<LogoutEvent>(&context, [&](const LogoutEvent &) { got << "logout"; });
        bus.on<EpisodeFavoriteChangedEvent>(&context, [&](const EpisodeFavoriteChangedEvent &e) {
            got << "episode:" + e.episodeId + (e.isFavorite ? ":true" : ":false");
        });
        bus.on<AlbumFavoriteChangedEvent>(&context, [&](const AlbumFavoriteChangedEvent &e) {
            got << "album:" + e.albumId + (e.isFavorite ? ":true" : ":false");
        });
        bus.on<LivestreamFavoriteChangedEvent>(&context,
                                               [&](const LivestreamFavoriteChangedEvent &) { got << "livestream"; });
        bus.on<PodcastSubscriptionChangedEvent>(
            &context, [&](const PodcastSubscriptionChangedEvent &) { got << "subscription"; });
        switch (kind) {
        case 0:
            bus.emit_(LoginStateChangedEvent{true});
            break;
        case 1:
            bus.emit_(LogoutEvent{});
            break;
        case 2:
            bus.emit_(EpisodeFavoriteChangedEvent{"e7", true});
            break;
        case 3:
            bus.emit_(AlbumFavoriteChangedEvent{"a7", false});
            break;
        case 4:
            bus.emit_(LivestreamFavoriteChangedEvent{});
            break;
        default:
            bus.emit_(PodcastSubscriptionChangedEvent{});
            break;
        }
        // Nothing may arrive during emit_ itself; the polling on the next line is what lets the
        // event loop run.
        QVERIFY(got.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(got, QStringList{expected}, 2000);
    }

    void twoEventsReachTwoListenersInOrderAfterEmitReturns() {
        TestEnv env;
        QStringList log;
        Listener first("first", log);
        Listener second("second", log);
        EventBus::instance().emit_(EpisodeFavoriteChangedEvent{"e1", false});
        EventBus::instance().emit_(AlbumFavoriteChangedEvent{"a1", true});
        QVERIFY(log.isEmpty());
        // Two events for two listeners make four entries.
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), 4, 2000);
        const QStringList inOrder{"episode:e1:false", "album:a1:true"};
        QCOMPARE(only(log, "first"), QStringList({"first:" + inOrder[0], "first:" + inOrder[1]}));
        QCOMPARE(only(log, "second"), QStringList({"second:" + inOrder[0], "second:" + inOrder[1]}));
    }

    void aLateListenerGetsNothing() {
        TestEnv env;
        QStringList log;
        Listener early("early", log);
        EventBus::instance().emit_(EpisodeFavoriteChangedEvent{"e1", true});
        // Registered after the emission but before the delivery. The event must still go only to
        // those listening when it was emitted.
        Listener late("late", log);
        QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"early:episode:e1:true"}, 2000);
        // Anything still queued for the late listener would come before this second event.
        EventBus::instance().emit_(EpisodeFavoriteChangedEvent{"e2", true});
        // The whole filtered log is compared, so a late delivery of e1 would stand before e2 and
        // fail the test.
        QTRY_COMPARE_WITH_TIMEOUT(only(log, "late"), QStringList{"late:episode:e2:true"}, 2000);
    }

    void aDestroyedListenerContextDropsTheDelivery() {
        TestEnv env;
        QStringList log;
        Listener survivor("survivor", log);
        auto gone = std::make_unique<Listener>("gone", log);
        EventBus::instance().emit_(AlbumFavoriteChangedEvent{"a1", false});
        // Destroyed while its delivery is still pending. The pending call must be dropped along
        // with the context and not run on a listener that is gone.
        gone.reset();
        QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"survivor:album:a1:false"}, 2000);
        // A second event shows that the bus still works after losing a listener. The size of 2
        // also rules out a line from the destroyed one.
        EventBus::instance().emit_(LogoutEvent{});
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), 2, 2000);
        QCOMPARE(log.last(), QStringLiteral("survivor:logout"));
    }

    // A sign-out emits one LogoutEvent, and another 500 ms later: the listener reacts to both.
    void twoLogoutsHalfASecondApartReachAListenerTwice() {
        TestEnv env;
        QStringList log;
        Listener listener("l", log);
        QObject signOut;
        EventBus::instance().emit_(LogoutEvent{});
        // The delay runs on the app clock, and signOut is the timer's context, so it has to live
        // until the second event has been emitted.
        AppClock::instance().singleShot(500ms, &signOut, [] { EventBus::instance().emit_(LogoutEvent{}); });
        // Matches only while there is exactly one entry, so the first logout has to be seen before
        // the second arrives. The next line then shows that the two are not merged.
        QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{"l:logout"}, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(log, QStringList({"l:logout", "l:logout"}), 5000);
    }

    // The favourites page's rule for favourite changes heard on the bus.
    void favouritesListFollowsChanges_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("shrinkTo"); // the list after a reload between the two changes, if any
        QTest::addColumn<QStringList>("afterUnfavourite");
        QTest::addColumn<QStringList>("afterFavourite");
        const QStringList five{"a", "b", "c", "d", "e"};
        // "c" is taken from index 2 and goes back to index 2, which restores the full list.
        QTest::newRow("back at its index") << true << QStringList{} << QStringList{"a", "b", "d", "e"} << five;
        // The remembered index 2 lies beyond a list that now holds only "a", so it is clamped to 1
        // and the result is "a", "c".
        QTest::newRow("clamped to a shrunk list")
            << true << QStringList{"a"} << QStringList{"a", "b", "d", "e"} << QStringList{"a", "c"};
        // Without a list apply() reports false both times, yet the tracker still has to remember
        // the state.
        QTest::newRow("never loaded") << false << QStringList{} << QStringList{} << QStringList{};
    }
    void favouritesListFollowsChanges() {
        QFETCH(bool, loaded);
        QFETCH(QStringList, shrinkTo);
        QFETCH(QStringList, afterUnfavourite);
        QFETCH(QStringList, afterFavourite);
        // The function tells the tracker how to get an item's id; here each string is its own id.
        FavoriteChangeTracker<QString> tracker([](const QString &item) { return item; });
        QList<QString> list;
        if (loaded)
            list = {"a", "b", "c", "d", "e"};
        // A null pointer stands for a page that has not loaded its list, as distinct from a loaded
        // but empty one.
        QList<QString> *shown = loaded ? &list : nullptr;

        // The return value says whether the list was changed, which here is the same as whether
        // there was one.
        QCOMPARE(tracker.apply("c", false, shown), loaded);
        QCOMPARE(QStringList(list), afterUnfavourite);
        QCOMPARE(tracker.state("c"), std::optional<bool>(false));
        // The contents are replaced in place, so the pointer stays valid and the tracker meets a
        // shorter list than the one it removed "c" from.
        if (!shrinkTo.isEmpty())
            list = shrinkTo;
        // Only the id is passed in, so the item put back has to be the one remembered from the
        // removal.
        QCOMPARE(tracker.apply("c", true, shown), loaded);
        QCOMPARE(QStringList(list), afterFavourite);
        QCOMPARE(tracker.state("c"), std::optional<bool>(true));
        // A second favourite of the same item finds nothing remembered and changes nothing.
        QVERIFY(!tracker.apply("c", true, shown));
        QCOMPARE(QStringList(list), afterFavourite);
    }
};

QY_TEST_MAIN(TestEventBus)
#include "tst_event_bus.moc"
