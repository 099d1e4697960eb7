/*
 * Joins a view model that fetches pages, a paging controller that asks for them and a list that
 * draws the albums as rows under a title bar. The controller calls the request listener, which
 * passes the request on to the view model. Pulling down and the action given to the state views
 * both end in the controller's refresh(). The arguments are read before the listener is set, so a
 * request that reaches the view model finds its category in place.
 */
#include "screen/program/collection_rec_page.h"

#include "cw/pull_to_refresh.h"
#include "utils/app_utils.h"
#include "vm/program/collection_rec_view_model.h"
#include "widget/album_paged_rows.h"
#include "widget/page_title_bar.h"
#include "widget/paged_state_views.h"

#include <QPointer>
#include <QVBoxLayout>

CollectionRecPage::CollectionRecPage(QVariantMap arguments, QWidget *parent)
    : QWidget(parent), _arguments(std::move(arguments)), _viewModel(new CollectionRecViewModel(this)),
      _pagingController(new PagingController<AlbumBean>(this)) {
    setObjectName(QStringLiteral("CollectionRecPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _bar = new PageTitleBar(QString(), nullptr, this);
    column->addWidget(_bar);
    _list = new PagedListView(this);
    _list->setObjectName(QStringLiteral("collectionRecList"));
    _list->setFrameShape(QFrame::NoFrame);
    column->addWidget(_list, 1);

    _list->setController(_pagingController,
                         albumRowDelegate<AlbumBean>([](const AlbumBean &album, const PagedRowPlace &place) {
                             return recItemWidget(album, place.index, place.count);
                         }));
    PagedStateViews::install(_list,
                             {.loading = QStringLiteral("正在加载合集列表..."),
                              .emptyIcon = LineIcons::Shape::folderOpen,
                              .empty = QStringLiteral("暂无内容")},
                             [this] { _pagingController->refresh(); });

    _refresher = PullToRefresh::reloading(_list, this, [this] { _pagingController->refresh(); });

    connect(_viewModel, &CollectionRecViewModel::changed, this, &CollectionRecPage::_render);
    _viewModel->readArguments(_arguments);
    // The listener holds the view model weakly: once it is gone, a request gets an empty task and
    // is left unanswered.
    _pagingController->setPageRequestListener(
        [vm = QPointer<CollectionRecViewModel>(_viewModel)](PageRequest<AlbumBean> request) -> QCoro::Task<> {
            if (!vm)
                return []() -> QCoro::Task<> { co_return; }();
            return vm->fetchPage(std::move(request));
        });
    // The first draw does not rely on the view model having emitted its signal.
    _render();
}

// Left to itself, QWidget would delete the children in the order they were added, and the view
// model and the controller were added first.
CollectionRecPage::~CollectionRecPage() {
    // The list goes first, while the controller and the view model it reaches are still there.
    delete _list;
    _list = nullptr;
}

AlbumItemData CollectionRecPage::recItemWidget(const AlbumBean &album, int index, int loadedCount) {
    AlbumItemData data;
    data.album = album;
    data.style = AlbumItemStyle::list;
    data.showMoreMenu = true;
    // With 10 albums loaded, index 9 is the last row; once 20 are loaded, 9 + 1 no longer equals
    // the count.
    data.isLast = index + 1 == loadedCount;
    return data;
}

void CollectionRecPage::_render() {
    _bar->setTitle(_viewModel->categoryName);
}
