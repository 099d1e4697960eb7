/*
 * Shows the user's subscriptions as a paged list and lets each row subscribe, unsubscribe or open
 * its podcast. The page widget is a shell: its state object builds the bar and the list, and
 * starts paging when the page is first shown. Pages come from _fetchPage(), and a generation
 * number raised by _refreshList() makes answers from before a reload count for nothing. A toggle
 * tap goes to the view model, whose set of ids in flight decides which rows show a spinner; on
 * success the row is changed in the loaded list, without a reload.
 */
#include "screen/mine/my_subscription_page.h"

#include "cw/pull_to_refresh.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/page_stack.h"
#include "screen/mine/my_subscription_item.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "vm/mine/my_subscription_view_model.h"
#include "widget/page_title_bar.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"

#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

const QString MySubscriptionPage::loadingText = QStringLiteral("正在加载订阅内容...");
const QString MySubscriptionPageState::emptyText = QStringLiteral("暂无订阅内容");
const QString MySubscriptionPageState::emptyHintText = QStringLiteral("快去发现感兴趣的播客吧");
const QString MySubscriptionPageState::failedText = QStringLiteral("加载失败，请重试");
const QString MySubscriptionPageState::podcastRoute = QStringLiteral("/program/details");

namespace {} // namespace

MySubscriptionPage::MySubscriptionPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MySubscriptionPage"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    _state = new MySubscriptionPageState(this);
}

QWidget *MySubscriptionPage::loadingView() {
    QWidget *view = PagedStateViews::loading(loadingText, 0);
    view->setObjectName(QStringLiteral("subscriptionLoadingView"));
    return view;
}

// Qt sends a show event each time the page reappears; pageFirstShown() sorts out the later ones
// itself.
void MySubscriptionPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _state->pageFirstShown();
}

MySubscriptionPageState::MySubscriptionPageState(MySubscriptionPage *page)
    : QObject(page), _page(page), _viewModel(new MySubscriptionViewModel(this)),
      _subscriptionController(new PagingController<SubPodcastBean>(this)) {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *bar = new PageTitleBar(texts->subscriptionListStr(), nullptr, page);
    bar->setObjectName(QStringLiteral("subscriptionAppBar"));
    _back = bar->backButton();

    _list = new PagedListView(page);
    _list->setObjectName(QStringLiteral("mySubscriptionList"));
    _list->setFrameShape(QFrame::NoFrame);
    PagedRowDelegate<SubPodcastBean> rows;
    // The signals carry the subscription bound at the time of the tap, so connecting once per row
    // widget is enough, however often the row is rebound.
    rows.createRow = [this](QWidget *parent) {
        auto *item = new MySubscriptionItem(parent);
        connect(item, &MySubscriptionItem::openRequested, this, &MySubscriptionPageState::openPodcast);
        connect(item, &MySubscriptionItem::subscribeRequested, this,
                [this](const SubPodcastBean &subscription) { startDetached(_onSubscribeTap(subscription)); });
        connect(item, &MySubscriptionItem::unsubscribeRequested, this,
                [this](const SubPodcastBean &subscription) { startDetached(_onUnsubscribeTap(subscription)); });
        return item;
    };
    // The row gets its processing flag from the view model as well as its data from the list,
    // hence the detour through _bindRow().
    rows.bindRow = [this](QWidget *row, const SubPodcastBean &subscription, const PagedRowPlace &) {
        _bindRow(row, subscription);
    };
    rows.rowHeight = [](const SubPodcastBean &, const PagedRowPlace &) { return MySubscriptionItem::kHeight; };
    _list->setController(_subscriptionController, std::move(rows));
    PagedStateViews::install(_list,
                             {.loading = MySubscriptionPage::loadingText,
                              .failed = failedText,
                              .emptyIcon = LineIcons::Shape::subscriptions,
                              .empty = emptyText,
                              .emptyHint = emptyHintText,
                              .emptyIconSize = 64,
                              .failedLook = PagedStateViews::redFailedLook},
                             [this] { _refreshList(); });
    _list->setStateView(PagedListView::StateView::firstPageProgress, MySubscriptionPage::loadingView());
    // Pulling works however short the list is: the list reloads from its first page.
    _pull = PullToRefresh::reloading(_list, page, [this] { _refreshList(); });

    // A toggle going in or out of flight redraws the rows from the loaded list.
    connect(_viewModel, &MySubscriptionViewModel::changed, this, [this] { _list->refreshRows(); });

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(_list, 1);
}

// The stored connection doubles as the mark that this was done: later calls return at once, so the
// request listener and the event subscription are set up a single time.
void MySubscriptionPageState::pageFirstShown() {
    if (_subscriptionChanges)
        return;
    _subscriptionController->setPageRequestListener(
        [this](PageRequest<SubPodcastBean> request) { return _fetchPage(std::move(request)); });
    // The connection lives as long as this state, hence as long as the page.
    _subscriptionChanges =
        EventBus::instance().on<PodcastSubscriptionChangedEvent>(this, [this](const PodcastSubscriptionChangedEvent &) {
            if (_isOpen())
                _refreshList();
        });
}

bool MySubscriptionPageState::_isOpen() const {
    // A page shown outside the router's stack counts as open for as long as it lives.
    const auto *stack = qobject_cast<const PageStack *>(_page->parentWidget());
    return !stack || stack->holds(_page);
}

QList<MySubscriptionItem *> MySubscriptionPageState::builtItems() const {
    QList<MySubscriptionItem *> items;
    for (QWidget *row : _list->builtRows())
        if (auto *item = qobject_cast<MySubscriptionItem *>(row))
            items << item;
    return items;
}

