// The banner carousel on a sped-up app clock: turning by itself, the pause while dragged and the restart 3 s
// later, the application's foreground, clicks, the wheel, and the indicators' options.
#include "test_env.h"

#include "cw/banner_widget.h"
#include "interfaces/app_lifecycle.h"
#include "utils/app_clock.h"

#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
// The application's foreground as a test drives it.
class CarouselLifecycle : public IAppLifecycle {
public:
    AppLifecycleState state() const override { return _state; }
    // Nothing here waits for the task; the carousel tests need just the state and its signal.
    void deferExitUntil(QCoro::Task<>) override {}
    // The state is stored before the signal goes out, so a slot that calls state() already sees
    // the new value.
    void set(AppLifecycleState state) {
        _state = state;
        emit stateChanged(state);
    }

private:
    AppLifecycleState _state = AppLifecycleState::resumed;
};

constexpr double kCarouselSpeed = 20; // 3 s of app time in 150 ms

// Members are destroyed in reverse order, so the window and the banner inside it go before env and
// its registry. The lifecycle pointer is a borrowed one: the registry owns the object.
struct CarouselFixture {
    TestEnv env;
    CarouselLifecycle *lifecycle = nullptr;
    QWidget window;
    BannerWidget *banner = nullptr;
    QList<int> shown;
    QList<qint64> shownAt; // app time of each change
    QList<int> taps;

    explicit CarouselFixture(int pages, int intervalSeconds = 3) {
        auto owned = std::make_unique<CarouselLifecycle>();
        // Taken before the move below, which leaves the unique_ptr empty.
        lifecycle = owned.get();
        env.registry().registerPlugin(QStringLiteral("CarouselLifecycle"), std::move(owned));
        // Set before the banner exists, so that none of its timers starts at normal speed.
        AppClock::instance().setSpeedFactor(kCarouselSpeed);
        QList<QWidget *> list;
        for (int i = 0; i < pages; ++i)
            list << new QWidget;
        BannerWidget::Options options;
        options.intervalSeconds = intervalSeconds;
        banner = new BannerWidget(
            QSize(300, 100), list, [this](int index) { taps << index; }, options, &window);
        // Appends to both lists together, so shown and shownAt match index by index. The starting
        // page 0 is not a change and does not appear.
        QObject::connect(banner, &BannerWidget::currentIndexChanged, banner, [this](int index) {
            shown << index;
            shownAt << AppClock::instance().monotonicMs();
        });
        window.resize(320, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // The clock is shared by the whole process; without the reset the next test would inherit the
    // speed.
    ~CarouselFixture() { AppClock::instance().reset(); }

    QPoint centre() const { return banner->rect().center(); }
    // stepDelayMs paces the moves: an instant drag reads as a flick.
    void pressAndDrag(int dx, int stepDelayMs = -1) {
        // The button stays down on return, so a test can look at the banner in mid-drag. It must
        // call release with the same dx, or the release point adds a movement.
        QTest::mousePress(banner, Qt::LeftButton, {}, centre());
        for (int step = 1; step <= 4; ++step) {
            if (stepDelayMs > 0)
                QTest::qWait(stepDelayMs);
            // Four equal steps: a dx of -200 moves to -50, -100, -150 and -200 from the centre.
            QTest::mouseMove(banner, centre() + QPoint(dx * step / 4, 0));
        }
    }
    void release(int dx) { QTest::mouseRelease(banner, Qt::LeftButton, {}, centre() + QPoint(dx, 0)); }
};
} // namespace

class TestBannerWidget : public QObject {
    Q_OBJECT
private slots:
    void threePagesTurnInOrderAndWrap() {
        CarouselFixture f(3);
        // Three turns take about 9 s of app time, or 450 ms of real time; the 5 s limit is real
        // time and leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(f.shown.size() >= 3, 5000);
        // More turns may have arrived by now, so just the first three are compared.
        QCOMPARE(f.shown.mid(0, 3), (QList<int>{1, 2, 0}));
        // One interval apart, each turn taking its page animation.
        const qint64 gap = f.shownAt.at(1) - f.shownAt.at(0);
        // The limits are in app milliseconds around the 3000 interval. At this speed 100 of them
        // pass in 5 real ms, hence the width.
        QVERIFY2(gap >= 2500 && gap <= 3800, qPrintable(QString::number(gap)));
        QVERIFY(!f.banner->isAutoScrolling() || f.banner->isTimerRunning());
    }

    void aDragPausesAndTheTimerStartsAfreshThreeSecondsLater() {
        CarouselFixture f(3);
        f.pressAndDrag(-200);
        QVERIFY(f.banner->isUserInteracting());
        QVERIFY(!f.banner->isTimerRunning());
        // Nothing turns while the drag lasts.
        QTest::qWait(400);
        // The 400 ms wait is 8 s of app time, over two intervals, so a timer still running would
        // have turned a page.
        QVERIFY(f.shown.isEmpty());
        f.release(-200);
        QTRY_COMPARE(f.shown, QList<int>{1});
        const qint64 settled = f.shownAt.first();
        QVERIFY(!f.banner->isUserInteracting());
        QTRY_VERIFY_WITH_TIMEOUT(f.shown.size() == 2, 5000);
        QCOMPARE(f.shown.last(), 2);
        // Counted from the page change that the drag caused. The minimum of 6000 is the 3000 pause
        // plus a full 3000 interval, so a timer that merely resumed would come too early.
        const qint64 wait = f.shownAt.last() - settled;
        // The 3 s pause, one interval and the turn's own animation.
        QVERIFY2(wait >= 6000 && wait <= 7600, qPrintable(QString::number(wait)));
        // A press and release with a drag in between must not count as a click.
        QVERIFY(f.taps.isEmpty());
    }

