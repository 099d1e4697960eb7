// The strip of top tabs: tab widths, selection and its announcement, keeping the selected tab in the middle,
// dragging and wheeling the strip, the keyboard, and the all-channels sheet.
#include "test_env.h"

#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/accessibility_features.h"
#include "utils/announcer.h"
#include "widget/channel_tab_bar.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// The count includes the leading entry, whose id is empty, so tabStripItems(4) gives the ids "",
// "c1", "c2" and "c3". The tab at index i above 0 therefore has the id "c" plus i, which the tests
// rely on when they click tab(2) and expect "c2".
QList<ChannelTabItem> tabStripItems(int count, const QString &prefix = QStringLiteral("频道")) {
    QList<ChannelTabItem> items{{QString(), QStringLiteral("推荐")}};
    for (int i = 1; i < count; ++i)
        items << ChannelTabItem{QStringLiteral("c%1").arg(i), prefix + QString::number(i)};
    return items;
}

// A window with a page stack whose first page holds the bar, so the sheet has a router to open on.
struct TabBarScreen {
    // Members are destroyed from the bottom up: the router goes first, then the window with its
    // child widgets, then the key whose address the router was given, and the environment last.
    // Keep this order when adding members.
    TestEnv env;
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    // The page owns the bar through its parent, so this pointer only observes it. It is filled
    // when the route's builder runs, and the tests use it as soon as the constructor has returned.
    QPointer<ChannelTabBar> bar;
    QStringList selected;

    explicit TabBarScreen(int width = 400) {
        // The reduced-motion flag and the announcement history are static and outlive a test.
        // Without these two calls a flag or an announcement from an earlier data row would show up
        // in this one.
        AccessibilityFeatures::reset();
        Announcer::clearHistoryForTests();
        QList<RouteDef> routes{RouteDef{QStringLiteral("/"),
                                        [this](const RouteState &) {
                                            auto *page = new QWidget;
                                            auto *column = new QVBoxLayout(page);
                                            column->setContentsMargins(0, 0, 0, 0);
                                            bar = new ChannelTabBar(page);
                                            // The owner here only records the id and does not pass
                                            // it back through setTabs, so a click alone leaves the
                                            // bar's selection as it was. The lambda keeps a
                                            // pointer to this screen, which must therefore stay
                                            // where it was built.
                                            bar->onSelected = [this](const QString &id) { selected << id; };
                                            column->addWidget(bar);
                                            // The stretch takes the spare height of the 700-pixel
                                            // window, so the bar keeps the height it asks for,
                                            // which the tests expect to be 0 or 48.
                                            column->addStretch();
                                            return page;
                                        },
                                        {}}};
        router = std::make_unique<Router>(&key, routes, [](const RouteState &) { return new QWidget; });
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->createNavigator(&window));
        window.resize(width, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    ~TabBarScreen() { AccessibilityFeatures::reset(); }
    PageStack &stack() const { return *router->navigator(); }
    QScrollBar *scroll() const { return bar->strip()->horizontalScrollBar(); }
    ChannelTabButton *tab(int index) const { return bar->tabButtons().at(index); }
};
} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data, if there is one, to fill its table. Every run builds its own TabBarScreen, so no strip
// offset or selection carries over.
class TestChannelTabBar : public QObject {
    Q_OBJECT
private slots:
    void theWidestTabFollowsTheBarsWidth_data() {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("widest");
        // The middle row is 0.6 of the available width. The same share would give 60 for 100 and
        // 300 for 500, where 96 and 240 are expected instead, so the outer rows pin the two ends
        // of the range.
        QTest::newRow("100") << 100 << 96;
        QTest::newRow("300") << 300 << 180;
        QTest::newRow("500") << 500 << 240;
    }
    void theWidestTabFollowsTheBarsWidth() {
        QFETCH(int, available);
        QFETCH(int, widest);
        QCOMPARE(ChannelTabBar::maxTabWidthFor(available), widest);
        TabBarScreen s(available);
        // The first name is long enough to want more than the limit, so its tab must end up
        // exactly at the limit. The second is one character, to test the smallest target.
        s.bar->setTabs({{QStringLiteral("a"), QStringLiteral("一个名字很长很长很长很长很长很长很长很长很长的频道")},
                        {QStringLiteral("b"), QStringLiteral("短")}},
                       QStringLiteral("a"), false);
        // The layouts have no margins, so the bar becomes as wide as the window once the layout
        // has been applied. The checks on the tabs make sense only after that.
        QTRY_COMPARE(s.bar->width(), available);
        QCOMPARE(s.bar->maxTabWidth(), widest);
        QTRY_COMPARE(s.tab(0)->width(), widest);
        // A short name still leaves a target of at least 48 x 48.
        QVERIFY(s.tab(1)->width() >= 48);
        QCOMPARE(s.tab(1)->height(), 48);
    }

