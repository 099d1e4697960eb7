/*
 * Checks when a row placed after a hand-built list asks its owner for the next page, and what that
 * row shows meanwhile. PagedOwner plays the page: it keeps the settings, copies them into a Fields
 * value and hands that over in build(), so a changed setting counts only after the next build.
 * Reaching the end sets a loading flag and calls the owner once; the flag blocks further requests
 * until new content, certain changes of the settings or a ten second safety timer release it. A
 * release caused by the owner comes on a later turn of the event loop, so tests process events
 * before they look for it. Times are read from the shared AppClock, which several tests speed up.
 */
#include "test_env.h"

#include "cw/web_scroll_refresher.h"
#include "utils/app_clock.h"
#include "widget/circular_progress_indicator.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

using RowSections = QList<std::optional<int>>;
Q_DECLARE_METATYPE(WebScrollRefresher::Indicator)

namespace {
// A hand-paged list as a page builds one: a fixed header, rows of 50 px, the refresher after them; each rebuild of
// the rows takes a new content token. Asking for more only counts: the owner answers when the test says so.
struct PagedOwner {
    TestEnv env;
    QWidget window;
    QScrollArea *area;
    QVBoxLayout *column;
    QWidget *header;
    QList<QWidget *> rows;
    // One test deletes the refresher itself; the pointer then turns null and build() does nothing.
    QPointer<WebScrollRefresher> refresher;
    int asked = 0;
    QList<qint64> askedAt; // app time of each request

    bool enableLoadMore = true;
    bool hasMore = true;
    bool withLoadMore = true;
    bool showIndicator = true;
    // No value means that no such row is wanted, and the refresher then takes no room. That
    // differs from a text that is present, which gets its row.
    std::optional<QString> noMoreText = QStringLiteral("到底了");
    std::optional<QString> emptyText = QStringLiteral("暂无数据");
    std::optional<RowSections> sections; // else one section of the rows shown
    bool fillViewport = false;
    quint64 token = 0;

    explicit PagedOwner(int rowCount, int headerHeight = 0) {
        window.resize(400, 500);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(&window);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setFocusPolicy(Qt::StrongFocus);
        auto *content = new QWidget;
        column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        header = new QLabel(QStringLiteral("页头"));
        header->setFixedHeight(headerHeight);
        column->addWidget(header);
        // The rows come later and are inserted between the header and the refresher, so the
        // refresher stays after them however many there are.
        refresher = new WebScrollRefresher;
        column->addWidget(refresher);
        column->addStretch(1);
        area->setWidget(content);
        layout->addWidget(area);
        setRows(rowCount);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the list did not show");
        area->setFocus();
    }
    QScrollBar *bar() const { return area->verticalScrollBar(); }

