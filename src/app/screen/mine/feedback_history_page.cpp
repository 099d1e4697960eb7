/*
 * Shows the listener's feedback as a paged list of cards under a title bar with a button for new
 * feedback. The controller drives the loading: once the page is first shown, its requests go to
 * _fetchPage, which asks the view model and hands the result back to the request. Pulling down and
 * returning from a form that was sent both call the controller's refresh. A tap on a card opens
 * the chat for that comment and leaves the list as it is.
 */
#include "screen/mine/feedback_history_page.h"

#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "repository/repository_support.h"
#include "route/page_stack.h"
#include "screen/mine/feedback_history_card.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/mine/feedback_history_view_model.h"
#include "widget/line_icons.h"
#include "widget/page_title_bar.h"
#include "widget/paged_list_view.h"
#include "widget/round_ink_button.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

const QString FeedbackHistoryPage::emptyText = QStringLiteral("暂无反馈记录");
const QString FeedbackHistoryPage::errorText = QStringLiteral("加载失败，请重试");
const QString FeedbackHistoryPage::newFeedbackTip = QStringLiteral("新建反馈");

namespace {
const QColor kHistoryPageBackground(0xF5, 0xF6, 0xF8);
const QColor kHistoryStateGrey(0x99, 0x99, 0x99);

QLabel *historyStateLabel(const QString &text, QWidget *parent) {
    auto *label = makePlainLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);
    // A style sheet, so the colour holds inside the list that takes the view over.
    label->setStyleSheet(QStringLiteral("color:%1;").arg(kHistoryStateGrey.name()));
    return label;
}
} // namespace