    void anotherTabIsSelectedAndAnnounced() {
        TabBarScreen s;
        s.bar->setTabs(tabStripItems(4), QString(), false);
        QTRY_VERIFY(s.tab(2)->isVisible());
        QTest::mouseClick(s.tab(2), Qt::LeftButton);
        // The click reaches the owner as the tab's id, and the announcement is made at the click
        // itself, before the owner has confirmed anything.
        QCOMPARE(s.selected, QStringList{"c2"});
        QCOMPARE(Announcer::history(), QStringList{"频道2，已选中"});
        // The bar holds no selection of its own until the owner passes it in.
        QVERIFY(!s.tab(2)->isSelectedTab());
        s.bar->setTabs(tabStripItems(4), QStringLiteral("c2"), false);
        QVERIFY(s.tab(2)->isSelectedTab());
        QVERIFY(!s.tab(0)->isSelectedTab());
    }

    void theSelectedTabTappedAgainIsCentredWithoutAnnouncement_data() {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("motion reduced: a jump") << true;
    }
    void theSelectedTabTappedAgainIsCentredWithoutAnnouncement() {
        QFETCH(bool, reduceMotion);
        TabBarScreen s(400);
        // This has to follow the construction of the screen, because its constructor resets the
        // accessibility features.
        AccessibilityFeatures::setReduceMotion(reduceMotion);
        s.bar->setTabs(tabStripItems(12), QStringLiteral("c6"), false);
        // Twelve tabs do not fit into 400 pixels. Waiting for a maximum above 0 makes sure there
        // is something to scroll before any offset is compared.
        QTRY_VERIFY(s.scroll()->maximum() > 0);
        QTRY_COMPARE(s.scroll()->value(), s.bar->centredOffsetOfSelected());
        // Moving the strip back to the start by hand gives the tap something to do; the strip is
        // already centred on c6 at this point.
        s.scroll()->setValue(0);
        QTest::mouseClick(s.tab(6), Qt::LeftButton);
        // The owner is told even though c6 was selected already; only the announcement is left
        // out.
        QCOMPARE(s.selected, QStringList{"c6"});
        QVERIFY(Announcer::history().isEmpty());
        QCOMPARE(s.bar->isAnimating(), !reduceMotion);
        // With reduced motion the offset must be right as soon as the click returns, with no
        // events processed in between. The animated case gets time in the waiting comparison that
        // follows.
        if (reduceMotion)
            QCOMPARE(s.scroll()->value(), s.bar->centredOffsetOfSelected());
        QTRY_COMPARE(s.scroll()->value(), s.bar->centredOffsetOfSelected());
        // If the centred offset were 0, the comparisons would also hold for a strip that never
        // moved from the 0 set above.
        QVERIFY(s.scroll()->value() > 0);
    }

