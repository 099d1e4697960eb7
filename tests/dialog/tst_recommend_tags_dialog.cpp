// The interest tag sheet as a router bottom sheet on real widgets offscreen, with its pages of tags from the
// fake backend: what it opens with, when it asks for the next page (the end of the tag area, or by itself while
// the tags do not fill a tall window), how a failed or empty page is asked for again, and what it closes with.
#include "api_backend_fixture.h"

#include "dialog/recommend_tags_dialog.h"
#include "repository/home_repository.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/guarded_context.h"
#include "vm/dialog/recommend_tags_view_model.h"
#include "widget/gradient_tag_chips.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {
// Converted once to std::string, so the same constant serves to register the route and to pick out
// its requests in the server's log.
const std::string kSheetTagsPath = HomeRepository::hotTagsPath.toStdString();

// Ids and names follow the same scheme as the fake route, so tags given to the sheet and tags
// loaded later join up: after sheetTags(0, 20), which ends at t19, the page at SkipCount 20 begins
// with t20.
QList<RecommendHotTagBean> sheetTags(int from, int count) {
    QList<RecommendHotTagBean> tags;
    for (int i = from; i < from + count; ++i)
        tags << RecommendHotTagBean{QStringLiteral("标签%1").arg(i), QStringLiteral("t%1").arg(i)};
    return tags;
}

// The tags the backend holds: total of them, paged; pages listed in failing answer 500 once, those in held
// answer after holdMs.
struct SheetServerState {
    // The route is registered as soon as the fixture exists, so a test that changes the fields
    // below must take this lock, as the route handler does when reading them.
    std::mutex mutex;
    // Ids run from t0 to t(total - 1). With a total of 24, a request for 10 tags from 20 gets only
    // t20 to t23, which is how a test produces a short last page.
    int total = 100;
    // The keys of all three sets are SkipCount values, not page numbers: 20 stands for the page
    // that begins at t20.
    std::set<int> failing;
    // An entry is used up by the first request for it, as in failing, so the repeated request gets
    // the real tags.
    std::set<int> empty;
    // Unlike the other two sets, entries stay here, so every request for such a page is delayed.
    std::set<int> held;
    int holdMs = 800;
};

// A window with one blank page in its navigator, on which open() puts the sheet. The route handler
// and the recording coroutine hold shared copies of state and result instead of pointing into the
// fixture, so neither depends on the fixture's lifetime for them.
struct SheetScreen : ApiBackendFixture {
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    std::shared_ptr<SheetServerState> state = std::make_shared<SheetServerState>();
    // Two levels of absence: the optional has no value while the sheet is still open, and holds an
    // invalid QVariant once the sheet has closed without a choice. Tests wait on the first and
    // then check the second.
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();

