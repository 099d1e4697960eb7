/*
 * Sends synthetic wheel turns and key presses to a scroll area and checks when the attached
 * control asks for a refresh at the top or a load at the end. Each test builds a PullList, which
 * counts the requests and notes status changes with their app time, then compares those counts
 * with the header or footer room taken from the viewport. At the top, 240 of travel refreshes
 * straight away; at the end it only arms a load, which starts once the wheel has rested, while
 * keys load without that wait. A running refresh or load blocks another until finishRefresh or
 * finishLoad is called. Delays run on the shared AppClock, which some tests speed up and cleanup
 * resets.
 */
#include "test_env.h"

#include "cw/custom_classic_footer.h"
#include "cw/pull_to_refresh.h"
#include "utils/app_clock.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
using Turns = QList<int>;

// A list of fixed rows in a scroll area, with the control attached and counting what it asks for.
struct PullList {
    // Members are constructed in this order and destroyed in reverse, so the environment is up
    // before the window and outlives the widgets in it.
    TestEnv env;
    QWidget window;
    QScrollArea *area;
    PullToRefresh *pull;
    CustomClassicFooter *footer;
    int refreshes = 0;
    int loads = 0;
    QStringList statuses;      // each status change, by name
    QList<qint64> statusTimes; // app time of each status change

    // Thirty rows of 40 px make 1200 px of content in a 300 px window, a scroll range of 900.
    // Three rows make 120 px and leave a range of 0, so top and end are then the same position.
    explicit PullList(int rowCount = 30, int rowHeight = 40) {
        window.resize(400, 300);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(&window);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setFocusPolicy(Qt::StrongFocus);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int i = 0; i < rowCount; ++i) {
            auto *row = new QLabel(QStringLiteral("第%1行").arg(i + 1));
            row->setFixedHeight(rowHeight);
            column->addWidget(row);
        }
        column->addStretch(1);
        area->setWidget(content);
        layout->addWidget(area);
        pull = new PullToRefresh(area);
        footer = new CustomClassicFooter;
        pull->setFooter(footer);
        pull->setOnRefresh([this] { ++refreshes; });
        pull->setOnLoad([this] { ++loads; });
        QObject::connect(pull, &PullToRefresh::loadStatusChanged, pull, [this](LoadStatus status) {
            statuses << toString(status);
            statusTimes << AppClock::instance().monotonicMs();
        });
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the list did not show");
        area->setFocus();
    }
    QScrollBar *bar() const { return area->verticalScrollBar(); }
    void toTop() const { bar()->setValue(bar()->minimum()); }
    void toEnd() const { bar()->setValue(bar()->maximum()); }
    // One wheel turn over the content; positive turns towards the top. Touchpads report pixels as well.
    void turn(int travel, bool pixels = false) const {
        QWidget *target = area->viewport();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        const QPoint delta(0, travel);
        // Both kinds of turn carry the travel as angle delta; a touchpad turn repeats the same
        // number as pixel delta, and a wheel turn leaves that null. sendEvent delivers before it
        // returns, so a caller can check the outcome on the next line.
        QWheelEvent event(at, target->mapToGlobal(at), pixels ? delta : QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }
    void turns(const Turns &travels, bool pixels = false) const {
        for (int travel : travels)
            turn(travel, pixels);
    }
    // The room taken from the viewport under and over the content.
    int bottomMargin() const { return area->contentsRect().bottom() - area->viewport()->geometry().bottom(); }
    int topMargin() const { return area->viewport()->geometry().top() - area->contentsRect().top(); }
    // Waits app time; the clock may run fast.
    static void waitApp(std::chrono::milliseconds span) {
        // The span is turned into real time first, since qWait counts real milliseconds: at a
        // speed factor of 4, 400 ms of app time take about 100 ms. Events are processed meanwhile,
        // so due timers fire.
        QTest::qWait(int(AppClock::instance().realDuration(span).count()));
    }
};
} // namespace

class TestPullToRefresh : public QObject {
    Q_OBJECT
private slots:
    // Runs after each data row too. The clock is shared by the whole process, so a speed factor
    // left from one test would shorten the delays of the next.
    void cleanup() { AppClock::instance().reset(); }