    void aNewSelectionFromTheOwnerScrolls_data() {
        QTest::addColumn<int>("newCount");
        QTest::addColumn<bool>("animated");
        QTest::newRow("same number of tabs: animated") << 12 << true;
        QTest::newRow("another number of tabs: a jump") << 13 << false;
    }
    void aNewSelectionFromTheOwnerScrolls() {
        QFETCH(int, newCount);
        QFETCH(bool, animated);
        TabBarScreen s(400);
        s.bar->setTabs(tabStripItems(12), QString(), false);
        QTRY_VERIFY(s.scroll()->maximum() > 0);
        // Lets work left over from the first setTabs finish, so that the poll below can only see
        // an animation caused by the second call.
        QTest::qWait(20);
        QCOMPARE(s.scroll()->value(), 0);
        bool sawAnimation = false;
        QTimer poll;
        // The animation may start after setTabs returns and be over before the test looks again.
        // The timer samples it every 5 ms while the waiting macros run the event loop, and the
        // flag stays set once it was seen.
        connect(&poll, &QTimer::timeout, &poll, [&] { sawAnimation = sawAnimation || s.bar->isAnimating(); });
        poll.start(5);
        s.bar->setTabs(tabStripItems(newCount), QStringLiteral("c9"), false);
        QTRY_VERIFY(s.scroll()->value() > 0);
        QTRY_COMPARE(s.scroll()->value(), s.bar->centredOffsetOfSelected());
        QCOMPARE(sawAnimation, animated);
    }

    void noTabsDrawNothing() {
        TabBarScreen s;
        // The third argument asks for the entry that opens the all-channels sheet. With no tabs it
        // stays hidden even when asked for, and the bar takes no height.
        s.bar->setTabs({}, QString(), true);
        QTest::qWait(20);
        QCOMPARE(s.bar->height(), 0);
        QCOMPARE(s.bar->sizeHint(), QSize(0, 0));
        QVERIFY(!s.bar->allEntry()->isVisible());
        s.bar->setTabs(tabStripItems(2), QString(), true);
        QTRY_COMPARE(s.bar->height(), 48);
        QVERIFY(s.bar->allEntry()->isVisible());
        QCOMPARE(s.bar->allEntry()->accessibleName(), QStringLiteral("全部频道"));
        QCOMPARE(s.bar->allEntry()->toolTip(), QStringLiteral("全部频道"));
        QVERIFY(s.bar->allEntry()->width() >= 48 && s.bar->allEntry()->height() >= 48);
        s.bar->setTabs(tabStripItems(2), QString(), false);
        QVERIFY(!s.bar->allEntry()->isVisible());
    }

    void aMouseDragScrollsAndDoesNotClick() {
        TabBarScreen s(400);
        s.bar->setTabs(tabStripItems(12), QString(), false);
        QTRY_VERIFY(s.scroll()->maximum() > 0);
        QTest::qWait(20);
        // The moves go to the strip's viewport, which stays put while the tab under the pointer moves with the
        // strip; the press and the release go to the tab, as the pointer's grab sends them.
        ChannelTabButton *start = s.tab(3);
        QWidget *viewport = s.bar->strip()->viewport();
        // Taken before the strip moves, in the viewport's coordinates, so every later pointer
        // position is measured from the same fixed point.
        const QPoint from = start->mapTo(viewport, start->rect().center());
        QTest::mousePress(start, Qt::LeftButton, {}, start->rect().center());
        for (int dx = 10; dx <= 120; dx += 10)
            QTest::mouseMove(viewport, from - QPoint(dx, 0));
        // After 120 pixels of dragging the tab has moved left as far as the pointer, so the mapped
        // point falls on the tab's centre again. A plain button would count this release as a
        // click, which is what the empty selection below rules out.
        QTest::mouseRelease(start, Qt::LeftButton, {}, start->mapFrom(viewport, from - QPoint(120, 0)));
        QCOMPARE(s.scroll()->value(), 120);
        QVERIFY(s.selected.isEmpty());
    }