    // The height decides how the sheet loads. At the default 600, twenty tags overflow the tag
    // area and a page is asked for only at its end; tests that need room to spare pass 1400, where
    // ten tags do not fill it.
    explicit SheetScreen(int height = 600) {
        server.route("GET", kSheetTagsPath, [s = state](const FakeRequest &request) {
            // Both parameters have to be present as numbers, since std::stoi throws on text it
            // can't convert.
            const int skip = std::stoi(request.queryParam("SkipCount"));
            const int max = std::stoi(request.queryParam("MaxResultCount"));
            int total = 0;
            bool fail = false;
            bool empty = false;
            int hold = 0;
            {
                // The lock covers only the copying of the settings. The delay below runs without
                // it, so a held page never blocks a test that wants to change the state meanwhile.
                std::lock_guard lock(s->mutex);
                total = s->total;
                // erase returns how many keys it removed, so one call both asks whether this page
                // should fail and makes sure it fails only once.
                fail = s->failing.erase(skip) > 0;
                empty = s->empty.erase(skip) > 0;
                if (s->held.count(skip))
                    hold = s->holdMs;
            }
            if (hold > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(hold));
            if (fail)
                return FakeResponse{500, R"({"error":{"message":"坏了"}})", "application/json", {}};
            qy::ordered_json items = qy::ordered_json::array();
            // Stops at whichever comes first, the end of the tags or the end of the page: skip 20,
            // max 10 and total 23 give t20, t21 and t22. A page marked empty still answers 200,
            // with an empty items array.
            for (int i = skip; !empty && i < total && i < skip + max; ++i)
                items.push_back({{"id", "t" + std::to_string(i)}, {"name", "标签" + std::to_string(i)}});
            return FakeResponse{200, qy::ordered_json{{"items", items}}.dump(), "application/json", {}};
        });
        QList<RouteDef> routes{RouteDef{QStringLiteral("/"), [](const RouteState &) { return new QWidget; }, {}}};
        router = std::make_unique<Router>(&key, routes, [](const RouteState &) { return new QWidget; });
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(router->createNavigator(&window));
        window.resize(1280, height);
        window.show();
        // qFatal rather than QVERIFY, because a failed QVERIFY would only leave the constructor
        // and the test would carry on with a half-built screen.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }
    // The router goes while the window, the key it was given and the shared result all still
    // exist.
    ~SheetScreen() { router.reset(); }

    // Opens the sheet, waits until it is visible and returns it, while a detached coroutine goes
    // on waiting for the answer and puts it into result. A missing sheet aborts the run, so
    // callers need no null check.
    RecommendTagsDialog *open(const QVariantMap &arguments) {
        // Captures nothing and takes both values as parameters, which are kept in the coroutine
        // frame. Captures would live in the lambda object, which is gone when open() returns, long
        // before the sheet closes.
        auto recording = [](QCoro::Task<QVariant> shown,
                            std::shared_ptr<std::optional<QVariant>> into) -> QCoro::Task<> {
            *into = co_await std::move(shown);
        };
        // The sheet has to be on top of the navigator by the time startDetached returns, as the
        // next line looks for it without waiting; only its becoming visible is polled for.
        startDetached(recording(RecommendTagsDialog::open(router->navigator()->currentPage(), arguments), result));
        auto *sheet = qobject_cast<RecommendTagsDialog *>(router->navigator()->topWidget());
        if (!sheet || !QTest::qWaitFor([sheet] { return sheet->isVisible(); }, 5000))
            qFatal("the sheet did not show");
        return sheet;
    }
    // The SkipCount and MaxResultCount of every page asked for, in order.
    QList<std::pair<int, int>> asks() const {
        QList<std::pair<int, int>> pages;
        // The log may hold requests for other paths, so only those for the tag path are counted.
        for (const FakeRequest &request : server.requests()) {
            if (request.path == kSheetTagsPath)
                pages << std::pair{std::stoi(request.queryParam("SkipCount")),
                                   std::stoi(request.queryParam("MaxResultCount"))};
        }
        return pages;
    }
    // The same log reduced to where each page starts, for tests that care about which pages were
    // asked for and how often.
    QList<int> skips() const {
        QList<int> out;
        for (const auto &[skip, max] : asks())
            out << skip;
        return out;
    }
    // A scroll bar reports a change only when its value really changes, so calling this twice in a
    // row is one arrival at the end. To arrive again, a test calls awayFromEnd() in between.
    static void toEnd(RecommendTagsDialog *sheet) {
        QScrollBar *bar = sheet->tagArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    static void awayFromEnd(RecommendTagsDialog *sheet) { sheet->tagArea()->verticalScrollBar()->setValue(0); }
    // The bar's maximum is above 0 exactly when the chips are taller than the visible area.
    static bool overflows(RecommendTagsDialog *sheet) { return sheet->tagArea()->verticalScrollBar()->maximum() > 0; }
    // Reads the state given to assistive technology rather than the chip's own properties, so a
    // selection that is only painted would not pass.
    static bool chipSelected(QAbstractButton *chip) {
        return QAccessible::queryAccessibleInterface(chip)->state().selected;
    }
};

// std::nullopt leaves the key out of the map altogether, which is a different case from a key
// holding a value of the wrong type.
QVariantMap sheetArguments(std::optional<QVariant> id, std::optional<QVariant> data, std::optional<QVariant> skip) {
    QVariantMap map;
    if (id)
        map.insert(QStringLiteral("id"), *id);
    if (data)
        map.insert(QStringLiteral("data"), *data);
    if (skip)
        map.insert(QStringLiteral("SkipCount"), *skip);
    return map;
}
} // namespace

class TestRecommendTagsDialog : public QObject {
    Q_OBJECT
private slots:
    // The id t3 has to come out as index 3, as the given tags start at t0. The overflow check
    // guards the silence check after it: with room left in the tag area the sheet would ask for a
    // page by itself.
    void theSheetShowsWhatItIsGiven() {
        SheetScreen s;
        RecommendTagsDialog *sheet =
            s.open(sheetArguments(QStringLiteral("t3"), QVariant::fromValue(sheetTags(0, 20)), 1));
        QCOMPARE(sheet->chips()->texts().size(), 20);
        QCOMPARE(sheet->chips()->texts().first(), QStringLiteral("标签0"));
        QVERIFY(sheet->chips()->selected()[3]);
        QVERIFY(SheetScreen::chipSelected(sheet->chips()->chips()[3]));
        QVERIFY(!SheetScreen::chipSelected(sheet->chips()->chips()[2]));
        QCOMPARE(sheet->closeButton()->accessibleName(), QStringLiteral("关闭"));
        QCOMPARE(sheet->closeButton()->size(), QSize(48, 48));
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("选好了"));
        QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("recommendTagsTitle"))->text() ==
                QStringLiteral("选择个性化推荐标签"));
        QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("recommendTagsTips"))->text() ==
                QStringLiteral("你的选择将获得更精准的推荐"));
        QVERIFY2(SheetScreen::overflows(sheet), qPrintable(QStringLiteral("sheet %1x%2 area %3 chips %4")
                                                               .arg(sheet->width())
                                                               .arg(sheet->height())
                                                               .arg(sheet->tagArea()->viewport()->height())
                                                               .arg(sheet->chips()->height())));
        // Nothing is asked on opening.
        QTest::qWait(300);
        QVERIFY(s.asks().isEmpty());
        // A tap moves the selection; the selected chip tapped again stays selected.
        sheet->chips()->chips()[5]->click();
        QCOMPARE(sheet->chips()->selected()[5], true);
        QCOMPARE(sheet->chips()->selected()[3], false);
        sheet->chips()->chips()[5]->click();
        // Compared as a whole list, so this also shows that the tap replaced t3 instead of adding
        // to it.
        QCOMPARE(sheet->viewModel()->selectedIds, QStringList{"t5"});
        QVERIFY(SheetScreen::chipSelected(sheet->chips()->chips()[5]));
    }

    void theEndOfTheTagsAsksForTheNextPage_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("skipCount");
        QTest::addColumn<int>("tags");
        QTest::addColumn<bool>("noMore");
        // Twenty tags are given, so a full page makes 30, while a total of 24 leaves a page of 4
        // and makes 24. The page counter goes from 1 to 2 in both rows, because a short page
        // counts as loaded too.
        QTest::newRow("a full page") << 100 << 2 << 30 << false;
        QTest::newRow("a short page ends the loading") << 24 << 2 << 24 << true;
    }
    void theEndOfTheTagsAsksForTheNextPage() {
        QFETCH(int, total);
        QFETCH(int, skipCount);
        QFETCH(int, tags);
        QFETCH(bool, noMore);
        SheetScreen s;
        {
            std::lock_guard lock(s.state->mutex);
            s.state->total = total;
        }
        // Kept for the end of the test, where the answer must begin with these same twenty tags.
        const QList<RecommendHotTagBean> given = sheetTags(0, 20);
        RecommendTagsDialog *sheet = s.open(sheetArguments(QStringLiteral("t1"), QVariant::fromValue(given), 1));
        SheetScreen::toEnd(sheet);
        QTRY_COMPARE(sheet->viewModel()->tags.size(), tags);
        // The SkipCount handed to the sheet is the index of the last loaded page, while the one in
        // the request counts tags: index 1 leads to a request from (1 + 1) * 10 = 20.
        QCOMPARE(s.asks(), (QList<std::pair<int, int>>{{20, 10}}));
        QCOMPARE(sheet->viewModel()->noMore, noMore);
        QCOMPARE(sheet->chips()->texts().size(), tags);
        // At the end again: one more page, unless the short page said there are no more.
        SheetScreen::awayFromEnd(sheet);
        SheetScreen::toEnd(sheet);
        // A fixed wait, since the short row has to show that a request does not come, and there is
        // nothing to poll for.
        QTest::qWait(300);
        QCOMPARE(int(s.asks().size()), noMore ? 1 : 2);
        // In the full row a second page is on its way; it has to be in before confirming, because
        // the answer is expected to hold 40 tags and a counter of 3.
        QTRY_VERIFY(!sheet->viewModel()->isLoading());
        sheet->confirmButton()->click();
        QTRY_VERIFY(s.result->has_value());
        const QVariantMap answer = s.result->value().toMap();
        QCOMPARE(answer.value(QStringLiteral("id")), QVariant(QStringLiteral("t1")));
        QCOMPARE(answer.value(QStringLiteral("SkipCount")), QVariant(noMore ? skipCount : skipCount + 1));
        // The data comes back inside a QVariant. tagsOf gives an optional, which is checked before
        // the list is used.
        const std::optional<QList<RecommendHotTagBean>> data =
            RecommendTagsDialog::tagsOf(answer.value(QStringLiteral("data")));
        QVERIFY(data);
        QCOMPARE(data->size(), noMore ? tags : tags + 10);
        QCOMPARE(data->mid(0, 20), given);
        // The caller's list stays as it was.
        QCOMPARE(given.size(), 20);
    }

    void aTallWindowLoadsUntilTheTagsFillIt_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("endsShort");
        // Ten tags are given and no one scrolls: the page from 10 brings them to 20, the one from
        // 20 brings only 3, and loading ends at 23.
        QTest::newRow("until a short page") << 23 << true;
        QTest::newRow("until the tags overflow") << 400 << false;
    }
    void aTallWindowLoadsUntilTheTagsFillIt() {
        QFETCH(int, total);
        QFETCH(bool, endsShort);
        // Tall enough that the first ten tags leave free space, which is what sets off the loading
        // without a scroll.
        SheetScreen s(1400);
        {
            std::lock_guard lock(s.state->mutex);
            s.state->total = total;
        }
        RecommendTagsDialog *sheet = s.open(sheetArguments(std::nullopt, QVariant::fromValue(sheetTags(0, 10)), 0));
        QVERIFY(!SheetScreen::overflows(sheet));
        // Asked without any scrolling.
        QTRY_VERIFY(!s.asks().isEmpty());
        QCOMPARE(s.asks().first(), (std::pair<int, int>{10, 10}));
        if (endsShort) {
            QTRY_COMPARE(sheet->viewModel()->tags.size(), 23);
            QTest::qWait(300);
            QCOMPARE(s.skips(), (QList<int>{10, 20}));
            QVERIFY(sheet->viewModel()->noMore);
        } else {
            // Several requests follow one another before the tags overflow, and their number
            // depends on the layout, hence the longer timeout and no fixed count of pages.
            QTRY_VERIFY_WITH_TIMEOUT(SheetScreen::overflows(sheet), 10000);
            QTest::qWait(300);
            const QList<int> asked = s.skips();
            QVERIFY(asked.size() >= 2);
            // Consecutive pages with none skipped or repeated: index 0 starts at 10, index 1 at
            // 20, and so on.
            for (int i = 0; i < asked.size(); ++i)
                QCOMPARE(asked[i], (i + 1) * 10);
            // Nothing more once they overflow, until the end is reached.
            QCOMPARE(s.skips(), asked);
            // Each request adds ten tags to the ten given, so two requests make 30.
            QCOMPARE(sheet->viewModel()->tags.size(), 10 * (asked.size() + 1));
            QVERIFY(!sheet->viewModel()->noMore);
        }
    }

    void aFailedOrEmptyPageIsAskedForAgain_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("500") << true;
        QTest::newRow("empty") << false;
    }
    // Both rows expect the same: a page that brings nothing moves neither the counter nor the
    // list, so the next request is for the same page. An empty answer in particular must not be
    // taken for the short page that ends the loading.
    void aFailedOrEmptyPageIsAskedForAgain() {
        QFETCH(bool, fails);
        SheetScreen s;
        {
            std::lock_guard lock(s.state->mutex);
            (fails ? s.state->failing : s.state->empty).insert(20);
        }
        RecommendTagsDialog *sheet = s.open(sheetArguments(std::nullopt, QVariant::fromValue(sheetTags(0, 20)), 1));
        SheetScreen::toEnd(sheet);
        QTRY_COMPARE(s.skips(), QList<int>{20});
        // The request shows up in the log before its answer has been handled, so the unchanged
        // state means something only once loading is over.
        QTRY_VERIFY(!sheet->viewModel()->isLoading());
        QCOMPARE(sheet->viewModel()->pageIndex, 1);
        QCOMPARE(sheet->viewModel()->tags.size(), 20);
        QVERIFY(!sheet->viewModel()->noMore);
        // A wheel turn at the end moves nothing and asks nothing.
        QScrollBar *bar = sheet->tagArea()->verticalScrollBar();
        // An angle delta of -120 is one notch downwards. The bar already stands at its maximum, so
        // its value can't change and there is no new arrival at the end.
        QWheelEvent wheel(QPointF(20, 20), sheet->tagArea()->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(sheet->tagArea()->viewport(), &wheel);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::qWait(200);
        QCOMPARE(s.skips(), QList<int>{20});
        // The next arrival at the end asks for the same page, which now answers.
        SheetScreen::awayFromEnd(sheet);
        SheetScreen::toEnd(sheet);
        QTRY_COMPARE(s.skips(), (QList<int>{20, 20}));
        QTRY_COMPARE(sheet->viewModel()->tags.size(), 30);
        QCOMPARE(sheet->viewModel()->pageIndex, 2);
        // t20 directly follows the given t0 to t19, so the repeated page left neither a gap nor a
        // double.
        QCOMPARE(sheet->viewModel()->tags.at(20).id, std::optional<QString>(QStringLiteral("t20")));
    }

    // The page from 20 is held back for 800 ms. The second arrival at the end and the 200 ms wait
    // are meant to fall inside that time, and the log must still show one request. Once it
    // answers, the tags grow by one page, not two.
    void oneRequestAtATime() {
        SheetScreen s;
        {
            std::lock_guard lock(s.state->mutex);
            s.state->held.insert(20);
        }
        RecommendTagsDialog *sheet = s.open(sheetArguments(std::nullopt, QVariant::fromValue(sheetTags(0, 20)), 1));
        SheetScreen::toEnd(sheet);
        QTRY_COMPARE(s.skips(), QList<int>{20});
        SheetScreen::awayFromEnd(sheet);
        SheetScreen::toEnd(sheet);
        QTest::qWait(200);
        QCOMPARE(s.skips(), QList<int>{20});
        QTRY_COMPARE_WITH_TIMEOUT(sheet->viewModel()->tags.size(), 30, 5000);
        QCOMPARE(sheet->viewModel()->pageIndex, 2);
    }

    void theConfirmButtonNeedsASelectedId_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<bool>("enabled");
        // An invalid QVariant stands for no id at all; the test turns it into a missing key. The
        // empty string below is a valid QVariant and is passed on.
        QTest::newRow("no id") << QVariant() << false;
        QTest::newRow("an id of another type") << QVariant(7) << false;
        QTest::newRow("an empty id counts") << QVariant(QString()) << true;
    }
    void theConfirmButtonNeedsASelectedId() {
        QFETCH(QVariant, id);
        QFETCH(bool, enabled);
        SheetScreen s;
        RecommendTagsDialog *sheet = s.open(sheetArguments(id.isValid() ? std::optional<QVariant>(id) : std::nullopt,
                                                           QVariant::fromValue(sheetTags(0, 20)), 1));
        QCOMPARE(sheet->confirmButton()->isEnabled(), enabled);
        QCOMPARE(QAccessible::queryAccessibleInterface(sheet->confirmButton())->state().disabled, !enabled);
        // An empty id highlights no chip.
        QVERIFY(!sheet->chips()->selected().contains(true));
        // click() does nothing on a disabled button, so the sheet stays open and result stays
        // without a value in the disabled rows.
        sheet->confirmButton()->click();
        QTest::qWait(100);
        QCOMPARE(s.result->has_value(), enabled);
        if (enabled)
            QCOMPARE(s.result->value().toMap().value(QStringLiteral("id")), QVariant(QString()));
        if (!enabled) {
            // With no usable id given, a tap on a chip has to be enough to enable the button, for
            // the accessible state as well.
            sheet->chips()->chips()[0]->click();
            QVERIFY(sheet->confirmButton()->isEnabled());
            QVERIFY(!QAccessible::queryAccessibleInterface(sheet->confirmButton())->state().disabled);
        }
    }

    void argumentsOfTheWrongTypeAreIgnored_data() {
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QVariant>("skip");
        QTest::addColumn<int>("chips");
        QTest::addColumn<int>("firstAsk");
        QTest::newRow("a list of the tags") << QVariant::fromValue(sheetTags(0, 20)) << QVariant(1) << 20 << 20;
        // A counter given as text falls back to page 0, so the first request starts at (0 + 1) *
        // 10 = 10, although twenty tags are already shown.
        QTest::newRow("a SkipCount as text")
            << QVariant::fromValue(sheetTags(0, 20)) << QVariant(QStringLiteral("1")) << 20 << 10;
        // A list of something else counts as no tags. The -1 says that no request is expected, and
        // the test stops after counting the chips.
        QTest::newRow("data of another type") << QVariant(QVariantList{QStringLiteral("a")}) << QVariant(1) << 0 << -1;
    }
    void argumentsOfTheWrongTypeAreIgnored() {
        QFETCH(QVariant, data);
        QFETCH(QVariant, skip);
        QFETCH(int, chips);
        QFETCH(int, firstAsk);
        SheetScreen s;
        RecommendTagsDialog *sheet = s.open(sheetArguments(QStringLiteral("t0"), data, skip));
        QCOMPARE(sheet->chips()->chips().size(), chips);
        if (firstAsk < 0)
            return;
        SheetScreen::toEnd(sheet);
        QTRY_COMPARE(s.skips(), QList<int>{firstAsk});
    }

    // The window has plenty of room, which would make a sheet with a few tags load at once;
    // without any tags to begin with it must stay quiet.
    void withoutTagsNothingLoads() {
        SheetScreen s(1400);
        RecommendTagsDialog *sheet = s.open(sheetArguments(QStringLiteral("t0"), std::nullopt, 0));
        QCOMPARE(sheet->chips()->chips().size(), 0);
        QTest::qWait(400);
        QVERIFY(s.asks().isEmpty());
    }

    void closingChoosesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the close button") << "close";
        QTest::newRow("beside the sheet") << "outside";
        QTest::newRow("Escape") << "escape";
    }
    void closingChoosesNothing() {
        QFETCH(QString, how);
        SheetScreen s;
        RecommendTagsDialog *sheet =
            s.open(sheetArguments(QStringLiteral("t1"), QVariant::fromValue(sheetTags(0, 20)), 1));
        // A new tag is picked first, so that closing has a choice to throw away.
        sheet->chips()->chips()[4]->click();
        if (how == QLatin1String("close")) {
            sheet->closeButton()->click();
        } else if (how == QLatin1String("outside")) {
            // The sheet's parent covers the area around it, and a point near the top left corner
            // lies outside a sheet at the bottom.
            QWidget *barrier = sheet->parentWidget();
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QTest::keyClick(s.router->navigator(), Qt::Key_Escape);
        }
        QTRY_VERIFY(s.result->has_value());
        // The sheet has closed, so there is a value, but an invalid one: neither the new tag nor
        // the original t1 is handed back.
        QVERIFY(!s.result->value().isValid());
        QVERIFY(s.asks().isEmpty());
    }
};

QY_TEST_MAIN(TestRecommendTagsDialog)
#include "tst_recommend_tags_dialog.moc"