FeedbackHistoryPage::FeedbackHistoryPage(QWidget *parent)
    : QWidget(parent), _viewModel(new FeedbackHistoryViewModel(this)),
      _controller(new PagingController<CommentBean>(this)) {
    setObjectName(QStringLiteral("FeedbackHistoryPage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, kHistoryPageBackground);
    setPalette(page);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    _add = RoundInkButton::create(newFeedbackTip, QStringLiteral("addFeedbackButton"), nullptr);
    _add->setIcon(LineIcons::icon(LineIcons::Shape::add, 24, lightTheme().color(ColorRole::onSurface)));
    // A slot cannot await, so the coroutine is started on its own and guards itself against the
    // page's end.
    connect(_add, &QToolButton::clicked, this, [this] { startDetached(openFeedbackForm()); });
    auto *bar = new PageTitleBar(texts->mineFeedbackStr(), _add, this);
    bar->setObjectName(QStringLiteral("feedbackHistoryAppBar"));
    _back = bar->backButton();

    _list = new PagedListView(this);
    _list->setObjectName(QStringLiteral("feedbackHistoryList"));
    _list->setFrameShape(QFrame::NoFrame);
    // The list has a palette of its own with both roles set, so the area around and below the
    // cards has the page's colour whichever of them the viewport is filled with.
    QPalette listPalette = _list->palette();
    listPalette.setColor(QPalette::Window, kHistoryPageBackground);
    listPalette.setColor(QPalette::Base, kHistoryPageBackground);
    _list->setPalette(listPalette);
    _list->viewport()->setAutoFillBackground(true);
    PagedRowDelegate<CommentBean> cards;
    cards.createRow = [](QWidget *parent) {
        auto *card = new FeedbackHistoryCard(parent);
        // The comment is read from the card at the moment of the click, not captured here: bindRow
        // can give the same widget another comment later. A missing id is passed on as an empty
        // string.
        connect(card, &QAbstractButton::clicked, card, [card] {
            // Nothing happens on return.
            startDetached(NavigatorProxy::instance().pushNamed(
                QStringLiteral("/mine/feedChat"), QVariantMap{{"data", card->comment().id.value_or(QString())}}));
        });
        return card;
    };
    cards.bindRow = [](QWidget *row, const CommentBean &item, const PagedRowPlace &) {
        static_cast<FeedbackHistoryCard *>(row)->bind(item);
    };
    // Heights come from the data, with no card needed. They must match what the card paints at
    // this width, or its blocks would be cut off or leave a hole.
    cards.rowHeight = [](const CommentBean &item, const PagedRowPlace &place) {
        return FeedbackHistoryCard::rowHeight(item, place.width);
    };
    _list->setController(_controller, std::move(cards));

    // The empty and error views are built when first shown.
    _list->setStateViewMaker(PagedListView::StateView::noItems, [] {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("feedbackHistoryEmpty"));
        auto *emptyColumn = new QVBoxLayout(empty);
        // Equal stretches above and below keep the icon and text in the middle at any height.
        emptyColumn->addStretch(1);
        auto *inbox = makePlainLabel(empty);
        inbox->setPixmap(LineIcons::pixmap(LineIcons::Shape::inbox, 64, kHistoryStateGrey));
        inbox->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(inbox);
        emptyColumn->addWidget(historyStateLabel(emptyText, empty));
        emptyColumn->addStretch(1);
        return empty;
    });
    // No button: pulling down tries again.
    _list->setStateViewMaker(PagedListView::StateView::firstPageError, [] {
        auto *failed = new QWidget;
        failed->setObjectName(QStringLiteral("feedbackHistoryError"));
        auto *failedColumn = new QVBoxLayout(failed);
        failedColumn->addStretch(1);
        failedColumn->addWidget(historyStateLabel(errorText, failed));
        failedColumn->addStretch(1);
        return failed;
    });

    _pull = new PullToRefresh(_list);
    _pull->setOnRefresh([this] { _controller->refresh(); });
    // The pull indicator ends here and not in the refresh callback, which returns before the
    // answer is in. The signal also comes for changes without a pull, hence the first test; the
    // second keeps the indicator while a request still runs.
    connect(_controller, &PagingControllerBase::changed, _pull, [this] {
        if (_pull->isRefreshing() && !_controller->isRequestRunning())
            _pull->finishRefresh();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(_list, 1);
}

void FeedbackHistoryPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A show event comes again when the page reappears, for instance from under another one. The
    // flag keeps the listener from being set twice.
    if (_shown)
        return;
    _shown = true;
    _controller->setPageRequestListener([this](PageRequest<CommentBean> request) { return _fetchPage(request); });
}

// False also for a page with no parent or with one that is not a PageStack.
bool FeedbackHistoryPage::isMounted() const {
    const auto *stack = qobject_cast<const PageStack *>(parentWidget());
    return stack && stack->holds(this);
}

QCoro::Task<> FeedbackHistoryPage::_fetchPage(PageRequest<CommentBean> request) {
    QCoro::Task<QList<CommentBean>> asking =
        _viewModel->queryFeedbackList(RepositorySupport::pageQuery(request.key, FeedbackHistoryViewModel::kPageSize));
    QList<CommentBean> page = co_await std::move(asking);
    // A refresh during the wait can replace the request, and its late answer would then mix old
    // rows into the new list. After the wait only the request and a constant are used, no member
    // of the page.
    if (!request.isCurrent())
        co_return;
    request.appendIndexedPage(std::move(page), FeedbackHistoryViewModel::kPageSize);
}

QCoro::Task<> FeedbackHistoryPage::openFeedbackForm() {
    // The page can be destroyed while the form is open. The guard lives in the coroutine, so it
    // can be tested after the wait without touching this. A page that still exists but has left
    // the stack is not refreshed either.
    const QPointer<FeedbackHistoryPage> self(this);
    QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/feedback"));
    // The type is tested along with the value because toBool() would also accept other types, such
    // as the number 1.
    const QVariant result = co_await std::move(pushing);
    if (!self || !self->isMounted())
        co_return;
    // Only a sent feedback (the form closes with true) changes the list.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        self->_controller->refresh();
}
