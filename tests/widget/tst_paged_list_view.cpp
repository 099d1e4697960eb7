/*
 * Checks what a paged list shows and where, with pages appended by hand to its controller rather
 * than fetched. A test gives the list a controller and a row delegate, shows it, then appends
 * pages or sets an error, and reads back the state view, the row positions and the built rows.
 * Heights come from the delegate, so expected positions are computed from the same row data the
 * list is given. The tests on plain numbers share NumberList, while the episode and album tests
 * bind the app's own row widgets. Most checks follow a controller call directly, because the list
 * is expected to act on it at once; waits serve for windows and for requests.
 */
#include "api_backend_fixture.h"
#include "test_env.h"

#include "bean/audio_bean.h"
#include "cw/pull_to_refresh.h"
#include "service/finished_episodes_service.h"
#include "widget/album_item_widget.h"
#include "widget/album_paged_rows.h"
#include "widget/circular_progress_indicator.h"
#include "widget/episode_item_widget.h"
#include "widget/episode_paged_rows.h"
#include "widget/paged_list_view.h"
#include "widget/paging_controller.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {
using StateView = PagedListView::StateView;

// Fixed so that positions can be worked out by hand: five rows end at y = 5 * 50 = 250, where the
// end row is expected to begin.
constexpr int kNumberRowHeight = 50;

// Rows that show their number, 50 px each.
PagedRowDelegate<int> numberRows() {
    // createRow makes a blank label and bindRow fills it. Keeping the two apart lets the list bind
    // a row again without making a new widget.
    PagedRowDelegate<int> rows;
    rows.createRow = [](QWidget *parent) { return new QLabel(parent); };
    // The cast is unchecked. It holds because createRow of this same delegate makes nothing but
    // QLabels.
    rows.bindRow = [](QWidget *row, const int &n, const PagedRowPlace &) {
        static_cast<QLabel *>(row)->setText(QString::number(n));
    };
    rows.rowHeight = [](const int &, const PagedRowPlace &) { return kNumberRowHeight; };
    return rows;
}

// numbers(5, 5) gives 5, 6, 7, 8, 9, so a page that starts at the current item count continues the
// one before. A count of 0 gives an empty list.
QList<int> numbers(int from, int count) {
    QList<int> out;
    for (int i = 0; i < count; ++i)
        out << from + i;
    return out;
}

// A list of numbers over a controller that the test answers by hand.
struct NumberList {
    // Members are destroyed in reverse order: the list goes before the controller it points to,
    // and the environment outlives both.
    TestEnv env;
    PagingController<int> controller;
    PagedListView list;

    NumberList() {
        // No page-request listener is set here, so showing the list fetches nothing and the
        // controller changes only when a test calls it.
        list.setController(&controller, numberRows());
        list.resize(600, 800);
    }
    void show() {
        list.show();
        // qFatal ends the whole run. A QVERIFY would return only from this helper, and the test
        // would go on with a window that is not on screen.
        if (!QTest::qWaitForWindowExposed(&list))
            qFatal("the list did not show");
    }
};

// The index goes into the id, so a test can tell which episode a built row is bound to:
// pagedEpisode(45) has the id "e45". Duration and podcast are the same for all, which keeps the
// rows equally high, as the 29 * rowHeight sums need.
AudioBean pagedEpisode(int i) {
    AudioBean e;
    e.id = QStringLiteral("e%1").arg(i);
    e.name = QStringLiteral("第%1期").arg(i);
    e.episodeType = EpisodeTypeEnum::audio;
    e.duration = 600;
    PodcastBean podcast;
    podcast.name = QStringLiteral("晨光电台");
    e.podcast = podcast;
    return e;
}

// pagedEpisodes(30, 30) gives e30 to e59, which follows pagedEpisodes(0, 30) without a gap or a
// repeated id.
QList<AudioBean> pagedEpisodes(int from, int count) {
    QList<AudioBean> out;
    for (int i = from; i < from + count; ++i)
        out << pagedEpisode(i);
    return out;
}

