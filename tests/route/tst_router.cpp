/*
 * Drives a Router over a small route table and checks what ends up on its navigator's stack. Tests
 * act through go, push, replace, pop or popRouteOf, then read the top page, the stack depth and
 * the value the opened route's task completes with. The test pages record the RouteState they were
 * built from, so how a location was matched and decoded can be read from the page it produced.
 * Disposal of removed widgets is polled through QPointer and QTRY_VERIFY, since it may need the
 * event loop to run.
 */
#include "test_env.h"

#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
// A page that remembers the route and the state it was built from.
class TestPage : public QWidget {
public:
    // The object name repeats the route's name so that a page covered by others can still be
    // reached with findChild, as the tests do for "param" and "forwards".
    TestPage(const QString &name, const RouteState &state) : name(name), state(state) { setObjectName(name); }
    QString name;
    RouteState state;
};

// The lambda copies the name because the builder is stored in a route and runs long after this
// call returns. A new page without a parent is made per call, so two pages of the same route never
// share a recorded state.
PageBuilder page(const QString &name) {
    return [name](const RouteState &state) -> QWidget * { return new TestPage(name, state); };
}

// A page that opens another page the first time it is shown, as a page forwarding to a login would.
class ForwardingPage : public TestPage {
public:
    using TestPage::TestPage;

protected:
    // Navigates from inside the show event, while the push that shows this page is still under
    // way. The flag is set before startPush, so a later show event, such as the one after the
    // covering page is popped, does not push again.
    void showEvent(QShowEvent *event) override {
        TestPage::showEvent(event);
        if (!_forwarded) {
            _forwarded = true;
            Router::of(this)->startPush("/a/forwarded");
        }
    }

private:
    bool _forwarded = false;
};

// A page kept by its path: it counts the route states it is handed after it was built.
class KeptPage : public TestPage, public RouteStateListener {
public:
    using TestPage::TestPage;
    // Overwrites the state recorded at construction, so the page reports the latest location it
    // was given. A page that was only built keeps updates at 0, which tells a reused page from a
    // new one.
    void didUpdateRouteState(const RouteState &newState) override {
        state = newState;
        ++updates;
    }
    int updates = 0;
};

// Looks past dialogs and sheets: with a dialog open it still returns the page below. The result is
// null if the page is no TestPage, and the router must already have its navigator, which is
// dereferenced here.
TestPage *topPage(const Router &router) {
    return dynamic_cast<TestPage *>(router.navigator()->currentPage());
}