    // A vertical turn is the page's and leaves the strip; a sideways one, or Shift with the wheel, moves it.
    void theWheelScrollsTheStripSideways_data() {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("offset");
        QTest::newRow("vertical wheel") << QPoint(0, -120) << false << 0;
        // A turn of 120 units moves the strip by 60 pixels, and a negative angle moves it towards
        // the later tabs.
        QTest::newRow("horizontal wheel") << QPoint(-120, 0) << false << 60;
        QTest::newRow("shift and vertical wheel") << QPoint(0, -120) << true << 60;
    }
    void theWheelScrollsTheStripSideways() {
        QFETCH(QPoint, angle);
        QFETCH(bool, shift);
        QFETCH(int, offset);
        TabBarScreen s(400);
        s.bar->setTabs(tabStripItems(12), QString(), false);
        QTRY_VERIFY(s.scroll()->maximum() > 0);
        QTest::qWait(20);
        ChannelTabButton *over = s.tab(1);
        // The event goes to a tab, as it would with the pointer over one, and not to the strip
        // itself. The pixel delta is empty, so only the angle can move the strip.
        QWheelEvent wheel(QPointF(over->rect().center()), QPointF(over->mapToGlobal(over->rect().center())), QPoint(),
                          angle, Qt::NoButton, shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
        QCOMPARE(s.scroll()->value(), offset);
    }

    void theKeyboardMovesAndSelects() {
        TabBarScreen s;
        s.bar->setTabs(tabStripItems(4), QString(), false);
        QTRY_VERIFY(s.tab(0)->isVisible());
        s.tab(0)->setFocus();
        QTest::keyClick(s.tab(0), Qt::Key_Right);
        QVERIFY(s.tab(1)->hasFocus());
        // The focus goes from tab 1 to tab 2 and back. None of these moves may select anything:
        // the list checked at the end holds just the ids from Return and Space.
        QTest::keyClick(s.tab(1), Qt::Key_Right);
        QTest::keyClick(s.tab(2), Qt::Key_Left);
        QVERIFY(s.tab(1)->hasFocus());
        QTest::keyClick(s.tab(1), Qt::Key_Return);
        QTest::keyClick(s.tab(1), Qt::Key_Space);
        QCOMPARE(s.selected, (QStringList{"c1", "c1"}));
    }

    void theAllChannelsSheet_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("closed") << "close" << QStringList{};
        QTest::newRow("a press beside it") << "outside" << QStringList{};
        QTest::newRow("Escape") << "escape" << QStringList{};
        QTest::newRow("a row chosen") << "row" << QStringList{"c2"};
    }
    void theAllChannelsSheet() {
        QFETCH(QString, how);
        QFETCH(QStringList, selected);
        // The sheet may be at most 840 pixels wide, so a 1200-pixel window leaves room beside it
        // for the press at (5, 5).
        TabBarScreen s(1200);
        s.bar->setTabs(tabStripItems(4), QStringLiteral("c1"), true);
        QTRY_VERIFY(s.bar->allEntry()->isVisible());
        QTest::mouseClick(s.bar->allEntry(), Qt::LeftButton);
        QTRY_COMPARE(s.stack().depth(), 2);
        QWidget *sheet = s.stack().topWidget();
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(sheet->width() <= 840);
        // The window is 700 high, so the limit is 595 pixels, with one more allowed for rounding.
        QVERIFY(sheet->height() <= 700 * 0.85 + 1);
        QList<QAbstractButton *> rows;
        // Apart from the close button, each button in the sheet is a channel row. Four tabs must
        // give four rows, and the row at index 2 is expected to be c2.
        for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>()) {
            if (button->objectName() != QLatin1String("allChannelsClose"))
                rows << button;
        }
        QCOMPARE(rows.size(), 4);
        for (QAbstractButton *row : rows)
            QVERIFY(row->height() >= 48);
        if (how == QLatin1String("close"))
            QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("allChannelsClose")), Qt::LeftButton);
        else if (how == QLatin1String("outside"))
            QTest::mouseClick(sheet->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
        else if (how == QLatin1String("escape"))
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(rows.at(2), Qt::LeftButton);
        QTRY_COMPARE(s.stack().depth(), 1);
        // Gives a selection or an announcement that comes after the sheet has closed time to
        // arrive, so the rows expecting none do not pass too early.
        QTest::qWait(20);
        QCOMPARE(s.selected, selected);
        QCOMPARE(Announcer::history(), selected.isEmpty() ? QStringList{} : QStringList{"频道2，已选中"});
    }
};

QY_TEST_MAIN(TestChannelTabBar)
#include "tst_channel_tab_bar.moc"