// Used both as the delegate's mapping and as input to itemHeight() in the test, so expected
// heights come from the data the list binds. isLast is taken from the place and not from the
// album, so the same album maps differently once a page follows it.
AlbumItemData albumRowOf(const AlbumBean &album, const PagedRowPlace &place) {
    AlbumItemData data;
    data.album = album;
    data.style = AlbumItemStyle::list;
    data.showMoreMenu = true;
    data.isLast = place.isLast();
    return data;
}

QList<AlbumBean> pagedAlbums(int from, int count) {
    QList<AlbumBean> out;
    for (int i = from; i < from + count; ++i) {
        AlbumBean album;
        album.id = QStringLiteral("a%1").arg(i);
        album.name = QStringLiteral("专辑%1").arg(i);
        album.episodeCount = i;
        // Odd albums get a podcast and even ones do not. One list then holds rows with and without
        // the podcast line, and a row measured with another row's data would upset the running sum
        // of heights.
        if (i % 2) {
            PodcastBean podcast;
            podcast.name = QStringLiteral("晨光电台");
            album.podcast = podcast;
        }
        out << album;
    }
    return out;
}

EpisodeItemData episodeRowOf(const AudioBean &episode, const PagedRowPlace &place) {
    EpisodeItemData data;
    data.episode = episode;
    data.style = EpisodeItemStyle::list;
    data.showMoreMenu = true;
    // The divider is asked for on each row, so isLast alone makes the difference between an inner
    // row and the last one.
    data.showDivider = true;
    data.isLast = place.isLast();
    return data;
}
} // namespace