// A router over a small table, with its navigator shown in a window of its own.
struct RouterFixture {
    RouterFixture() {
        // Order matters because the first matching pattern wins. "/a/special" stands before
        // "/a/:id" and is reached, while "/a/other" stands after it, so that location builds
        // "param" with id "other". The last three entries have no builder and only redirect:
        // "/old" to a parameter route, "/loop" and "/loop2" to each other.
        QList<RouteDef> routes = {
            {"/", page("home"), {}},
            {"/a/special", page("special"), {}},
            {"/forwards",
             [](const RouteState &state) -> QWidget * { return new ForwardingPage("forwards", state); },
             {}},
            {"/a/:id", page("param"), {}},
            {"/a/other", page("other"), {}},
            {"/pair/:first/and/:second", page("pair"), {}},
            {"/old", {}, [](const RouteState &) { return std::optional<QString>("/a/7?tab=me"); }},
            {"/loop", {}, [](const RouteState &) { return std::optional<QString>("/loop2"); }},
            {"/loop2", {}, [](const RouteState &) { return std::optional<QString>("/loop"); }},
        };
        // Set up apart from the list because it alone is keyed by path: "/kept?tab=1" and
        // "/kept?tab=2" share the path "/kept", so go hands the second state to the page that is
        // already there.
        RouteDef kept{"/kept", [](const RouteState &state) -> QWidget * { return new KeptPage("kept", state); }, {}};
        kept.keyedByPath = true;
        routes << kept;
        router = std::make_unique<Router>(&key, routes, page("error"));
        window.resize(400, 300);
        // The window has no layout, so the navigator is sized by hand to fill its 400 by 300
        // pixels. The window is shown last, and must be shown, because isVisible is false for a
        // widget whose window is hidden.
        navigator = router->createNavigator(&window);
        navigator->resize(window.size());
        window.show();
    }
    // Members are destroyed in reverse order: the router first, then the window, the key last. The
    // router holds a pointer to the key, so the key has to be declared before it.
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    PageStack *navigator = nullptr;
};
} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data fills the rows for the
// test of the same name. Building the fixture inside the test keeps one test's stack from reaching
// the next. As the class is declared in a source file, its moc output is included at the end.
class TestRouter : public QObject {
    Q_OBJECT
private slots:
    // Creating the navigator is enough to fill the key and build the page for "/"; no go is
    // needed. Router::of must find the router from a page inside the navigator, which
    // ForwardingPage relies on.
    void startsAtTheInitialLocationBehindTheKey() {
        RouterFixture f;
        QCOMPARE(f.key.currentState(), f.navigator);
        QCOMPARE(f.key.currentContext(), static_cast<QWidget *>(f.navigator));
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("home"));
        QVERIFY(!f.router->canPop());
        QCOMPARE(Router::of(topPage(*f.router)), f.router.get());
    }

    void firstMatchingPatternBuildsThePage_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("id");
        // The id column holds the decoded parameter. It stays empty where the route has none,
        // since looking up a missing entry gives an empty string.
        QTest::newRow("literal before parameter") << "/a/special"
                                                  << "special"
                                                  << "";
        QTest::newRow("parameter before a later literal") << "/a/other"
                                                          << "param"
                                                          << "other";
        QTest::newRow("plain parameter") << "/a/42"
                                         << "param"
                                         << "42";
        // The path is split into segments before decoding: "/a/x%2Fy" has the segments "a" and
        // "x%2Fy", and only then does the second become "x/y". Decoding first would give three
        // segments and the error page.
        QTest::newRow("encoded slash stays in its parameter") << "/a/x%2Fy"
                                                              << "param"
                                                              << "x/y";
        QTest::newRow("encoded text decodes") << "/a/%E4%B8%AD%20b"
                                              << "param"
                                              << "中 b";
        // The trailing slash leaves an empty second segment, which ":id" refuses, so no route
        // matches.
        QTest::newRow("empty segment matches no parameter") << "/a/"
                                                            << "error"
                                                            << "";
        QTest::newRow("a parameter takes one segment only") << "/a/b/c"
                                                            << "error"
                                                            << "";
        // The same rule seen from the other side: "a%2Fspecial" is a single segment and cannot
        // match the two segments of "/a/special".
        QTest::newRow("encoded slash is no separator for literals") << "/a%2Fspecial"
                                                                    << "error"
                                                                    << "";
        QTest::newRow("unknown location") << "/feedback"
                                          << "error"
                                          << "";
        QTest::newRow("query does not take part in matching") << "/a/5?x=1"
                                                              << "param"
                                                              << "5";
    }
    void firstMatchingPatternBuildsThePage() {
        QFETCH(QString, location);
        QFETCH(QString, page);
        QFETCH(QString, id);
        RouterFixture f;
        f.router->go(location);
        TestPage *top = topPage(*f.router);
        QVERIFY(top);
        QCOMPARE(top->name, page);
        // The location is kept exactly as requested, escapes and query included, even though the
        // parameters taken from it are decoded.
        QCOMPARE(top->state.location, location);
        QCOMPARE(top->state.pathParameters.value("id"), id);
        // An unmatched location still builds a page: the error page gets a state with an empty
        // matchedPath and a message that names the location.
        if (page == "error") {
            QVERIFY(top->state.matchedPath.isEmpty());
            QVERIFY(top->state.error.contains(location));
        } else {
            QVERIFY(top->state.error.isEmpty());
        }
    }

    void pathAndQueryParametersDecode() {
        RouterFixture f;
        f.router->go("/pair/%E9%9D%92/and/b%20c?q=%E4%B8%AD+b&t=30&t=90&empty=");
        // This reference points into the page itself, so it holds only as long as nothing
        // navigates away from that page.
        const RouteState &state = topPage(*f.router)->state;
        QCOMPARE(state.path, QStringLiteral("/pair/%E9%9D%92/and/b%20c"));
        QCOMPARE(state.matchedPath, QStringLiteral("/pair/:first/and/:second"));
        QCOMPARE(state.pathParameters.value("first"), QStringLiteral("青"));
        QCOMPARE(state.pathParameters.value("second"), QStringLiteral("b c"));
        // In the query "+" stands for a space, so "%E4%B8%AD+b" decodes to the same text as it
        // would with "%20". For the repeated key t the first value, 30, is returned.
        QCOMPARE(state.queryParameter("q"), std::optional<QString>("中 b"));
        QCOMPARE(state.queryParameter("t"), std::optional<QString>("30"));
        // A key with nothing after "=" is present with an empty value, while an absent key gives
        // nullopt; callers can tell the two apart.
        QCOMPARE(state.queryParameter("empty"), std::optional<QString>(""));
        QCOMPARE(state.queryParameter("missing"), std::nullopt);
    }

    void redirectIsFollowed() {
        RouterFixture f;
        f.router->go("/old");
        TestPage *top = topPage(*f.router);
        QCOMPARE(top->name, QStringLiteral("param"));
        // The page sees only the target of the redirect: "/old" appears neither in its state nor
        // as the router's current location.
        QCOMPARE(top->state.location, QStringLiteral("/a/7?tab=me"));
        QCOMPARE(top->state.pathParameters.value("id"), QStringLiteral("7"));
        QCOMPARE(top->state.queryParameter("tab"), std::optional<QString>("me"));
        QCOMPARE(f.router->currentLocation(), QStringLiteral("/a/7?tab=me"));
    }

    void redirectLoopFailsAndLeavesTheStack() {
        RouterFixture f;
        // "/loop" leads to "/loop2" and back again. The redirects must be resolved before the
        // stack is touched, so that the error leaves the home page in place.
        QVERIFY_THROWS_EXCEPTION(RouterError, f.router->go("/loop"));
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("home"));
    }

    void eachNavigationCarriesItsOwnArguments() {
        RouterFixture f;
        auto first = f.router->push("/a/1", QVariantMap{{"name", "one"}});
        auto second = f.router->push("/a/2");
        // The initial page counts too: home, "/a/1" and "/a/2" make 3.
        QCOMPARE(f.navigator->depth(), 3);
        QVERIFY(!topPage(*f.router)->state.extra.isValid());
        f.router->pop();
        // The uncovered page still has the arguments of its own push; the later push without
        // arguments did not clear them.
        QCOMPARE(topPage(*f.router)->state.extra.toMap().value("name"), QVariant("one"));
        QVERIFY(!awaitTask(std::move(second)).isValid());
        f.router->pop();
        QVERIFY(!awaitTask(std::move(first)).isValid());
    }

    void pushCompletesWithThePopValue() {
        RouterFixture f;
        auto pushed = f.router->push("/a/1");
        QVERIFY(f.router->canPop());
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("param"));
        f.router->pop(QVariant("picked"));
        // The task is awaited after the pop because it completes only when its route closes. A pop
        // without a value completes it with an invalid QVariant, which is how the other tests
        // recognise a plain close.
        QCOMPARE(awaitTask(std::move(pushed)), QVariant("picked"));
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("home"));
        QVERIFY(!f.router->canPop());
    }

    void popWithNothingBelowFails() {
        RouterFixture f;
        // The bottom page cannot be popped: the call throws and the stack stays as it was.
        QVERIFY_THROWS_EXCEPTION(RouterError, f.router->pop());
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("home"));
    }

    void goLeavesOnePageAndReleasesTheWaiters() {
        RouterFixture f;
        auto first = f.router->push("/a/1");
        auto second = f.router->push("/a/2");
        auto dialog = f.router->showDialog(new QLabel("dialog"));
        // Both pushed pages are named "param", so this may find either one. That is enough, since
        // go removes both.
        QPointer<QWidget> firstPage = f.navigator->findChild<TestPage *>("param");
        f.router->go("/a/special");
        QCOMPARE(f.navigator->depth(), 1);
        QVERIFY(!f.router->canPop());
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("special"));
        // Routes removed by go complete with an invalid value. Without that, callers awaiting
        // these two pages and the dialog would never resume.
        QVERIFY(!awaitTask(std::move(first)).isValid());
        QVERIFY(!awaitTask(std::move(second)).isValid());
        QVERIFY(!awaitTask(std::move(dialog)).isValid());
        QTRY_VERIFY(firstPage.isNull()); // removed pages are disposed
    }

    // The top page, with whatever lies over it, gives way to the new page; the pages below stay, so back from the
    // new page returns to the one that opened the replaced page.
    void replaceTakesTheTopPagesPlace_data() {
        QTest::addColumn<bool>("dialogOnTop");
        QTest::newRow("page on top") << false;
        QTest::newRow("dialog over the page") << true;
    }
    void replaceTakesTheTopPagesPlace() {
        QFETCH(bool, dialogOnTop);
        RouterFixture f;
        auto opener = f.router->push("/a/special");
        auto replaced = f.router->push("/a/1");
        QPointer<QWidget> replacedPage = f.navigator->currentPage();
        // Holds a task only in the row that opens a dialog, so its presence also decides whether
        // there is a dialog result to check below.
        std::optional<QCoro::Task<QVariant>> dialog;
        if (dialogOnTop)
            dialog.emplace(f.router->showDialog(new QLabel("dialog")));
        const int depthBefore = f.navigator->depth();
        std::shared_ptr<RouteCompletion> replacement = f.router->replace("/pair/x/and/y", QVariantMap{{"k", 1}});
        // With the page on top the depth goes 3 - 1 + 1 = 3; with a dialog over it, 4 - 2 + 1 = 3,
        // because the dialog leaves together with its page.
        QCOMPARE(f.navigator->depth(), depthBefore - (dialogOnTop ? 2 : 1) + 1);
        QCOMPARE(f.navigator->depth(), 3);
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("pair"));
        QCOMPARE(topPage(*f.router)->state.extra.toMap().value("k"), QVariant(1));
        QCOMPARE(f.router->currentLocation(), QStringLiteral("/pair/x/and/y"));
        QVERIFY(!awaitTask(std::move(replaced)).isValid());
        if (dialog)
            QVERIFY(!awaitTask(std::move(*dialog)).isValid());
        QTRY_VERIFY(replacedPage.isNull());
        // The replacement has a completion of its own. Closing the replaced page completes the
        // earlier push, not this one, which waits until the new page is popped.
        QVERIFY(!replacement->isCompleted());

        f.router->pop(QVariant("back"));
        QVERIFY(replacement->isCompleted());
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("special"));
        f.router->pop();
        QVERIFY(!awaitTask(std::move(opener)).isValid());
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("home"));
    }

    // Steps are "go <location>" or "push <location>"; the page built by the first step is followed.
    void aPageKeptByPathTakesTheNewState_data() {
        // The updates, depth and tab columns describe the page on top after the last step, and
        // samePage says whether that is still the first page built.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("samePage");
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("tab");
        QTest::newRow("another query of the path")
            << QStringList{"go /kept?tab=1", "go /kept?tab=2"} << true << 1 << 1 << "2";
        // Going to the identical location is not skipped: the page is kept but is handed its state
        // once more.
        QTest::newRow("the same location again") << QStringList{"go /kept", "go /kept"} << true << 1 << 1 << "";
        // The kept page need not be on top. The two pages pushed over it are removed and the depth
        // falls from 3 to 1.
        QTest::newRow("kept from under pushed pages")
            << QStringList{"go /kept?tab=1", "push /a/1", "push /a/2", "go /kept?tab=3"} << true << 1 << 1 << "3";
        QTest::newRow("kept when the app pushed it")
            << QStringList{"push /kept?tab=1", "go /kept?tab=2"} << true << 1 << 1 << "2";
        // Going to "/a/1" empties the stack of the kept page, so there is nothing left to reuse
        // and the new page has 0 updates.
        QTest::newRow("another path in between builds anew")
            << QStringList{"go /kept?tab=1", "go /a/1", "go /kept?tab=2"} << false << 0 << 1 << "2";
        // Only go reuses a page. A push puts a second one over the first, giving depth 2.
        QTest::newRow("a push builds anew")
            << QStringList{"go /kept?tab=1", "push /kept?tab=2"} << false << 0 << 2 << "2";
    }
    void aPageKeptByPathTakesTheNewState() {
        QFETCH(QStringList, steps);
        QFETCH(bool, samePage);
        QFETCH(int, updates);
        QFETCH(int, depth);
        QFETCH(QString, tab);
        RouterFixture f;
        QPointer<KeptPage> first;
        std::vector<std::shared_ptr<RouteCompletion>> pushed;
        for (const QString &step : steps) {
            // Takes everything after the first space, so "push /a/1" yields "/a/1".
            const QString location = step.section(QLatin1Char(' '), 1);
            if (step.startsWith(QLatin1String("go ")))
                f.router->go(location);
            else
                pushed.push_back(f.router->startPush(location));
            // The first step in each row opens "/kept", so the page is caught there. The QPointer
            // lets the end of the test see whether it was disposed.
            if (!first)
                first = dynamic_cast<KeptPage *>(topPage(*f.router));
        }
        QVERIFY(first);
        auto *top = dynamic_cast<KeptPage *>(topPage(*f.router));
        QVERIFY(top);
        QCOMPARE(top == first.data(), samePage);
        QCOMPARE(top->updates, updates);
        QCOMPARE(f.navigator->depth(), depth);
        // A location without a tab gives nullopt, which is turned into the empty string the row
        // expects.
        QCOMPARE(top->state.queryParameter("tab").value_or(QString()), tab);
        QCOMPARE(f.router->currentLocation(), steps.last().section(QLatin1Char(' '), 1));
        QVERIFY(top->isVisible());
        // Applies only where the first page left the stack. After a push it still lies under the
        // new one, at depth 2, and must not be disposed.
        if (!samePage && depth == 1)
            QTRY_VERIFY(first.isNull()); // the page left behind is disposed
    }

    void dialogOnTopPopsFirst() {
        RouterFixture f;
        auto pageTask = f.router->push("/a/1");
        auto *content = new QLabel("dialog");
        auto dialogTask = f.router->showDialog(content);
        QCOMPARE(f.navigator->topKind(), RouteEntryKind::dialog);
        // topWidget gives the very widget that was passed in, not the barrier around it.
        QCOMPARE(f.navigator->topWidget(), static_cast<QWidget *>(content));
        // The page stays visible below the dialog.
        QVERIFY(topPage(*f.router)->isVisible());
        QVERIFY(content->isVisible());
        // Only the dialog closes. The page's task stays open until the second pop and gets that
        // pop's value, so results go to the route that was on top.
        f.router->pop(42);
        QCOMPARE(awaitTask(std::move(dialogTask)), QVariant(42));
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("param"));
        QCOMPARE(f.navigator->topKind(), RouteEntryKind::page);
        f.router->pop(QVariant("page"));
        QCOMPARE(awaitTask(std::move(pageTask)), QVariant("page"));
    }

    void bottomSheetSitsAtTheBottomAndPops() {
        RouterFixture f;
        auto *content = new QLabel("sheet");
        content->setMinimumHeight(80);
        auto sheet = f.router->showBottomSheet(content);
        QCOMPARE(f.navigator->topKind(), RouteEntryKind::bottomSheet);
        // The content does not sit directly in the navigator, so its corner is mapped into
        // navigator coordinates before the edges are compared. QRect::bottom is top plus height
        // minus 1, thus 299 for a navigator 300 high.
        const QRect inNavigator(content->mapTo(f.navigator, QPoint(0, 0)), content->size());
        QCOMPARE(inNavigator.bottom(), f.navigator->rect().bottom());
        QCOMPARE(inNavigator.left(), 0);
        QCOMPARE(inNavigator.width(), f.navigator->width());
        QVERIFY(inNavigator.height() >= 80);
        f.router->pop(QVariant("sheet"));
        QCOMPARE(awaitTask(std::move(sheet)), QVariant("sheet"));
    }

    void barrierAndEscapeDismiss() {
        RouterFixture f;
        auto dialog = f.router->showDialog(new QPushButton("ok"));
        // The barrier is the parent of the dialog's content. The click at (2, 2) lands near its
        // corner, clear of the button.
        QWidget *barrier = f.navigator->topWidget()->parentWidget();
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!awaitTask(std::move(dialog)).isValid());
        QVERIFY(!f.router->canPop());

        // The false argument turns off closing by the barrier only: after the click the depth is
        // still 2, home and dialog, and Escape then closes it.
        auto held = f.router->showDialog(new QPushButton("ok"), false);
        barrier = f.navigator->topWidget()->parentWidget();
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(f.navigator->depth(), 2); // not dismissible by the barrier
        QTest::keyClick(f.navigator->topWidget(), Qt::Key_Escape);
        QVERIFY(!awaitTask(std::move(held)).isValid());

        auto pushed = f.router->push("/a/3");
        // Escape also closes a pushed page, as a pop without a value would.
        QTest::keyClick(f.navigator, Qt::Key_Escape);
        QVERIFY(!awaitTask(std::move(pushed)).isValid());
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("home"));
    }

    void aPagePushedWhileShowingAnotherEndsOnTop() {
        RouterFixture f;
        f.router->startPush("/forwards");
        // Home, "/forwards" and the page it opened make 3. The inner push happens before the outer
        // one has finished, yet its page must end on top.
        QCOMPARE(f.navigator->depth(), 3);
        TestPage *top = topPage(*f.router);
        QCOMPARE(top->name, QStringLiteral("param"));
        QCOMPARE(top->state.pathParameters.value("id"), QStringLiteral("forwarded"));
        QVERIFY(top->isVisible());
        auto *forwarding = f.navigator->findChild<QWidget *>(QStringLiteral("forwards"));
        QVERIFY(dynamic_cast<ForwardingPage *>(forwarding));
        // The forwarding page must be hidden although its own showing was still in progress when
        // it was covered; otherwise two pages would be visible at once.
        QVERIFY(!forwarding->isVisible());
        f.router->pop();
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("forwards"));
        QVERIFY(topPage(*f.router)->isVisible());
    }

    // Work that ends after an await closes its own route with its result, wherever it lies by then: what was opened
    // over it stays where it is, and the caller that opened it gets the result.
    void aRouteClosesItselfUnderWhatCoversIt_data() {
        QTest::addColumn<QString>("closing");
        QTest::addColumn<QString>("covering");
        QTest::newRow("a page under a dialog") << "page"
                                               << "dialog";
        QTest::newRow("a page under a sheet") << "page"
                                              << "sheet";
        QTest::newRow("a page under a page") << "page"
                                             << "page";
        QTest::newRow("a dialog under a dialog") << "dialog"
                                                 << "dialog";
        QTest::newRow("a sheet under a page") << "sheet"
                                              << "page";
    }
    void aRouteClosesItselfUnderWhatCoversIt() {
        QFETCH(QString, closing);
        QFETCH(QString, covering);
        RouterFixture f;
        // Opens a route of the given kind and returns its task with the widget that stands for it.
        // For a page the name becomes the id, as in "/a/closing", and the page can be read right
        // after push because it is built before push returns.
        auto open = [&f](const QString &kind, const QString &name) -> std::pair<QCoro::Task<QVariant>, QWidget *> {
            if (kind == QLatin1String("page")) {
                auto task = f.router->push("/a/" + name);
                return {std::move(task), f.navigator->currentPage()};
            }
            auto *content = new QLabel(name);
            auto task =
                kind == QLatin1String("dialog") ? f.router->showDialog(content) : f.router->showBottomSheet(content);
            return {std::move(task), content};
        };
        auto [closingTask, closingWidget] = open(closing, "closing");
        auto [coveringTask, coveringWidget] = open(covering, "covering");
        QCOMPARE(f.navigator->topWidget(), coveringWidget);
        const QPointer<QWidget> closed(closingWidget);
        const int depth = f.navigator->depth();

        // A widget inside the route finds it.
        auto *inner = new QWidget(closingWidget);
        // Any widget inside the route identifies it. These calls come before the waits below,
        // since inner goes away with the closing widget. The location "/" matters only for a
        // bottom route, and here home lies below.
        QVERIFY(f.router->popRouteOf(inner, QVariant("done"), "/"));
        // Closed already: nothing else closes in its place.
        QVERIFY(!f.router->popRouteOf(inner, QVariant("again"), "/"));
        // A null widget belongs to no route, so the call returns false and the covering route
        // stays open.
        QVERIFY(!f.router->popRouteOf(nullptr, QVariant("again"), "/"));
        QCOMPARE(awaitTask(std::move(closingTask)), QVariant("done"));
        QCOMPARE(f.navigator->depth(), depth - 1);
        QCOMPARE(f.navigator->topWidget(), coveringWidget);
        QVERIFY(coveringWidget->isVisible());
        QTRY_VERIFY(closed.isNull());

        f.router->pop(QVariant("covering"));
        QCOMPARE(awaitTask(std::move(coveringTask)), QVariant("covering"));
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("home"));
        QVERIFY(topPage(*f.router)->isVisible());
        QVERIFY(!f.router->canPop());
    }

    // The stack keeps a page at its bottom: the bottom page that closes itself gives way to the given location's
    // page in its place, under whatever lies over it.
    void theBottomPageGivesWayInItsPlace() {
        RouterFixture f;
        QPointer<QWidget> home = f.navigator->currentPage();
        auto above = f.router->push("/a/1");
        auto *content = new QLabel("dialog");
        auto dialog = f.router->showDialog(content);
        QVERIFY(f.router->popRouteOf(home, QVariant("gone"), "/a/special"));
        // Home leaves and "/a/special" takes its slot at the bottom, so the depth stays 3: new
        // bottom page, "/a/1" and the dialog.
        QCOMPARE(f.navigator->depth(), 3);
        QCOMPARE(f.navigator->topWidget(), static_cast<QWidget *>(content));
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("param"));
        QTRY_VERIFY(home.isNull());
        // The first pop closes the dialog and the second "/a/1", which uncovers the page that took
        // the bottom place.
        f.router->pop();
        f.router->pop();
        QVERIFY(!awaitTask(std::move(dialog)).isValid());
        QVERIFY(!awaitTask(std::move(above)).isValid());
        QCOMPARE(topPage(*f.router)->name, QStringLiteral("special"));
        QVERIFY(!f.router->canPop());
    }

    void navigationWithoutNavigatorFails() {
        NavigatorKey key;
        Router router(&key, {{"/", page("home"), {}}}, page("error"));
        QVERIFY(!key.currentState());
        QVERIFY(!router.canPop());
        QVERIFY_THROWS_EXCEPTION(RouterError, router.go("/"));
        // go throws at the call itself, whereas the push is wrapped in awaitTask so that an error
        // carried by its task surfaces as well.
        QVERIFY_THROWS_EXCEPTION(RouterError, awaitTask(router.push("/")));
    }
};

QY_TEST_MAIN(TestRouter)
#include "tst_router.moc"