    WebScrollRefresher::Fields fields() {
        WebScrollRefresher::Fields f;
        if (withLoadMore) {
            // The lambda holds this, so the owner has to stay where it is while the refresher
            // lives. Nothing is answered here: the loading flag stays set until a test rebuilds
            // with a releasing change or lets the time run out.
            f.onLoadMore = [this] {
                ++asked;
                askedAt << AppClock::instance().monotonicMs();
            };
        }
        f.enableLoadMore = enableLoadMore;
        f.hasMore = hasMore;
        f.noMoreText = noMoreText;
        f.emptyText = emptyText;
        f.scrollController = bar();
        f.showIndicator = showIndicator;
        // Twenty rows give the one section {20}, no rows give {0}. A value set in sections
        // replaces this, even an empty list.
        f.rowSections = sections ? *sections : RowSections{int(rows.size())};
        f.contentToken = token;
        f.fillViewport = fillViewport;
        return f;
    }
    // The owner rebuilds without touching its rows.
    void build() {
        if (refresher)
            refresher->setFields(fields());
    }
    // The owner rebuilds its rows.
    void setRows(int count) {
        while (rows.size() > count)
            delete rows.takeLast();
        while (rows.size() < count) {
            auto *row = new QLabel(QStringLiteral("第%1条").arg(rows.size() + 1));
            row->setFixedHeight(50);
            // The header has index 0, so with two rows present the third goes in at 3, just before
            // the refresher.
            column->insertWidget(1 + int(rows.size()), row);
            rows << row;
        }
        // Token and fields go over before the layout has run, so the refresher hears of the new
        // rows while the scroll range is still the old one. The events processed afterwards also
        // run the deferred clearing of the loading flag.
        ++token;
        build();
        QCoreApplication::processEvents(); // the layout settles and the scroll range follows
    }
    // The owner rebuilds its rows and hands its fields over once they are laid out, as a list that places its rows
    // itself does.
    void setRowsLaidOut(int count) {
        // Adds rows but removes none; a count no higher than the present one leaves them as they
        // are and still takes a new token, as a load that brought nothing would.
        while (rows.size() < count) {
            auto *row = new QLabel(QStringLiteral("第%1条").arg(rows.size() + 1));
            row->setFixedHeight(50);
            column->insertWidget(1 + int(rows.size()), row);
            rows << row;
        }
        // Comes before build() so that the refresher gets its fields with the new scroll range in
        // place. The clearing of the flag is still pending when this method returns.
        QCoreApplication::processEvents();
        ++token;
        build();
    }
    void wheelDown() const {
        QWidget *target = area->viewport();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }
    // Reaches the end the given way; for the input ways, from the very end.
    void reachEnd(const QString &how) const {
        if (how == "scroll") {
            // Backing off 30 px first makes the second call a real change; a bar already at its
            // maximum would emit nothing. With a range of 0 both calls are clamped to 0 and
            // nothing moves.
            bar()->setValue(bar()->maximum() - 30);
            bar()->setValue(bar()->maximum());
            return;
        }
        // Counts as a move onto the end if the bar stood elsewhere. If it is there already,
        // setValue emits nothing and the input event alone has to reach the refresher.
        bar()->setValue(bar()->maximum());
        if (how == "wheel")
            wheelDown();
        else if (how == "Down")
            QTest::keyClick(area, Qt::Key_Down);
        else if (how == "Page Down")
            QTest::keyClick(area, Qt::Key_PageDown);
        else if (how == "End")
            QTest::keyClick(area, Qt::Key_End);
    }
    static void waitUntilApp(qint64 appMs) {
        while (AppClock::instance().monotonicMs() < appMs)
            QTest::qWait(1);
    }
};
} // namespace