// Each function ending in _data fills the table for the test of the same name. The test runs once
// per table row with a new list and controller, so nothing carries over between rows.
class TestPagedListView : public QObject {
    Q_OBJECT
private slots:
    void eachStateShowsItsView_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<StateView>("expected");
        // An empty text stands for a spinner view: the test then expects a turning ring in it
        // instead of words.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("role");
        // How many rows come before the state view; 0 means that it stands in place of the rows.
        QTest::addColumn<int>("rows");
        // Steps: p = a page of five with a next key, l = the last page of five, L = an empty last page,
        // e = an error.
        const QString retry = QStringLiteral("加载失败，点击重试");
        QTest::newRow("first page loading") << "" << StateView::firstPageProgress << ""
                                            << "正在加载" << int(QAccessible::ProgressBar) << 0;
        QTest::newRow("first page error") << "e" << StateView::firstPageError << "收藏加载失败"
                                          << "收藏加载失败" << int(QAccessible::Button) << 0;
        QTest::newRow("no rows") << "L" << StateView::noItems << "暂无收藏"
                                 << "暂无收藏" << int(QAccessible::StaticText) << 0;
        QTest::newRow("next page loading") << "p" << StateView::nextPageProgress << ""
                                           << "正在加载" << int(QAccessible::ProgressBar) << 5;
        // Text and label differ here: the button shows a full-width comma, while the accessible
        // name has an ASCII one. That is why they are two columns.
        QTest::newRow("next page error") << "pe" << StateView::nextPageError << retry << "加载失败,点击重试"
                                         << int(QAccessible::Button) << 5;
        // Two pages of five put the end view at y = 10 * 50 = 500, still inside the 800 px list.
        QTest::newRow("end of the list") << "pl" << StateView::noMoreItems << "到底了"
                                         << "到底了" << int(QAccessible::StaticText) << 10;
    }
    void eachStateShowsItsView() {
        QFETCH(QString, steps);
        QFETCH(StateView, expected);
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(int, role);
        QFETCH(int, rows);
        NumberList f;
        // Only these two texts are set by the test. The end row and the next page error are
        // checked with the words the list has by itself.
        f.list.setFirstPageErrorText(QStringLiteral("收藏加载失败"));
        f.list.setNoItemsText(QStringLiteral("暂无收藏"));
        f.show();
        // The count is read before each step so that the numbers continue: in "pl", p appends 0 to
        // 4 with next key 5, then l appends 5 to 9.
        for (QChar step : steps) {
            const int count = f.controller.itemCount();
            if (step == QLatin1Char('p'))
                f.controller.appendPage(numbers(count, 5), count + 5);
            else if (step == QLatin1Char('l'))
                f.controller.appendLastPage(numbers(count, 5));
            else if (step == QLatin1Char('L'))
                f.controller.appendLastPage({});
            else if (step == QLatin1Char('e'))
                f.controller.setError(QStringLiteral("boom"));
        }
        QCOMPARE(f.list.shownState(), std::optional(expected));
        QWidget *view = f.list.shownStateView();
        QVERIFY(view);
        // stateView() has to hand out the very widget on show, not build another one for the call.
        QCOMPARE(view, f.list.stateView(expected));
        QVERIFY(view->isVisible());
        auto *button = qobject_cast<QAbstractButton *>(view);
        QVERIFY(button);
        QCOMPARE(button->text(), text);
        // The spinner views draw a turning ring and no text.
        auto *ring = view->findChild<CircularProgressIndicator *>();
        // A ring must exist exactly when no text is expected, so a view with both or with neither
        // fails.
        QCOMPARE(ring != nullptr, text.isEmpty());
        if (ring)
            QVERIFY(ring->isSpinning());

        if (rows == 0) {
            // In place of the rows, the whole view.
            QCOMPARE(view->geometry(), f.list.viewport()->rect());
        } else {
            // The view starts right under the last row, at y = 250 after five rows, and is as wide
            // as the 600 px list.
            QCOMPARE(view->geometry(), QRect(0, rows * kNumberRowHeight, 600, PagedListView::kEndRowHeight));
            // The end row counts as content, otherwise a long list could not be scrolled far
            // enough to show it.
            QCOMPARE(f.list.contentHeight(), rows * kNumberRowHeight + PagedListView::kEndRowHeight);
        }

        // Assistive technology sees the rows and then the state view, one node with its label.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&f.list);
        QCOMPARE(node->role(), QAccessible::List);
        QCOMPARE(node->childCount(), rows + 1);
        // Child indexes start at 0, so the node after five rows is child 5, and in a list without
        // rows the state view is child 0.
        QAccessibleInterface *last = node->child(rows);
        QCOMPARE(last->object(), view);
        QCOMPARE(last->text(QAccessible::Name), label);
        QCOMPARE(int(last->role()), role);
        // The ring inside a spinner view must not turn up as a node of its own.
        QCOMPARE(last->childCount(), 0);
        // In the table only the error views have the button role, as they can be pressed to retry.
        // The others must not become stops for the Tab key.
        QCOMPARE(view->focusPolicy() == Qt::StrongFocus, role == int(QAccessible::Button));
    }

    void aPageReplacesAStateViewAndCanGoBackToTheBuiltInOne_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<StateView>("which");
        QTest::newRow("first page loading") << "" << StateView::firstPageProgress;
        QTest::newRow("first page error") << "e" << StateView::firstPageError;
        QTest::newRow("no rows") << "L" << StateView::noItems;
        QTest::newRow("next page loading") << "p" << StateView::nextPageProgress;
        QTest::newRow("next page error") << "pe" << StateView::nextPageError;
        QTest::newRow("end of the list") << "pl" << StateView::noMoreItems;
    }
    void aPageReplacesAStateViewAndCanGoBackToTheBuiltInOne() {
        QFETCH(QString, steps);
        QFETCH(StateView, which);
        NumberList f;
        // Replaced before it shows.
        auto *custom = new QLabel(QStringLiteral("自定义"));
        custom->setFixedHeight(90);
        // The list takes ownership: the label has no parent here and the test never deletes it.
        f.list.setStateView(which, custom);
        f.show();
        for (QChar step : steps) {
            const int count = f.controller.itemCount();
            if (step == QLatin1Char('p'))
                f.controller.appendPage(numbers(count, 5), count + 5);
            else if (step == QLatin1Char('l'))
                f.controller.appendLastPage(numbers(count, 5));
            else if (step == QLatin1Char('L'))
                f.controller.appendLastPage({});
            else if (step == QLatin1Char('e'))
                f.controller.setError(QStringLiteral("boom"));
        }
        QCOMPARE(f.list.shownStateView(), custom);
        QVERIFY(custom->isVisible());
        QCOMPARE(custom->parentWidget(), f.list.viewport());
        // The fixed height counts only where rows come before the view. In place of the rows the
        // height is left unchecked.
        if (f.controller.itemCount() > 0)
            QCOMPARE(custom->height(), 90);

        // Replaced again while it shows, then the built-in one comes back.
        QPointer<QLabel> first = custom;
        auto *second = new QLabel(QStringLiteral("另一个"));
        f.list.setStateView(which, second);
        QVERIFY(!first); // the list owned it
        QCOMPARE(f.list.shownStateView(), second);
        QVERIFY(second->isVisible());
        f.list.setStateView(which, nullptr);
        QWidget *builtIn = f.list.shownStateView();
        QVERIFY(builtIn);
        // The replacements are QLabels, which are no buttons, so this cast tells the built-in view
        // from them.
        QVERIFY(qobject_cast<QAbstractButton *>(builtIn));
        QVERIFY(builtIn->isVisible());
    }

    // A view given by a maker is built only when its state first shows, once, and a maker given while the state
    // shows replaces the view on show at once; a plain view or null given later drops the maker.
    void aMadeStateViewIsBuiltWhenFirstNeeded_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<StateView>("which");
        // The first page spinner cannot be in this table: it shows as soon as the list does, and
        // the test expects that nothing has been built by then.
        QTest::newRow("first page error") << "e" << StateView::firstPageError;
        QTest::newRow("no rows") << "L" << StateView::noItems;
        QTest::newRow("next page error") << "pe" << StateView::nextPageError;
        QTest::newRow("end of the list") << "pl" << StateView::noMoreItems;
    }
    void aMadeStateViewIsBuiltWhenFirstNeeded() {
        QFETCH(QString, steps);
        QFETCH(StateView, which);
        NumberList f;
        // made counts the calls of the maker, and view follows the label it made last, turning
        // null when the list deletes it.
        int made = 0;
        QPointer<QLabel> view;
        const auto maker = [&made, &view] {
            ++made;
            view = new QLabel(QStringLiteral("做出来的"));
            return static_cast<QWidget *>(view.data());
        };
        f.list.setStateViewMaker(which, maker);
        f.show();
        QCOMPARE(made, 0);
        for (QChar step : steps) {
            const int count = f.controller.itemCount();
            if (step == QLatin1Char('p'))
                f.controller.appendPage(numbers(count, 5), count + 5);
            else if (step == QLatin1Char('l'))
                f.controller.appendLastPage(numbers(count, 5));
            else if (step == QLatin1Char('L'))
                f.controller.appendLastPage({});
            else if (step == QLatin1Char('e'))
                f.controller.setError(QStringLiteral("boom"));
            // In "pe" the p step only brings up the next page spinner, so the maker must still be
            // unused; the e step brings the state it was given for.
            if (f.list.shownState() != which)
                QCOMPARE(made, 0);
        }
        QCOMPARE(made, 1);
        QVERIFY(view);
        QCOMPARE(f.list.shownStateView(), view.data());
        QCOMPARE(view->parentWidget(), f.list.viewport());
        QVERIFY(view->isVisible());
        // Asking for the view once it exists returns it without another call of the maker, hence
        // the count of 1 after it.
        QCOMPARE(f.list.stateView(which), view.data());
        QCOMPARE(made, 1);

        // Another maker while the state shows: its view takes the place at once.
        QPointer<QLabel> first = view;
        // The maker assigns view anew when it runs again, so first is needed to see the earlier
        // label deleted.
        f.list.setStateViewMaker(which, maker);
        QVERIFY(!first);
        QCOMPARE(made, 2);
        QCOMPARE(f.list.shownStateView(), view.data());
        // Null brings back the built-in view, and the maker is not asked again.
        f.list.setStateView(which, nullptr);
        QVERIFY(!view);
        QVERIFY(qobject_cast<QAbstractButton *>(f.list.shownStateView()));
        QCOMPARE(made, 2);
    }

    // The first page is asked for when the list is shown waiting for one, not before; a listener that comes
    // after the list showed is asked at once.
    void aListAsksForItsFirstPageWhenShown_data() {
        // A page may set its listener before or after it is shown, and both orders must end in one
        // request for key 0.
        QTest::addColumn<bool>("listenerFirst");
        QTest::newRow("listener, then shown") << true;
        QTest::newRow("shown, then listener") << false;
    }
    void aListAsksForItsFirstPageWhenShown() {
        QFETCH(bool, listenerFirst);
        NumberList f;
        QList<int> keys;
        const auto listen = [&] {
            // The listener notes the key and returns without an answer, so the request goes on
            // running.
            f.controller.setPageRequestListener([&keys](PageRequest<int> request) -> QCoro::Task<> {
                keys << request.key;
                co_return;
            });
        };
        if (listenerFirst)
            listen();
        // Leaves time for a request made too early to show itself; an immediate check could miss
        // it.
        QTest::qWait(50);
        QVERIFY(keys.isEmpty());
        f.show();
        if (!listenerFirst) {
            QTest::qWait(50);
            QVERIFY(keys.isEmpty());
            listen();
        }
        QVERIFY(QTest::qWaitFor([&] { return !keys.isEmpty(); }, 2000));
        // Another wait, so that a second request for the same key would be seen in the list of
        // keys.
        QTest::qWait(50);
        QCOMPARE(keys, QList<int>{0});
        // The listener's coroutine has ended by now, yet the request counts as running until it is
        // answered.
        QCOMPARE(f.controller.runningKey(), std::optional<int>(0));
    }

    void theListLetsGoOfAControllerThatIsDestroyed() {
        TestEnv env;
        // Held by a unique_ptr so that it can be destroyed while the list is still on screen.
        auto controller = std::make_unique<PagingController<int>>();
        PagedListView list;
        list.setController(controller.get(), numberRows());
        list.resize(400, 600);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Thirty rows of 50 px make 1500 px in a 600 px list, so there are built rows to let go of
        // and a range to scroll.
        controller->appendPage(numbers(0, 30), 30);
        QVERIFY(!list.builtRows().isEmpty());
        controller.reset();
        QCOMPARE(list.rowCount(), 0);
        QVERIFY(list.builtRows().isEmpty());
        QCOMPARE(list.shownStateView(), nullptr);
        // Scrolling and handling events would make the list look at its rows again, so a pointer
        // kept to the destroyed controller would be used here.
        list.verticalScrollBar()->setValue(100);
        QCoreApplication::processEvents();
        QCOMPARE(list.contentHeight(), 0);
    }

    // Episode lists bind the episode row through the list's delegate: heights from the row data, the last row
    // without its divider until a page follows it, and only the rows in view built.
    void episodeRowsAreBoundAndMeasuredThroughTheDelegate() {
        ApiBackendFixture f;
        // Starts the finished-episodes service afresh, and the answer below is an empty list, so
        // the rows do not depend on what an earlier test left.
        FinishedEpisodesService::resetForTests();
        f.answer("POST", "/api/podcast-management/play-history/flutter/completed-episodes", 200, QStringLiteral("[]"));
        PagingController<AudioBean> controller;
        PagedListView list;
        list.setController(&controller, episodeRowDelegate<AudioBean>(&episodeRowOf));
        list.resize(600, 800);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        controller.appendPage(pagedEpisodes(0, 30), 1);
        // Index 0 of 2 is an inner row and index 1 of 2 the last. episodeRowOf() takes only
        // isLast() from the place, so these two stand for any longer list.
        const PagedRowPlace middle{0, 2, 600, false};
        const PagedRowPlace end{1, 2, 600, false};
        const int rowHeight = EpisodeItemWidget::rowHeight(episodeRowOf(pagedEpisode(0), middle), 600, false);
        const int lastHeight = EpisodeItemWidget::rowHeight(episodeRowOf(pagedEpisode(0), end), 600, false);
        QVERIFY(lastHeight < rowHeight);
        // Taking the difference of two tops removes whatever lies above the first row. Between
        // rows 0 and 29 there are 29 inner rows.
        QCOMPARE(list.rowTop(29) - list.rowTop(0), 29 * rowHeight);
        QCOMPARE(list.rowsHeight(), 29 * rowHeight + lastHeight);
        // The upper bound is the number of rows that fit in the view plus a build margin above and
        // below, with two more for rows cut at the edges.
        const qsizetype most = (800 + 2 * VirtualListView::kBuildMargin) / rowHeight + 2;
        QVERIFY2(list.builtRows().size() <= most, qPrintable(QString::number(list.builtRows().size())));
        auto *first = qobject_cast<EpisodeItemWidget *>(list.builtRow(0));
        QVERIFY(first);
        QCOMPARE(first->data().episode->id, std::optional<QString>(QStringLiteral("e0")));
        QCOMPARE(first->height(), rowHeight);

        list.scrollToRow(29);
        auto *last = qobject_cast<EpisodeItemWidget *>(list.builtRow(29));
        QVERIFY(last);
        QVERIFY(last->data().isLast);
        QCOMPARE(last->height(), lastHeight);
        // Row 0 is now far outside the build margin, so no widget may be kept for it.
        QVERIFY(!list.builtRow(0));

        // A next page makes the old last row an inner one: bound again in place, measured again.
        controller.appendPage(pagedEpisodes(30, 30), 2);
        QCOMPARE(list.builtRow(29), last);
        QVERIFY(!last->data().isLast);
        QCOMPARE(last->height(), rowHeight);
        QCOMPARE(list.rowTop(30) - list.rowTop(0), 30 * rowHeight);
        // Of the 60 rows 59 are inner ones; only row 59 lacks its divider.
        QCOMPARE(list.rowsHeight(), 59 * rowHeight + lastHeight);
        list.scrollToRow(45);
        auto *row = qobject_cast<EpisodeItemWidget *>(list.builtRow(45));
        QVERIFY(row);
        QCOMPARE(row->data().episode->id, std::optional<QString>(QStringLiteral("e45")));
        // A row's y is relative to the viewport, and scrollToRow() brings the row to the top of
        // the view.
        QCOMPARE(row->y(), 0);
    }

    // Album rows alike: heights from the row data (with or without the podcast line), the old last row bound and
    // measured again when a page follows it.
    void albumRowsAreBoundAndMeasuredThroughTheDelegate() {
        TestEnv env;
        PagingController<AlbumBean> controller;
        PagedListView list;
        list.setController(&controller, albumRowDelegate<AlbumBean>(&albumRowOf));
        list.resize(420, 800);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QList<AlbumBean> first = pagedAlbums(0, 20);
        controller.appendPage(first, 1);
        int top = 0;
        for (int i = 0; i < 20; ++i) {
            // top is the sum of the heights of rows 0 to i - 1, so it is 0 for the first row. A
            // plain multiple would not do, because the heights differ.
            QCOMPARE(list.rowTop(i) - list.rowTop(0), top);
            top += AlbumItemWidget::itemHeight(albumRowOf(first[i], {i, 20, 420, false}), 420);
        }
        // After the loop top holds all twenty heights, including row 19 measured as the last one.
        QCOMPARE(list.rowsHeight(), top);
        QVERIFY(AlbumItemWidget::itemHeight(albumRowOf(first[1], {1, 2, 420, false}), 420) !=
                AlbumItemWidget::itemHeight(albumRowOf(first[0], {0, 2, 420, false}), 420));
        list.scrollToRow(19);
        auto *last = qobject_cast<AlbumItemWidget *>(list.builtRow(19));
        QVERIFY(last);
        QVERIFY(last->data().isLast);
        const int lastHeight = last->height();

        controller.appendLastPage(pagedAlbums(20, 5));
        QCOMPARE(list.builtRow(19), last);
        QVERIFY(!last->data().isLast);
        QCOMPARE(last->height(), lastHeight + 1); // its divider back
        // Binding the row again must leave it on its own album, although the data behind it has
        // grown.
        QCOMPARE(last->values().name, QStringLiteral("专辑19"));
        QCOMPARE(list.shownState(), std::optional(StateView::noMoreItems));
    }

    // The app's pull-to-refresh control over a paged list: F5 refreshes the list, and the room its header holds
    // stays while the list lays itself out again (a resize, a header set) during the refresh.
    void aPullToRefreshOverTheListRefreshesItAndKeepsItsRoom_data() {
        QTest::addColumn<bool>("pinnedHeader");
        QTest::newRow("no header") << false;
        QTest::newRow("pinned header") << true;
    }
    void aPullToRefreshOverTheListRefreshesItAndKeepsItsRoom() {
        QFETCH(bool, pinnedHeader);
        NumberList f;
        QList<int> keys;
        f.controller.setPageRequestListener([&keys](PageRequest<int> request) -> QCoro::Task<> {
            keys << request.key;
            co_return;
        });
        const int pinned = pinnedHeader ? 48 : 0;
        if (pinnedHeader) {
            auto *header = new QWidget;
            header->setFixedHeight(pinned);
            f.list.setHeader(header, true);
        }
        auto *pull = new PullToRefresh(&f.list);
        // The callback starts the refresh and reports no end, so the control stays refreshing
        // until finishRefresh() is called below.
        pull->setOnRefresh([&] { f.controller.refresh(); });
        f.show();
        // Waits for the list's own first request, so that the keys are {0} before F5 adds to them.
        QVERIFY(QTest::qWaitFor([&] { return keys.size() == 1; }, 2000));
        f.controller.appendPage(numbers(0, 40), 1);
        // The distance from the top of the list's contents to its viewport, which is the room that
        // a pinned header and the refresh header take together.
        const auto topRoom = [&] { return f.list.viewport()->geometry().top() - f.list.contentsRect().top(); };
        QCOMPARE(topRoom(), pinned);

        QTest::keyClick(&f.list, Qt::Key_F5);
        QVERIFY(pull->isRefreshing());
        QCOMPARE(keys, (QList<int>{0, 0}));
        QCOMPARE(f.controller.itemCount(), 0);
        QCOMPARE(topRoom(), pinned + PullToRefresh::kHeaderExtent);
        f.list.resize(500, 700);
        QCoreApplication::processEvents();
        QCOMPARE(topRoom(), pinned + PullToRefresh::kHeaderExtent);
        auto *header = new QWidget;
        header->setFixedHeight(30);
        // Takes the place of the 48 px header or is the first one. Either way only its own 30 px
        // may count, next to the refresh room.
        f.list.setHeader(header, true);
        QCOMPARE(topRoom(), 30 + PullToRefresh::kHeaderExtent);
        pull->finishRefresh();
        // Only the refresh room is given back, and at once; the header keeps its 30 px.
        QCOMPARE(topRoom(), 30);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here; without it
// the Q_OBJECT members would be undefined at link time.
QY_TEST_MAIN(TestPagedListView)
#include "tst_paged_list_view.moc"