    void pushingPastTheTopRefreshes_data() {
        QTest::addColumn<Turns>("turns");
        QTest::addColumn<bool>("pixels");
        QTest::addColumn<bool>("atTop");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("239 in two turns") << Turns{120, 119} << false << true << false;
        QTest::newRow("240 in two turns") << Turns{120, 120} << false << true << true;
        QTest::newRow("240 in one turn") << Turns{240} << false << true << true;
        QTest::newRow("240 touchpad pixels") << Turns{80, 80, 80} << true << true << true;
        QTest::newRow("239 touchpad pixels") << Turns{80, 80, 79} << true << true << false;
        QTest::newRow("content not at its top") << Turns{120, 120, 120} << false << false << false;
        // The upward travel adds up to 240, yet the turn of -1 drops the first 120, so the last
        // turn leaves only 120 counted.
        QTest::newRow("a turn away starts again") << Turns{120, -1, 120} << false << true << false;
    }
    void pushingPastTheTopRefreshes() {
        QFETCH(Turns, turns);
        QFETCH(bool, pixels);
        QFETCH(bool, atTop);
        QFETCH(bool, refreshes);
        PullList list;
        list.bar()->setValue(atTop ? 0 : list.bar()->maximum() / 2);
        // A turn down moves the content one step off the top; the next turn up starts a new pull.
        for (int travel : turns) {
            list.turn(travel, pixels);
            if (travel < 0)
                list.toTop();
        }
        // Checked without waiting: at the top the callback runs inside the turn that reaches 240,
        // unlike a load at the end, which waits for the wheel to rest.
        QCOMPARE(list.refreshes, refreshes ? 1 : 0);
        QCOMPARE(list.pull->isRefreshing(), refreshes);
        if (refreshes) {
            // The spinner header holds its room over the top of the content until the owner is done.
            QCOMPARE(list.pull->headerRoom(), PullToRefresh::kHeaderExtent);
            QCOMPARE(list.topMargin(), PullToRefresh::kHeaderExtent);
            QVERIFY(list.pull->header()->isVisible());
            QCOMPARE(list.pull->header()->geometry(),
                     QRect(0, 0, list.area->viewport()->width(), PullToRefresh::kHeaderExtent));
            QCOMPARE(list.area->viewport()->y(), PullToRefresh::kHeaderExtent);
            // Another full pull while the refresh runs starts nothing. finishRefresh then gives
            // the room back at once, with no completion delay such as a load has.
            list.turns({120, 120});
            QCOMPARE(list.refreshes, 1);
            list.pull->finishRefresh();
            QCOMPARE(list.pull->headerRoom(), 0);
            QCOMPARE(list.topMargin(), 0);
            QVERIFY(!list.pull->header()->isVisible());
            // The next pull refreshes again.
            list.turns({120, 120});
            QCOMPARE(list.refreshes, 2);
        } else if (atTop) {
            // The header shows in the room the pull opened, a quarter of the pull, until the wheel rests.
            QVERIFY(list.pull->headerRoom() > 0);
            QVERIFY(list.pull->headerRoom() < PullToRefresh::kHeaderExtent);
            QVERIFY(list.pull->header()->isVisible());
            QTRY_COMPARE(list.pull->headerRoom(), 0);
            QCOMPARE(list.topMargin(), 0);
            QCOMPARE(list.refreshes, 0);
        } else {
            QCOMPARE(list.pull->headerRoom(), 0);
        }
        // No footer at the top.
        QVERIFY(list.statuses.isEmpty());
    }

    void aRestingWheelLetsAPartPullGo() {
        PullList list;
        AppClock::instance().setSpeedFactor(4);
        list.turn(120);
        // This has to be longer than the release delay. The next two turns come with no event
        // processing between them, so no timed release can fall in the middle of that pull.
        PullList::waitApp(400ms);
        QCOMPARE(list.pull->headerRoom(), 0);
        // What was pulled before the rest does not count towards the next pull.
        list.turn(120);
        // With the first 120 carried over, this turn would already make 240; the count staying at
        // 0 shows that the pull began from nothing.
        QCOMPARE(list.refreshes, 0);
        list.turn(120);
        QCOMPARE(list.refreshes, 1);
    }

