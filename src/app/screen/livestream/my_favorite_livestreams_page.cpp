/*
 * Shows a paged list of favourite livestreams. The paging controller drives it: it asks for a page
 * through the listener, _fetchPage reads that page from the repository and hands the items back
 * through the request, and the list view shows the outcome. Views for errors, an empty list and
 * the end of the list come from makers registered in the constructor. Pulling down and retrying
 * the first page both call the controller's refresh.
 */
#include "screen/livestream/my_favorite_livestreams_page.h"

#include "cw/pull_to_refresh.h"
#include "repository/livestream_repository.h"
#include "widget/favorite_livestream_rows.h"
#include "widget/page_title_bar.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"

#include <QPushButton>
#include <QVBoxLayout>

const QString MyFavoriteLivestreamsPage::firstPageErrorText = QStringLiteral("加载失败,请重试");
const QString MyFavoriteLivestreamsPage::nextPageErrorText = QStringLiteral("加载失败,点击重试");
const QString MyFavoriteLivestreamsPage::noItemsText = QStringLiteral("暂无收藏的直播频道");
const QString MyFavoriteLivestreamsPage::noMoreText = QStringLiteral("— 没有更多了 —");

namespace {
constexpr QRgb kFavoritesGrey = 0xFF9E9E9E;
} // namespace

MyFavoriteLivestreamsPage::MyFavoriteLivestreamsPage(QWidget *parent)
    : QWidget(parent), _pagingController(new PagingController<LivestreamBean>(this)) {
    setObjectName(QStringLiteral("MyFavoriteLivestreamsPage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    _list = new PagedListView(this);
    _list->setObjectName(QStringLiteral("favoriteLivestreamList"));
    _list->setFrameShape(QFrame::NoFrame);
    // The list and this page share one controller, so what _fetchPage appends through a request
    // reaches the list without further calls here.
    _list->setController(_pagingController, FavoriteLivestreamRows::delegate(this));

    using StateView = PagedListView::StateView;
    // Built when first shown: a list seldom fails or comes back empty.
    _list->setStateViewMaker(StateView::firstPageError, [this] {
        return PagedStateViews::failed(
            firstPageErrorText, 0, [this] { _pagingController->refresh(); }, PagedStateViews::redFailedLook);
    });
    _list->setStateViewMaker(StateView::noItems, [] { return FavoriteLivestreamRows::noFavoritesView(); });
    _list->setStateViewMaker(StateView::nextPageError, [this] {
        auto *retryRow = new QPushButton(nextPageErrorText);
        retryRow->setObjectName(QStringLiteral("favoriteRetryRow"));
        retryRow->setFlat(true);
        retryRow->setCursor(Qt::PointingHandCursor);
        // The same height as the end-of-list row below, so the foot of the list measures the same
        // in either state.
        retryRow->setFixedHeight(PagedListView::kEndRowHeight);
        retryRow->setAccessibleName(nextPageErrorText);
        QPalette retryPalette = retryRow->palette();
        retryPalette.setColor(QPalette::ButtonText, QColor::fromRgba(kFavoritesGrey));
        retryRow->setPalette(retryPalette);
        // Only the failed request is repeated here, while the first page's error view starts over
        // with a refresh.
        connect(retryRow, &QPushButton::clicked, this, [this] { _pagingController->retryLastFailedRequest(); });
        return static_cast<QWidget *>(retryRow);
    });
    _list->setStateViewMaker(StateView::noMoreItems, [] {
        QWidget *end = PagedStateViews::empty(std::nullopt, noMoreText, 0, {.fontSize = 12});
        end->setFixedHeight(PagedListView::kEndRowHeight);
        return end;
    });

    _pull = new PullToRefresh(_list);
    _pull->setOnRefresh([this] { _pagingController->refresh(); });
    connect(_pagingController, &PagingControllerBase::changed, this, [this] {
        // The controller also signals changes that have nothing to do with a pull, and one while
        // the first page is still loading. The indicator is therefore ended only when a pull is
        // running and the first page is no longer loading, whether it succeeded or failed.
        if (_pull->isRefreshing() && _pagingController->status() != PagingStatus::loadingFirstPage)
            _pull->finishRefresh();
    });

    _pagingController->setPageRequestListener(
        [this](PageRequest<LivestreamBean> request) { return _fetchPage(std::move(request)); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new PageTitleBar(QStringLiteral("我收藏的直播"), nullptr, this));
    layout->addWidget(_list, 1);
}

// Reads one page and completes its request. The request is taken by value, so it stays alive in
// the coroutine while the repository is read.
QCoro::Task<> MyFavoriteLivestreamsPage::_fetchPage(PageRequest<LivestreamBean> request) {
    qy::ordered_json query = qy::ordered_json::object();
    // The key counts pages, while the service wants the number of items to skip: key 0 skips 0
    // items and key 2 skips 2 * 20 = 40.
    query["SkipCount"] = request.key * kPageSize;
    query["MaxResultCount"] = kPageSize;
    QCoro::Task<QList<LivestreamBean>> reading = LivestreamRepository().queryMyFavoriteLivestreams(std::move(query));
    QList<LivestreamBean> items = co_await std::move(reading);
    // A failure that raised has failed the request already (the paging controller turns it into the list's error).
    request.appendIndexedPage(std::move(items), kPageSize);
}