// With an error or an empty result there are no rows to wait for, so the matching state view has
// to be visible. Otherwise at least one row must exist, which makes the answer false while the
// first page loads.
bool MySubscriptionPageState::firstDataDrawn() const {
    const PagingStatus status = _subscriptionController->status();
    if (status == PagingStatus::firstPageError || status == PagingStatus::noItemsFound)
        return _list->shownStateView() && _list->shownStateView()->isVisible();
    return !builtItems().isEmpty();
}

void MySubscriptionPageState::_bindRow(QWidget *row, const SubPodcastBean &subscription) {
    // Read anew on each bind, so a row that scrolls away and back during its request shows the
    // spinner again.
    const bool processing = _viewModel->processingPodcastIds.contains(subscription.podcastId.value_or(QString()));
    static_cast<MySubscriptionItem *>(row)->bind(subscription, processing);
}

// The state may be destroyed while the request runs, so what is needed afterwards is copied into
// the coroutine first, and members are reached again only after the check on self. Comparing the
// copied generation with the current one tells whether a refresh came in between.
QCoro::Task<> MySubscriptionPageState::_fetchPage(PageRequest<SubPodcastBean> request) {
    const QPointer<MySubscriptionPageState> self(this);
    const int generation = _refreshGeneration;
    const int key = request.key;
    QList<SubPodcastBean> rows;
    std::exception_ptr failure;
    try {
        // Pages count from 0: key 0 skips nothing, key 2 skips two full pages.
        QCoro::Task<QList<SubPodcastBean>> asking =
            _repository.queryMySubscriptionList({{"MaxResultCount", kPageSize}, {"SkipCount", key * kPageSize}});
        rows = co_await std::move(asking);
    } catch (...) {
        // Kept rather than reported here, so that a failure passes the same test for a closed page
        // or an outdated list as rows do.
        failure = std::current_exception();
    }
    // An answer for a closed page, or for a list refreshed meanwhile, is dropped; so is its error.
    if (!self || !self->_isOpen() || self->_refreshGeneration != generation)
        co_return;
    if (failure) {
        // A failed request is not an empty list: the page shows its error with a retry.
        request.setError(LogUtils::errorText(failure));
        co_return;
    }
    // A full page means there may be more, a short one is the last. If the total is an exact
    // multiple of the page size, one more request returns no rows and ends the list.
    if (rows.size() >= kPageSize)
        request.appendPage(std::move(rows), key + 1);
    else
        request.appendLastPage(std::move(rows));
}

void MySubscriptionPageState::_refreshList() {
    // Raised before any new request starts, because _fetchPage() copies the number as it begins;
    // raised later, it would make the new answer look outdated too.
    ++_refreshGeneration;
    if (_subscriptionController->status() == PagingStatus::loadingFirstPage) {
        // Still waiting for the first page: that request's answer no longer counts, and page 0 is asked again.
        _subscriptionController->abandonRunningRequest();
        _subscriptionController->requestFirstPageIfWaiting();
        return;
    }
    _subscriptionController->refresh();
}

// Taken by value and moved on into _toggle(), whose coroutine frame then owns it; a reference from
// the row's signal would not outlast the wait.
QCoro::Task<> MySubscriptionPageState::_onSubscribeTap(SubPodcastBean subscription) {
    return _toggle(std::move(subscription), true);
}

QCoro::Task<> MySubscriptionPageState::_onUnsubscribeTap(SubPodcastBean subscription) {
    return _toggle(std::move(subscription), false);
}

// Asks the view model to add or cancel, then corrects the loaded row if that succeeded and the
// page is still open. On failure the list keeps its old value, so the row falls back to its former
// look once the id is no longer in flight.
QCoro::Task<> MySubscriptionPageState::_toggle(SubPodcastBean subscription, bool subscribe) {
    const QPointer<MySubscriptionPageState> self(this);
    const QString podcastId = subscription.podcastId.value_or(QString());
    QCoro::Task<bool> asking =
        subscribe ? _viewModel->addSubPodcast(podcastId) : _viewModel->cancelSubPodcast(podcastId);
    const bool done = co_await std::move(asking);
    // No toast, no event and no reload: only the row's toggle tells.
    if (!done || !self || !self->_isOpen())
        co_return;
    // The bean stores the opposite sense: a successful subscribe writes unSubscribed = false.
    self->_setUnsubscribed(podcastId, !subscribe);
}

// Edits a copy of the loaded items and hands it back, so the controller learns of the change
// through setItems(). If the podcast is not in the list, for instance after a reload, nothing is
// set.
void MySubscriptionPageState::_setUnsubscribed(const QString &podcastId, bool unsubscribed) {
    QList<SubPodcastBean> rows = _subscriptionController->items();
    for (SubPodcastBean &row : rows) {
        if (row.podcastId.value_or(QString()) == podcastId) {
            row.unSubscribed = unsubscribed;
            // row refers into the list moved away here, so the loop must not go on; the return
            // right after sees to that.
            _subscriptionController->setItems(std::move(rows));
            return;
        }
    }
}

// The podcast's id travels under the argument name "CategoryId"; a subscription without an id
// passes "".
void MySubscriptionPageState::openPodcast(const SubPodcastBean &subscription) {
    // Nothing happens on return.
    startDetached(NavigatorProxy::instance().pushNamed(
        podcastRoute, QVariantMap{{QStringLiteral("CategoryId"), subscription.podcastId.value_or(QString())}}));
}