class TestWebScrollRefresher : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { AppClock::instance().reset(); }

    void theEndAsksOncePerLoad_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("scrolled onto the end") << "scroll";
        QTest::newRow("wheel at the end") << "wheel";
        QTest::newRow("Down at the end") << "Down";
        QTest::newRow("Page Down at the end") << "Page Down";
        QTest::newRow("End at the end") << "End";
    }
    void theEndAsksOncePerLoad() {
        QFETCH(QString, how);
        PagedOwner owner(20);
        QVERIFY(owner.bar()->maximum() > 0);
        // Short of the end nothing is asked: there is no prefetch distance.
        owner.bar()->setValue(owner.bar()->maximum() - 1);
        QCOMPARE(owner.asked, 0);
        for (int i = 0; i < 4; ++i)
            owner.reachEnd(how);
        QCOMPARE(owner.asked, 1);
        QVERIFY(owner.refresher->isLoading());
        // The owner answers with more rows; the flag goes a turn later and the end asks again.
        owner.setRows(30);
        QVERIFY(!owner.refresher->isLoading());
        owner.reachEnd(how);
        QCOMPARE(owner.asked, 2);
    }

    void aListAlreadyAtItsEndAsksAgainOnceFree() {
        PagedOwner owner(20);
        owner.reachEnd("scroll");
        QCOMPARE(owner.asked, 1);
        // The owner rebuilds for another reason: the flag goes, and a turn of the wheel where the list stands asks
        // again although the position does not change.
        owner.build();
        ++owner.token;
        owner.build();
        QCoreApplication::processEvents();
        QVERIFY(!owner.refresher->isLoading());
        owner.wheelDown();
        QCOMPARE(owner.asked, 2);
    }

    void nothingIsAsked_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<bool>("enableLoadMore");
        QTest::addColumn<bool>("withLoadMore");
        // Three rows make 150 px in a 500 px view. There is no end to scroll onto, and without
        // fillViewport the wheel and the keys ask for nothing either.
        QTest::newRow("content shorter than the view") << 3 << true << true << true;
        QTest::newRow("no more pages") << 20 << false << true << true;
        QTest::newRow("loading switched off") << 20 << true << false << true;
        QTest::newRow("no load action") << 20 << true << true << false;
    }
    void nothingIsAsked() {
        QFETCH(int, rows);
        QFETCH(bool, hasMore);
        QFETCH(bool, enableLoadMore);
        QFETCH(bool, withLoadMore);
        PagedOwner owner(rows);
        owner.hasMore = hasMore;
        owner.enableLoadMore = enableLoadMore;
        owner.withLoadMore = withLoadMore;
        owner.build();
        if (rows < 5)
            QCOMPARE(owner.bar()->maximum(), 0);
        for (const char *how : {"scroll", "wheel", "Down", "Page Down", "End"})
            owner.reachEnd(QString::fromLatin1(how));
        QCOMPARE(owner.asked, 0);
        QVERIFY(!owner.refresher->isLoading());
    }

    // Rows shorter than the view have no end to scroll to: with fillViewport the next page is asked for by
    // itself, once per row count, until the rows fill the view or nothing more follows.
    void aShortListFillsItsView_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<QList<int>>("answers"); // the rows the owner shows after each request, in turn
        QTest::addColumn<int>("asks");
        // Rows are 50 px and the view is 500: 3 rows (150) ask, 6 rows (300) ask again, and 12
        // rows (600) fill the view, which makes two requests.
        QTest::newRow("grows until the view scrolls") << 3 << true << true << QList<int>{6, 12} << 2;
        // The answer brings a new token and so releases the flag, but the row count is still 3,
        // and for that count a request has already been made.
        QTest::newRow("a load that brought no rows is not repeated") << 3 << true << true << QList<int>{3} << 1;
        QTest::newRow("without fillViewport") << 3 << false << true << QList<int>{} << 0;
        QTest::newRow("no more pages") << 3 << true << false << QList<int>{} << 0;
        QTest::newRow("no rows yet") << 0 << true << true << QList<int>{} << 0;
        QTest::newRow("rows that fill the view") << 12 << true << true << QList<int>{} << 0;
    }
    void aShortListFillsItsView() {
        QFETCH(int, rows);
        QFETCH(bool, fill);
        QFETCH(bool, hasMore);
        QFETCH(QList<int>, answers);
        QFETCH(int, asks);
        PagedOwner owner(rows);
        owner.fillViewport = fill;
        owner.hasMore = hasMore;
        owner.build();
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(20);
            // Request 1 takes answers[0], request 2 takes answers[1], and requests beyond the list
            // stay unanswered. Without the look at the flag an answered request would be answered
            // again in the next round, as asked does not go back.
            if (owner.asked > 0 && owner.asked <= answers.size() && owner.refresher->isLoading())
                owner.setRowsLaidOut(answers[owner.asked - 1]);
        }
        QCOMPARE(owner.asked, asks);
    }

    void aViewThatGrowsPastItsRowsAsks() {
        PagedOwner owner(12);
        owner.fillViewport = true;
        owner.build();
        QTest::qWait(50);
        QCOMPARE(owner.asked, 0);
        // The 12 rows make 600 px, over the 500 px view but under one of 900. No build follows the
        // resize, so the refresher has to notice by itself that its rows no longer fill the view.
        owner.window.resize(400, 900);
        QTRY_COMPARE_WITH_TIMEOUT(owner.asked, 1, 2000);
        QTest::qWait(50);
        QCOMPARE(owner.asked, 1);
    }

    void contentShrinkingUnderTheEndAsksNothing() {
        PagedOwner owner(30);
        // Thirty rows give a range of 1000 and a position of 990. With 20 rows the range is 500,
        // so the bar clamps its value to exactly the maximum.
        owner.bar()->setValue(owner.bar()->maximum() - 10);
        // Rows go: the position follows the end back, which is no reach by the user.
        owner.setRows(20);
        QCOMPARE(owner.bar()->value(), owner.bar()->maximum());
        QCOMPARE(owner.asked, 0);
        // Growing rows leave the position where it was.
        owner.setRows(25);
        QCOMPARE(owner.asked, 0);
        owner.reachEnd("wheel");
        QCOMPARE(owner.asked, 1);
    }

    void withoutAnAnswerTheFlagGoesAfterTenSeconds() {
        PagedOwner owner(20);
        AppClock::instance().setSpeedFactor(10);
        owner.reachEnd("scroll");
        QCOMPARE(owner.asked, 1);
        const qint64 start = owner.askedAt.first();
        // Read on the same timers as the refresher's own: a stalled test cannot read it late.
        std::optional<bool> loadingAt9900;
        int askedAt9900 = 0;
        // The delay is what is left until 9900 ms after the request: a test that gets here 40 ms
        // after it waits 9860. The wheel turn in the callback shows that the end is still blocked
        // shortly before the flag goes.
        AppClock::instance().singleShot(std::chrono::milliseconds(start + 9900 - AppClock::instance().monotonicMs()),
                                        &owner.window, [&] {
                                            loadingAt9900 = owner.refresher->isLoading();
                                            owner.reachEnd("wheel");
                                            askedAt9900 = owner.asked;
                                        });
        QTRY_VERIFY(loadingAt9900.has_value());
        QVERIFY(*loadingAt9900);
        QCOMPARE(askedAt9900, 1);
        QTRY_VERIFY(!owner.refresher->isLoading());
        QVERIFY(AppClock::instance().monotonicMs() - start >= 10000);
        QCOMPARE(owner.refresher->indicator(), WebScrollRefresher::Indicator::none);
        // Nothing is asked by the timer itself; the next end event asks again.
        QCOMPARE(owner.asked, 1);
        owner.reachEnd("wheel");
        QCOMPARE(owner.asked, 2);
    }

    void anOwnerUpdateWhileLoading_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("cleared");
        // The flag is released by new content, by hasMore turning false, or by loading coming back
        // on. Switching loading off alone or hiding the indicator keeps it set.
        QTest::newRow("new rows (new token)") << "token" << true;
        QTest::newRow("same rows (same token)") << "same" << false;
        QTest::newRow("no more pages") << "hasMore" << true;
        QTest::newRow("loading switched off") << "disable" << false;
        QTest::newRow("loading switched off and on again") << "reenable" << true;
        QTest::newRow("indicator hidden") << "indicator" << false;
    }
    void anOwnerUpdateWhileLoading() {
        QFETCH(QString, change);
        QFETCH(bool, cleared);
        PagedOwner owner(20);
        AppClock::instance().setSpeedFactor(20);
        owner.reachEnd("scroll");
        QVERIFY(owner.refresher->isLoading());
        if (change == "token") {
            ++owner.token;
        } else if (change == "hasMore") {
            owner.hasMore = false;
        } else if (change == "disable") {
            owner.enableLoadMore = false;
        } else if (change == "reenable") {
            owner.enableLoadMore = false;
            // This build in the middle matters: the refresher knows the settings only from
            // setFields, so without it enableLoadMore would be true both times and no change would
            // be seen.
            owner.build();
            owner.enableLoadMore = true;
        } else if (change == "indicator") {
            owner.showIndicator = false;
        }
        owner.build();
        // Never at once: on the next turn of the event loop.
        QVERIFY(owner.refresher->isLoading());
        QCoreApplication::processEvents();
        QCOMPARE(owner.refresher->isLoading(), !cleared);
        if (cleared) {
            // The safety timer went with the flag: a load asked for 5 s later is not cut short when the old one
            // would have run out.
            const qint64 first = owner.askedAt.first();
            PagedOwner::waitUntilApp(first + 5000);
            owner.enableLoadMore = true;
            owner.hasMore = true;
            owner.build();
            owner.bar()->setValue(0);
            owner.reachEnd("scroll");
            QCOMPARE(owner.asked, 2);
            // The first timer would run out at 10000 ms and the second load's no earlier than
            // 15000. Looking at 12000 falls between the two, so a timer left over from the first
            // load would show as a cleared flag.
            PagedOwner::waitUntilApp(first + 12000);
            QVERIFY(owner.refresher->isLoading());
        } else {
            // The flag stays until the safety timer.
            QTRY_VERIFY(!owner.refresher->isLoading());
            QVERIFY(AppClock::instance().monotonicMs() - owner.askedAt.first() >= 10000);
        }
    }

    void nothingRunsOnceTheRefresherIsGone_data() {
        QTest::addColumn<bool>("answered"); // the owner answered just before: the flag's clearing is pending
        QTest::newRow("waiting for the safety timer") << false;
        QTest::newRow("clearing pending") << true;
    }
    void nothingRunsOnceTheRefresherIsGone() {
        QFETCH(bool, answered);
        PagedOwner owner(20);
        AppClock::instance().setSpeedFactor(100);
        owner.reachEnd("scroll");
        QCOMPARE(owner.asked, 1);
        if (answered) {
            ++owner.token;
            // Leaves the deferred clearing queued: no events are processed between this call and
            // the deletion below.
            owner.build();
        }
        delete owner.refresher.data();
        QVERIFY(!owner.refresher);
        // Eleven seconds of app time go past the ten second safety timer; at 100 times speed that
        // is about 110 ms, and the 50 ms on top are real time.
        QTest::qWait(int(AppClock::instance().realDuration(11s).count()) + 50);
        // Detached: the scroll bar and the keys reach nothing.
        owner.bar()->setValue(0);
        owner.reachEnd("scroll");
        owner.reachEnd("wheel");
        owner.reachEnd("End");
        QCOMPARE(owner.asked, 1);
    }

    void theScrollBarIsTakenOnce() {
        PagedOwner owner(20);
        QScrollBar *first = owner.bar();
        QCOMPARE(owner.refresher->scrollController(), first);
        QScrollBar other(Qt::Vertical);
        other.setRange(0, 100);
        WebScrollRefresher::Fields fields = owner.fields();
        fields.scrollController = &other;
        // Everything but the bar is unchanged, so what follows shows how a later scrollController
        // is treated: it is ignored, and the first bar still drives the requests.
        owner.refresher->setFields(fields);
        QCOMPARE(owner.refresher->scrollController(), first);
        other.setValue(100);
        QCOMPARE(owner.asked, 0);
        owner.reachEnd("scroll");
        QCOMPARE(owner.asked, 1);
    }

    void theIndicatorRow_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<std::optional<RowSections>>("sections"); // absent: one section of the rows shown
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<bool>("showIndicator");
        QTest::addColumn<std::optional<QString>>("noMoreText");
        QTest::addColumn<std::optional<QString>>("emptyText");
        QTest::addColumn<bool>("contentEmpty");
        QTest::addColumn<WebScrollRefresher::Indicator>("indicator");
        QTest::addColumn<QString>("text");
        using I = WebScrollRefresher::Indicator;
        using Listed = std::optional<RowSections>;
        const std::optional<QString> end = QStringLiteral("到底了");
        const std::optional<QString> empty = QStringLiteral("暂无数据");
        const std::optional<QString> none;
        const Listed shown;
        // The expected rows follow an order: a switched-off indicator shows nothing, then loading
        // wins even with no rows, then empty content, then the end text once hasMore is false.
        // Empty content shows its text whether or not more may follow.
        QTest::newRow("loading with rows")
            << 20 << shown << true << true << true << end << empty << false << I::loading << "正在加载...";
        QTest::newRow("loading with no rows")
            << 0 << shown << true << true << true << end << empty << true << I::loading << "正在加载...";
        QTest::newRow("empty") << 0 << shown << false << false << true << end << empty << true << I::empty
                               << "暂无数据";
        QTest::newRow("empty while more may follow")
            << 0 << shown << false << true << true << end << empty << true << I::empty << "暂无数据";
        QTest::newRow("empty, no empty text")
            << 0 << shown << false << false << true << end << none << true << I::none << "";
        QTest::newRow("rows, no more") << 20 << shown << false << false << true << end << empty << false << I::noMore
                                       << "到底了";
        QTest::newRow("rows, more to come")
            << 20 << shown << false << true << true << end << empty << false << I::none << "";
        QTest::newRow("rows, no end text")
            << 20 << shown << false << false << true << none << empty << false << I::none << "";
        QTest::newRow("indicator off while loading")
            << 20 << shown << true << true << false << end << empty << false << I::none << "";
        QTest::newRow("indicator off, no more")
            << 20 << shown << false << false << false << end << empty << false << I::none << "";
        // A section whose count is unknown is taken as content, so it gets the end text and not
        // the empty one. One section with rows among empty ones is enough too.
        QTest::newRow("an unknown count is content") << 0 << Listed(RowSections{std::nullopt}) << false << false << true
                                                     << end << empty << false << I::noMore << "到底了";
        QTest::newRow("a later section with rows is content") << 0 << Listed(RowSections{0, 0, 4}) << false << false
                                                              << true << end << empty << false << I::noMore << "到底了";
        QTest::newRow("sections without rows are empty") << 0 << Listed(RowSections{0, 0}) << false << false << true
                                                         << end << empty << true << I::empty << "暂无数据";
        // An empty list of sections is not the same as an absent one: 20 row widgets are laid out
        // here, but the refresher judges by the sections it is given.
        QTest::newRow("no sections is empty")
            << 20 << Listed(RowSections{}) << false << false << true << end << empty << true << I::empty << "暂无数据";
        QTest::newRow("an end text of nothing still takes its row")
            << 20 << shown << false << false << true << std::optional<QString>(QString()) << empty << false << I::noMore
            << "";
    }
    void theIndicatorRow() {
        QFETCH(int, rows);
        QFETCH(std::optional<RowSections>, sections);
        QFETCH(bool, loading);
        QFETCH(bool, hasMore);
        QFETCH(bool, showIndicator);
        QFETCH(std::optional<QString>, noMoreText);
        QFETCH(std::optional<QString>, emptyText);
        QFETCH(bool, contentEmpty);
        QFETCH(WebScrollRefresher::Indicator, indicator);
        QFETCH(QString, text);
        // The fixed header keeps the view scrollable without counting as content.
        const int headerHeight = 1500;
        // With 1500 px of header in a 500 px view even a list of 0 rows can be scrolled, which the
        // case of loading without rows needs to reach an end.
        PagedOwner owner(rows, headerHeight);
        owner.sections = sections;
        owner.showIndicator = showIndicator;
        owner.noMoreText = noMoreText;
        owner.emptyText = emptyText;
        owner.build();
        if (loading) {
            owner.reachEnd("scroll");
            QCOMPARE(owner.asked, 1);
        }
        // Set after the request because the end asks only while hasMore is true, as the owner
        // starts out. The cases that load keep it true, since a change to false would release the
        // flag.
        owner.hasMore = hasMore;
        owner.build();
        QCOMPARE(owner.refresher->isLoading(), loading);
        QCOMPARE(owner.refresher->isContentEmpty(), contentEmpty);
        QCOMPARE(owner.refresher->indicator(), indicator);
        QCOMPARE(owner.refresher->indicatorText(), text);
        QCoreApplication::processEvents();
        WebScrollRefresher *row = owner.refresher;
        if (indicator == WebScrollRefresher::Indicator::none) {
            // Nothing: the row takes no room.
            QVERIFY(!row->isVisible());
            return;
        }
        QVERIFY(row->isVisible());
        QCOMPARE(row->accessibleName(), text);
        // The row follows the content, with 20 px above and below its line.
        QCOMPARE(row->y(), headerHeight + rows * 50);
        auto *label = row->findChild<QLabel *>(QStringLiteral("indicatorText"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        auto *spinner = row->findChild<CircularProgressIndicator *>();
        QVERIFY(spinner);
        // The spinner exists in either state and is hidden, not removed, when the row shows plain
        // text.
        QCOMPARE(spinner->isVisible(), indicator == WebScrollRefresher::Indicator::loading);
        if (indicator == WebScrollRefresher::Indicator::loading) {
            QCOMPARE(spinner->size(), QSize(20, 20));
            QCOMPARE(spinner->strokeWidth(), 2.0);
            // right() is the last pixel inside the rectangle: a spinner at 100 and 20 wide has
            // right() 119, so a label at 130 would leave 130 - 119 - 1 = 10.
            QCOMPARE(label->geometry().left() - spinner->geometry().right() - 1, WebScrollRefresher::kSpinnerGap);
            // Spinner and text are centred together as one line; 1 px is allowed for integer
            // division.
            const int lineCentre = (spinner->geometry().left() + label->geometry().right()) / 2;
            QVERIFY(std::abs(lineCentre - row->width() / 2) <= 1);
            QCOMPARE(label->font().pixelSize(), 13);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x75, 0x75, 0x75));
            QCOMPARE(row->height(), 40 + std::max(20, label->sizeHint().height()));
        } else {
            QVERIFY(std::abs(label->geometry().center().x() - row->width() / 2) <= 1);
            QCOMPARE(label->font().pixelSize(), 14);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x9E, 0x9E, 0x9E));
            QCOMPARE(row->height(), 40 + label->sizeHint().height());
        }
    }
};

QY_TEST_MAIN(TestWebScrollRefresher)
#include "tst_web_scroll_refresher.moc"