    void f5Refreshes_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("shown") << true << true << 1;
        QTest::newRow("refreshing switched off") << false << true << 0;
        QTest::newRow("list hidden") << true << false << 0;
    }
    void f5Refreshes() {
        QFETCH(bool, enabled);
        QFETCH(bool, shown);
        QFETCH(int, refreshes);
        PullList list;
        list.pull->setRefreshEnabled(enabled);
        auto *elsewhere = new QLabel(QStringLiteral("旁边"), &list.window);
        elsewhere->setFocusPolicy(Qt::StrongFocus);
        elsewhere->show();
        // The page is the shortcut's scope: F5 works wherever the focus is on it.
        list.pull->setShortcutScope(&list.window);
        elsewhere->setFocus();
        if (!shown)
            list.area->hide();
        // The press goes to the label even in the row that hides the list: the shortcut scope
        // still covers the label there, but a hidden list must not refresh.
        QTest::keyClick(elsewhere, Qt::Key_F5);
        QCOMPARE(list.refreshes, refreshes);
        QCOMPARE(list.pull->isRefreshing(), refreshes > 0);
        // A second F5 while the first refresh runs starts nothing.
        QTest::keyClick(elsewhere, Qt::Key_F5);
        QCOMPARE(list.refreshes, refreshes);
        if (refreshes > 0) {
            QCOMPARE(list.pull->headerRoom(), PullToRefresh::kHeaderExtent);
            list.pull->finishRefresh();
            QTest::keyClick(elsewhere, Qt::Key_F5);
            QCOMPARE(list.refreshes, 2);
        }
    }

    void pushingPastTheEndLoadsWhenTheWheelRests_data() {
        QTest::addColumn<Turns>("turns");
        QTest::addColumn<bool>("pixels");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("pulled"); // the status changes while pulled (the footer starts idle)
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("loads");
        // One short of 240 opens the footer's room but changes no status, so the rest gives the
        // room back. From 240 on the status turns to canLoad, and the same rest starts the load.
        QTest::newRow("239: idle, let go") << Turns{-120, -119} << false << 30 << QStringList{} << "idle" << false;
        QTest::newRow("240: can load, loads")
            << Turns{-120, -120} << false << 30 << QStringList{"canLoad"} << "canLoad" << true;
        QTest::newRow("240 in one turn") << Turns{-240} << false << 30 << QStringList{"canLoad"} << "canLoad" << true;
        QTest::newRow("touchpad 239") << Turns{-100, -100, -39} << true << 30 << QStringList{} << "idle" << false;
        QTest::newRow("touchpad 240") << Turns{-100, -100, -40} << true << 30 << QStringList{"canLoad"} << "canLoad"
                                      << true;
        QTest::newRow("content shorter than the view")
            << Turns{-120, -120} << false << 3 << QStringList{"canLoad"} << "canLoad" << true;
    }
    void pushingPastTheEndLoadsWhenTheWheelRests() {
        QFETCH(Turns, turns);
        QFETCH(bool, pixels);
        QFETCH(int, rows);
        QFETCH(QStringList, pulled);
        QFETCH(QString, shown);
        QFETCH(bool, loads);
        PullList list(rows);
        if (rows < 5)
            QCOMPARE(list.bar()->maximum(), 0);
        list.toEnd();
        list.turns(turns, pixels);
        const qint64 lastTurn = AppClock::instance().monotonicMs();
        // Pulled: the footer shows in the room the pull opened, and nothing loads before the wheel rests.
        QCOMPARE(list.statuses, pulled);
        QCOMPARE(toString(list.footer->status()), shown);
        QVERIFY(list.footer->isVisible());
        QVERIFY(list.pull->footerRoom() > 0);
        QCOMPARE(list.bottomMargin(), list.pull->footerRoom());
        // QRect::bottom() is the last pixel row inside: a viewport at y 0 and 240 high has bottom
        // 239, so the footer starts at 240. mapTo gives the footer's place in the area whatever
        // its direct parent is.
        QCOMPARE(list.footer->mapTo(list.area, QPoint(0, 0)).y(), list.area->viewport()->geometry().bottom() + 1);
        // Room for the footer makes the viewport shorter and so the scroll range longer: 60 px
        // less view raises the maximum from 900 to 960. The position has to follow, or the last
        // row would drop out of view.
        QCOMPARE(list.bar()->value(), list.bar()->maximum());
        QCOMPARE(list.loads, 0);
        if (loads) {
            QTRY_COMPARE(list.loads, 1);
            QCOMPARE(list.statuses.last(), QStringLiteral("loading"));
            // Uses the time noted with the status change, because QTRY_COMPARE polls and may see
            // the load somewhat later than it began.
            QVERIFY(list.statusTimes.last() - lastTurn >= PullToRefresh::kReleaseDelay.count());
            QCOMPARE(list.pull->footerRoom(), CustomClassicFooter::kHeight);
            QCOMPARE(toString(list.footer->status()), toString(LoadStatus::loading));
        } else {
            QTRY_COMPARE(list.pull->footerRoom(), 0);
            QVERIFY(!list.footer->isVisible());
            QCOMPARE(list.bottomMargin(), 0);
            QCOMPARE(list.loads, 0);
            QVERIFY(AppClock::instance().monotonicMs() - lastTurn >= PullToRefresh::kReleaseDelay.count());
        }
    }

    void aTurningWheelHoldsTheRelease() {
        PullList list;
        list.toEnd();
        list.turns({-120, -120});
        // Turning on at the end keeps the pull going: nothing loads until the wheel has rested.
        for (int i = 0; i < 3; ++i) {
            // Three gaps of 150 ms add up to 450, longer than the 400 ms that suffice for a
            // release elsewhere, while each gap alone has to be shorter than the delay. A delay
            // counted from the first pull would load within this loop.
            QTest::qWait(150);
            QCOMPARE(list.loads, 0);
            list.turn(-120);
        }
        const qint64 lastTurn = AppClock::instance().monotonicMs();
        QTRY_COMPARE(list.loads, 1);
        QVERIFY(list.statusTimes.last() - lastTurn >= PullToRefresh::kReleaseDelay.count());
    }

    void keysAtTheEndLoadAtOnce_data() {
        QTest::addColumn<QString>("start"); // where the content is: "top", "end", "near end"
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("loads");
        QTest::newRow("End from the top") << "top" << int(Qt::Key_End) << 30 << true;
        QTest::newRow("End, content shorter than the view") << "top" << int(Qt::Key_End) << 3 << true;
        // Page Down loads when it arrives at the end, but Down must already stand there: from half
        // a step short it just scrolls the rest of the way.
        QTest::newRow("Page Down onto the end") << "near end" << int(Qt::Key_PageDown) << 30 << true;
        QTest::newRow("Page Down short of the end") << "top" << int(Qt::Key_PageDown) << 30 << false;
        QTest::newRow("Page Down at the end") << "end" << int(Qt::Key_PageDown) << 30 << true;
        QTest::newRow("Down at the very end") << "end" << int(Qt::Key_Down) << 30 << true;
        QTest::newRow("Down onto the end") << "near end" << int(Qt::Key_Down) << 30 << false;
        QTest::newRow("Home") << "end" << int(Qt::Key_Home) << 30 << false;
    }
    void keysAtTheEndLoadAtOnce() {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(int, rows);
        QFETCH(bool, loads);
        PullList list(rows);
        if (start == "end")
            list.toEnd();
        else if (start == "near end")
            list.bar()->setValue(list.bar()->maximum() - list.bar()->singleStep() / 2);
        // The "top" start needs no preparation, since the list opens at 0. The key is handled
        // before keyClick returns, so the count below shows a load that waited for no release.
        QTest::keyClick(list.area, Qt::Key(key));
        QCOMPARE(list.loads, loads ? 1 : 0);
        if (key == Qt::Key_End)
            QCOMPARE(list.bar()->value(), list.bar()->maximum());
        if (key == Qt::Key_Home)
            QCOMPARE(list.bar()->value(), 0);
        if (loads) {
            // Keys go straight to loading: canLoad belongs to a pull that is waiting for its rest
            // and must not appear here.
            QCOMPARE(list.statuses, QStringList{"loading"});
            QCOMPARE(list.pull->footerRoom(), CustomClassicFooter::kHeight);
            // While it runs, neither keys nor the wheel start another.
            QTest::keyClick(list.area, Qt::Key_End);
            list.turns({-240});
            // A wheel load would come only after the rest, so without this wait the count would
            // prove nothing about the wheel. The first load is still open, as nothing here calls
            // finishLoad.
            PullList::waitApp(400ms);
            QCOMPARE(list.loads, 1);
        } else {
            QCOMPARE(list.pull->footerRoom(), 0);
            QVERIFY(list.statuses.isEmpty());
        }
    }

    void nothingLoadsWithoutALoadAction_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("action");
        QTest::newRow("loading switched off") << false << true;
        QTest::newRow("no load action") << true << false;
    }
    void nothingLoadsWithoutALoadAction() {
        QFETCH(bool, enabled);
        QFETCH(bool, action);
        PullList list;
        list.pull->setLoadEnabled(enabled);
        if (!action)
            list.pull->setOnLoad(nullptr);
        list.toEnd();
        // The wheel and the key path are both tried. The wait lets a release fall due, and the
        // empty status list shows that the pull did not even reach canLoad.
        list.turns({-120, -120});
        QTest::keyClick(list.area, Qt::Key_End);
        PullList::waitApp(400ms);
        QCOMPARE(list.loads, 0);
        QCOMPARE(list.pull->footerRoom(), 0);
        QVERIFY(list.statuses.isEmpty());
        // The wheel scrolls as usual at the end instead.
        QVERIFY(!list.footer->isVisible());
    }

    void aLoadHoldsTheFooterThenShowsItsOutcome_data() {
        QTest::addColumn<LoadStatus>("outcome");
        QTest::addColumn<LoadStatus>("shown");
        QTest::newRow("more may follow") << LoadStatus::idle << LoadStatus::idle;
        QTest::newRow("no more") << LoadStatus::noMore << LoadStatus::noMore;
        QTest::newRow("failed") << LoadStatus::failed << LoadStatus::failed;
    }
    void aLoadHoldsTheFooterThenShowsItsOutcome() {
        QFETCH(LoadStatus, outcome);
        QFETCH(LoadStatus, shown);
        PullList list;
        AppClock::instance().setSpeedFactor(4);
        QTest::keyClick(list.area, Qt::Key_End);
        QCOMPARE(list.loads, 1);
        QVERIFY(list.footer->isVisible());
        QCOMPARE(list.bottomMargin(), CustomClassicFooter::kHeight);
        // Geometry is relative to the direct parent, hence y 0 although the footer lies under the
        // viewport in the area's own coordinates.
        QCOMPARE(list.footer->geometry(), QRect(0, 0, list.area->viewport()->width(), CustomClassicFooter::kHeight));
        QCOMPARE(list.bar()->value(), list.bar()->maximum());
        list.pull->finishLoad(outcome);
        const qint64 finished = AppClock::instance().monotonicMs();
        // The outcome shows in the held room for the completion delay, then the room goes back.
        QCOMPARE(toString(list.footer->status()), toString(shown));
        QCOMPARE(list.pull->footerRoom(), CustomClassicFooter::kHeight);
        QVERIFY(list.footer->isVisible());
        QTRY_COMPARE(list.pull->footerRoom(), 0);
        QVERIFY(AppClock::instance().monotonicMs() - finished >= PullToRefresh::kCompletionDelay.count());
        QCOMPARE(list.bottomMargin(), 0);
        QVERIFY(!list.footer->isVisible());
        // A second finish for the same load changes nothing.
        list.pull->finishLoad(LoadStatus::failed);
        QCOMPARE(list.pull->footerRoom(), 0);

        // The next pull: after "no more" it says so and loads nothing, until loading is switched on again.
        list.turns({-240});
        QCOMPARE(toString(list.footer->status()),
                 toString(outcome == LoadStatus::noMore ? LoadStatus::noMore : LoadStatus::canLoad));
        if (outcome == LoadStatus::noMore) {
            QTRY_COMPARE(list.pull->footerRoom(), 0);
            QCOMPARE(list.loads, 1);
        } else {
            QTRY_COMPARE(list.loads, 2);
            QCOMPARE(list.pull->footerRoom(), CustomClassicFooter::kHeight);
        }
        if (outcome == LoadStatus::noMore) {
            QTest::keyClick(list.area, Qt::Key_End);
            QCOMPARE(list.loads, 1);
            QCOMPARE(toString(list.footer->status()), toString(LoadStatus::noMore));
            QTRY_COMPARE(list.pull->footerRoom(), 0);
            // Switching loading off and on again clears noMore, so the same key that did nothing
            // before now starts the second load.
            list.pull->setLoadEnabled(false);
            list.pull->setLoadEnabled(true);
            QTest::keyClick(list.area, Qt::Key_End);
            QCOMPARE(list.loads, 2);
            QCOMPARE(toString(list.footer->status()), toString(LoadStatus::loading));
        }
    }

    void destroyingTheListWhileLoadingRunsNothing() {
        auto list = std::make_unique<PullList>();
        AppClock::instance().setSpeedFactor(10);
        QTest::keyClick(list->area, Qt::Key_End);
        // Leaves the completion delay pending, so the control is destroyed while it still has
        // something to do.
        list->pull->finishLoad();
        QPointer<PullToRefresh> pull = list->pull;
        list.reset();
        QVERIFY(!pull);
        // At ten times speed this is about 100 ms, time for an outstanding callback to fire. No
        // check follows: a callback into the destroyed list could show up as a crash.
        PullList::waitApp(1s);
    }
};

QY_TEST_MAIN(TestPullToRefresh)
#include "tst_pull_to_refresh.moc"