    void aRestartDuringASecondDragDoesNothing() {
        CarouselFixture f(3);
        f.pressAndDrag(-200);
        f.release(-200);
        QTRY_COMPARE(f.shown, QList<int>{1});
        // A second drag starts before the first one's restart is due and is still under way when it fires.
        QTest::qWait(int(3000 / kCarouselSpeed / 2));
        // 75 real ms have passed since the page change, about half of the 150 ms pause, so the
        // first restart is still to come.
        f.pressAndDrag(-40);
        QVERIFY(f.banner->isUserInteracting());
        // 250 ms, well past the moment when the first restart was due.
        QTest::qWait(int(3000 / kCarouselSpeed) + 100);
        QVERIFY(!f.banner->isTimerRunning());
        f.release(-40);
        QTRY_VERIFY(!f.banner->isUserInteracting());
        // The end of the drag does not start the timer at once; it starts the second pause.
        QVERIFY(!f.banner->isTimerRunning());
        // Its own restart follows 3 s after its end.
        QTRY_VERIFY_WITH_TIMEOUT(f.banner->isTimerRunning(), 2000);
    }

    void theForegroundDecides_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("inactive") << int(AppLifecycleState::inactive);
        QTest::newRow("hidden") << int(AppLifecycleState::hidden);
        QTest::newRow("paused") << int(AppLifecycleState::paused);
    }
    void theForegroundDecides() {
        QFETCH(int, state);
        CarouselFixture f(3);
        // The timer must be running first, or the check after the state change would prove
        // nothing.
        QTRY_VERIFY(f.banner->isTimerRunning());
        f.lifecycle->set(AppLifecycleState(state));
        QVERIFY(!f.banner->isTimerRunning());
        // 450 real ms, three intervals of app time.
        QTest::qWait(int(3 * 3000 / kCarouselSpeed));
        QVERIFY(f.shown.isEmpty());
        f.lifecycle->set(AppLifecycleState::resumed);
        // Checked without waiting: the timer must be running again by the time set() returns.
        QVERIFY(f.banner->isTimerRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!f.shown.isEmpty(), 2000);
    }

    void neverTurnsWithoutAnIntervalOrPages_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("interval");
        QTest::newRow("interval 0") << 3 << 0;
        QTest::newRow("negative interval") << 3 << -1;
        QTest::newRow("no pages") << 0 << 3;
    }
    void neverTurnsWithoutAnIntervalOrPages() {
        QFETCH(int, pages);
        QFETCH(int, interval);
        CarouselFixture f(pages, interval);
        QTest::qWait(int(3 * 3000 / kCarouselSpeed));
        QVERIFY(!f.banner->isTimerRunning());
        QVERIFY(f.shown.isEmpty());
        // The index stays 0 even when there are no pages at all.
        QCOMPARE(f.banner->currentIndex(), 0);
    }

    void aClickReportsThePageShown() {
        CarouselFixture f(3);
        // Page 2 is neither the start page nor the first turn, so a callback stuck on a fixed
        // early index would fail. The click follows at once, before the next turn about 150 real
        // ms later.
        QTRY_VERIFY_WITH_TIMEOUT(f.banner->currentIndex() == 2, 5000);
        QTest::mouseClick(f.banner, Qt::LeftButton, {}, f.centre());
        // value() gives -1 when no tap was recorded, so the comparison fails cleanly instead of
        // reading past the end.
        QCOMPARE(f.taps.value(0, -1), 2);
    }

    void onePageStays() {
        CarouselFixture f(1);
        QTest::qWait(int(3 * 3000 / kCarouselSpeed));
        QVERIFY(f.shown.isEmpty());
        QCOMPARE(f.banner->currentIndex(), 0);
        QCOMPARE(f.banner->pageOffset(), 0.0);
    }

    void theWheelTurnsOnePage_data() {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<int>("page");
        // 120 is one notch of a usual wheel. A negative horizontal angle leads to later pages, and
        // a positive one on page 0 has nowhere to go.
        QTest::newRow("towards later pages") << QPoint(-120, 0) << 1;
        QTest::newRow("before the first page") << QPoint(120, 0) << 0;
        QTest::newRow("vertical wheel: not for the carousel") << QPoint(0, -120) << 0;
    }
    void theWheelTurnsOnePage() {
        QFETCH(QPoint, angle);
        QFETCH(int, page);
        // Interval 0 keeps the carousel from turning by itself, so a page change can come from the
        // wheel alone.
        CarouselFixture f(3, 0);
        QWheelEvent wheel(QPointF(f.centre()), QPointF(f.banner->mapToGlobal(f.centre())), QPoint(), angle,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.banner, &wheel);
        // 100 real ms are 2 s of app time for the page animation to end.
        QTest::qWait(100);
        QCOMPARE(f.banner->currentIndex(), page);
    }

    void aShortDragGoesBack() {
        CarouselFixture f(3, 0);
        // 60 of 300 px is a fifth of a page. With 60 ms between moves and another 60 before the
        // release it does not read as a flick, so the page returns.
        f.pressAndDrag(-60, 60);
        QTest::qWait(60);
        f.release(-60);
        QTRY_VERIFY(!f.banner->isUserInteracting());
        QCOMPARE(f.banner->currentIndex(), 0);
        // The offset must be exactly 0 once the interaction has ended, not just near it.
        QCOMPARE(f.banner->pageOffset(), 0.0);
        QVERIFY(f.taps.isEmpty());
    }
};

QY_TEST_MAIN(TestBannerWidget)
#include "tst_banner_widget.moc"
