#include "screen/mine/my_msg_page.h"

#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "dialog/delete_confirm_dialog.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "repository/notification_repository.h"
#include "repository/repository_support.h"
#include "route/page_stack.h"
#include "screen/mine/my_msg_rows.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "utils/login_check_utils.h"
#include "vm/mine/my_msg_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"
#include "widget/page_title_bar.h"
#include "widget/paged_list_view.h"
#include "widget/round_ink_button.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

const QString MyMsgPage::feedbackLoadingText = QStringLiteral("正在加载反馈...");
const QString MyMsgPage::replyLoadingText = QStringLiteral("正在加载消息...");
const QString MyMsgPage::firstPageErrorText = QStringLiteral("加载失败，请重试");
const QString MyMsgPage::retryButtonText = QStringLiteral("重试");
const QString MyMsgPage::feedbackEmptyTitle = QStringLiteral("暂无未读反馈消息");
const QString MyMsgPage::feedbackEmptyHint = QStringLiteral("您可以在\"我的-反馈\"中查看历史反馈记录");
const QString MyMsgPage::historyButtonText = QStringLiteral("查看反馈历史");
const QString MyMsgPage::replyEmptyTitle = QStringLiteral("暂无未读回复消息");
const QString MyMsgPage::replyEmptyHint = QStringLiteral("已读消息不再显示在此列表中");
const QString MyMsgPage::clearLabel = QStringLiteral("清空消息");
const QString MyMsgPage::deleteFailedText = QStringLiteral("删除失败");

namespace {
const QColor kMsgPageBackground(0xF5, 0xF6, 0xF8);
const QColor kMsgStateGrey(0x99, 0x99, 0x99);
const QColor kMsgStateText(0x66, 0x66, 0x66);

QLabel *msgStateLabel(const QString &text, int pixelSize, const QColor &colour, QWidget *parent,
                      QFont::Weight weight = QFont::Normal) {
    auto *label = makePlainLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    // A style sheet, so the colour holds inside the list that takes the view over.
    label->setStyleSheet(QStringLiteral("color:%1;").arg(colour.name()));
    return label;
}

QLabel *msgStateIcon(LineIcons::Shape shape, int side, const QColor &colour, QWidget *parent) {
    auto *icon = makePlainLabel(parent);
    icon->setPixmap(LineIcons::pixmap(shape, side, colour));
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

// A centred column for a list's whole-list states.
QVBoxLayout *msgStateColumn(QWidget *view) {
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    return column;
}

// A filled pill button in the primary colour.
QPushButton *msgStateButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:18px;"
                                         "padding:8px 22px;font-size:14px;}"
                                         "QPushButton:pressed{background:%2;}")
                              .arg(lightPrimary().name(), lightPrimary().darker(115).name()));
    return button;
}
} // namespace

MsgTabButton::MsgTabButton(QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(46);
    makeAccessibleLeafButton(this);
}

void MsgTabButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeData &theme = lightTheme();
    QFont font = this->font();
    font.setPixelSize(16);
    font.setWeight(isChecked() ? QFont::Bold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(isChecked() ? theme.color(ColorRole::onSurface) : QColor(0x88, 0x88, 0x88));
    painter.drawText(rect().adjusted(0, 0, 0, -6), Qt::AlignCenter, text());
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color(ColorRole::primary));
        painter.drawRoundedRect(QRectF(width() / 2.0 - 12, height() - 8, 24, 3), 1.5, 1.5);
    }
    if (hasFocus()) {
        painter.setPen(QPen(theme.color(ColorRole::primary), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 6, 6);
    }
}

MyMsgPage::MyMsgPage(QWidget *parent) : QWidget(parent), _viewModel(new MyMsgViewModel(this)) {
    setObjectName(QStringLiteral("MyMsgPage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, kMsgPageBackground);
    setPalette(page);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    // The bar: back, the centred title, clear all.
    _clear = RoundInkButton::create(clearLabel, QStringLiteral("clearMessagesButton"), nullptr);
    _clear->setIcon(LineIcons::icon(LineIcons::Shape::trash, 22, lightTheme().color(ColorRole::onSurface)));
    connect(_clear, &QToolButton::clicked, this, [this] { startDetached(clearAllMessages()); });
    auto *bar = new PageTitleBar(texts->msgListStr(), _clear, this);
    bar->setObjectName(QStringLiteral("msgAppBar"));
    _back = bar->backButton();
    const QPalette barPalette = bar->palette();

    // The tabs, two equal halves.
    auto *tabs = new QWidget(this);
    _tabBar = tabs;
    tabs->setObjectName(QStringLiteral("msgTabBar"));
    tabs->setAutoFillBackground(true);
    tabs->setPalette(barPalette);
    _feedbackTab = new MsgTabButton(tabs);
    _feedbackTab->setObjectName(QStringLiteral("feedbackTab"));
    _replyTab = new MsgTabButton(tabs);
    _replyTab->setObjectName(QStringLiteral("replyTab"));
    connect(_feedbackTab, &QAbstractButton::clicked, this, [this] {
        _viewModel->selectTab(MyMsgViewModel::kFeedbackTab);
        rebuild(); // the button toggled itself; the model decides
    });
    connect(_replyTab, &QAbstractButton::clicked, this, [this] {
        _viewModel->selectTab(MyMsgViewModel::kReplyTab);
        rebuild();
    });
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    tabRow->addWidget(_feedbackTab, 1);
    tabRow->addWidget(_replyTab, 1);
    auto *switchTabs = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    switchTabs->setContext(Qt::WidgetWithChildrenShortcut);
    connect(switchTabs, &QShortcut::activated, this, [this] {
        _viewModel->selectTab(1 - _viewModel->selectedTab);
        shownList()->setFocus();
    });

    // Both lists, kept built.
    _feedbackController = new PagingController<FeedbackBean>(this);
    _replyController = new PagingController<FeedbackBean>(this);
    _lists = new QStackedWidget(this);
    _feedbackList = new PagedListView(_lists);
    _feedbackList->setObjectName(QStringLiteral("feedbackList"));
    _replyList = new PagedListView(_lists);
    _replyList->setObjectName(QStringLiteral("replyList"));
    for (PagedListView *list : {_feedbackList, _replyList}) {
        list->setFrameShape(QFrame::NoFrame);
        list->setAutoFillBackground(true);
        list->viewport()->setAutoFillBackground(true);
        QPalette listPalette = list->palette();
        listPalette.setColor(QPalette::Window, kMsgPageBackground);
        listPalette.setColor(QPalette::Base, kMsgPageBackground);
        list->setPalette(listPalette);
    }

    PagedRowDelegate<FeedbackBean> feedbackRows;
    feedbackRows.createRow = [this](QWidget *parent) {
        auto *row = new FeedbackReplyRow(parent);
        connect(row, &MsgRowWidget::tapped, this, [this, row] { startDetached(openFeedbackReply(row->message())); });
        connect(row, &LongPressArea::longPressed, this,
                [this, row] { startDetached(showDeleteTipsDialog(row->message(), true)); });
        return row;
    };
    feedbackRows.bindRow = [](QWidget *row, const FeedbackBean &item, const PagedRowPlace &) {
        static_cast<FeedbackReplyRow *>(row)->bind(item);
    };
    feedbackRows.rowHeight = [](const FeedbackBean &item, const PagedRowPlace &place) {
        return FeedbackReplyRow::rowHeight(item, place.width);
    };
    _feedbackList->setController(_feedbackController, std::move(feedbackRows));

    PagedRowDelegate<FeedbackBean> replyRows;
    replyRows.createRow = [this](QWidget *parent) {
        auto *row = new CommentReplyRow(parent);
        connect(row, &MsgRowWidget::tapped, this, [this, row] { startDetached(openCommentReply(row->message())); });
        connect(row, &LongPressArea::longPressed, this,
                [this, row] { startDetached(showDeleteTipsDialog(row->message(), false)); });
        return row;
    };
    replyRows.bindRow = [this](QWidget *row, const FeedbackBean &item, const PagedRowPlace &) {
        static_cast<CommentReplyRow *>(row)->bind(item, _viewModel->userDisplayId, _viewModel->userAvatar);
    };
    replyRows.rowHeight = [](const FeedbackBean &item, const PagedRowPlace &place) {
        return CommentReplyRow::rowHeight(item, place.width);
    };
    _replyList->setController(_replyController, std::move(replyRows));

    _feedbackList->setStateView(PagedListView::StateView::firstPageProgress,
                                _firstPageLoadingView(feedbackLoadingText));
    // The error and empty views are built when first shown.
    _feedbackList->setStateViewMaker(PagedListView::StateView::firstPageError,
                                     [this] { return _firstPageErrorView(_feedbackController); });
    _feedbackList->setStateViewMaker(PagedListView::StateView::noItems, [this] { return _feedbackEmptyView(); });
    _replyList->setStateView(PagedListView::StateView::firstPageProgress, _firstPageLoadingView(replyLoadingText));
    _replyList->setStateViewMaker(PagedListView::StateView::firstPageError,
                                  [this] { return _firstPageErrorView(_replyController); });
    _replyList->setStateViewMaker(PagedListView::StateView::noItems, [this] { return _replyEmptyView(); });

    // Pulling refreshes that list only; the header gives its room back once the list has its first answer.
    _feedbackPull = new PullToRefresh(_feedbackList);
    _replyPull = new PullToRefresh(_replyList);
    const std::pair<PullToRefresh *, PagingController<FeedbackBean> *> pairs[] = {{_feedbackPull, _feedbackController},
                                                                                  {_replyPull, _replyController}};
    for (const auto &[pull, controller] : pairs) {
        pull->setOnRefresh([controller] { controller->refresh(); });
        connect(controller, &PagingControllerBase::changed, pull, [pull, controller] {
            if (pull->isRefreshing() && !controller->isRequestRunning())
                pull->finishRefresh();
        });
    }
    _lists->addWidget(_feedbackList);
    _lists->addWidget(_replyList);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(tabs);
    layout->addWidget(_lists, 1);
    // The tab halves follow the cards' column, which follows the shown list's width.
    tabs->installEventFilter(this);
    _feedbackList->viewport()->installEventFilter(this);
    _replyList->viewport()->installEventFilter(this);
    connect(_viewModel, &MyMsgViewModel::changed, this, &MyMsgPage::rebuild);
    rebuild();
}

bool MyMsgPage::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize)
        _placeTabs();
    return QWidget::eventFilter(watched, event);
}

void MyMsgPage::_placeTabs() {
    // Once the cards stop growing, in a column in the middle of a wide window, the two tab halves share that
    // column instead of the whole width; a narrower window has them over the full width.
    QWidget *viewport = shownList()->viewport();
    const QRect card = MsgRowWidget::cardRect(viewport->width(), 0);
    auto *row = static_cast<QHBoxLayout *>(_tabBar->layout());
    if (card.width() < MsgRowWidget::kMaxCardWidth) {
        row->setContentsMargins(0, 0, 0, 0);
        return;
    }
    const int left = _tabBar->mapFrom(this, viewport->mapTo(this, QPoint(card.left(), 0))).x();
    row->setContentsMargins(left, 0, qMax(0, _tabBar->width() - left - card.width()), 0);
}

PagedListView *MyMsgPage::shownList() const {
    return _viewModel->selectedTab == MyMsgViewModel::kReplyTab ? _replyList : _feedbackList;
}

void MyMsgPage::rebuild() {
    _feedbackTab->setText(QStringLiteral("反馈(") + QString::number(_viewModel->feedbackUnreadCount) +
                          QStringLiteral(")"));
    _replyTab->setText(QStringLiteral("回复(") + QString::number(_viewModel->replyUnreadCount) + QStringLiteral(")"));
    _feedbackTab->setChecked(_viewModel->selectedTab == MyMsgViewModel::kFeedbackTab);
    _replyTab->setChecked(_viewModel->selectedTab == MyMsgViewModel::kReplyTab);
    _lists->setCurrentWidget(shownList());
    _placeTabs();
}

void MyMsgPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_shown)
        return;
    _shown = true;
    _viewModel->loadUserProfile();
    _feedbackController->setPageRequestListener(
        [this](PageRequest<FeedbackBean> request) { return _fetchFeedbackPage(request); });
    _replyController->setPageRequestListener(
        [this](PageRequest<FeedbackBean> request) { return _fetchReplyPage(request); });
    // Both lists load at once, the hidden one too.
    _feedbackController->requestFirstPageIfWaiting();
    _replyController->requestFirstPageIfWaiting();
    startDetached(fetchCounts());
}

bool MyMsgPage::isMounted() const {
    const auto *stack = qobject_cast<const PageStack *>(parentWidget());
    return stack && stack->holds(this);
}

QCoro::Task<> MyMsgPage::fetchCounts() {
    if (!isMounted())
        co_return;
    const QPointer<MyMsgPage> self(this);
    try {
        NotificationRepository repository;
        const QList<FeedbackBean> replies = co_await repository.queryMeEpisodeCommentNotificationList(
            RepositorySupport::pageQuery(0, MyMsgViewModel::kCountWindow));
        if (!self || !self->isMounted())
            co_return;
        const int replyCount = MyMsgViewModel::unreadCount(replies);
        const QList<FeedbackBean> feedback = co_await repository.queryMeFeedbackAndPodcastPlatformNotificationList(
            RepositorySupport::pageQuery(0, MyMsgViewModel::kCountWindow));
        if (!self || !self->isMounted())
            co_return;
        self->_viewModel->setUnreadCounts(replyCount, MyMsgViewModel::unreadCount(feedback));
    } catch (...) {
        // The counts keep what they showed.
        debugPrint(QStringLiteral("未读消息计数失败: ") + LogUtils::errorText(std::current_exception()));
    }
}

QCoro::Task<> MyMsgPage::_fetchFeedbackPage(PageRequest<FeedbackBean> request) {
    return _fetchUnreadPage(std::move(request), true);
}

QCoro::Task<> MyMsgPage::_fetchReplyPage(PageRequest<FeedbackBean> request) {
    return _fetchUnreadPage(std::move(request), false);
}

QCoro::Task<> MyMsgPage::_fetchUnreadPage(PageRequest<FeedbackBean> request, bool feedback) {
    QList<FeedbackBean> page;
    try {
        NotificationRepository repository;
        const qy::ordered_json query = RepositorySupport::pageQuery(request.key, kPageSize);
        QCoro::Task<QList<FeedbackBean>> asking =
            feedback ? repository.queryMeFeedbackAndPodcastPlatformNotificationList(query)
                     : repository.queryMeEpisodeCommentNotificationList(query);
        page = co_await std::move(asking);
    } catch (...) {
        request.setError(LogUtils::errorText(std::current_exception()));
        co_return;
    }
    if (!request.isCurrent())
        co_return;
    // A full server page may hold nothing unread while later pages do: it still hands on the next key, and the
    // list asks for it while its end is in sight. Only a short page ends the list.
    const QList<FeedbackBean> unread = MyMsgViewModel::unreadOnly(page);
    if (page.size() >= kPageSize)
        request.appendPage(unread, request.key + 1);
    else
        request.appendLastPage(unread);
}

void MyMsgPage::_markReadInPlace(const QString &id) {
    QList<FeedbackBean> items = _replyController->items();
    bool changed = false;
    for (FeedbackBean &item : items) {
        if (item.id.value_or(QString()) == id && !item.isRead) {
            item.isRead = true;
            changed = true;
        }
    }
    if (changed)
        _replyController->setItems(std::move(items));
}

QCoro::Task<> MyMsgPage::openCommentReply(FeedbackBean message) {
    const QString id = message.id.value_or(QString());
    if (_opening.contains(id))
        co_return;
    _opening.insert(id);
    const QPointer<MyMsgPage> self(this);
    const std::optional<QString> episodeId =
        message.relatedComment ? message.relatedComment->episodeId : std::optional<QString>();
    // The read and the episode lookup run side by side; the player opens whenever the lookup is done.
    QCoro::Task<bool> reading = _viewModel->readMsgComment(this, id);
    QCoro::Task<> lookingUp = _viewModel->queryEpisodeInfor(episodeId);
    bool read = false;
    try {
        read = co_await std::move(reading);
    } catch (...) {
        debugPrint(QStringLiteral("标记已读失败: ") + LogUtils::errorText(std::current_exception()));
    }
    if (read && self && self->isMounted()) {
        self->_markReadInPlace(id);
        startDetached(self->fetchCounts());
    }
    try {
        co_await std::move(lookingUp);
    } catch (...) {
        debugPrint(QStringLiteral("查询节目失败: ") + LogUtils::errorText(std::current_exception()));
    }
    if (self)
        self->_opening.remove(id);
}

QCoro::Task<> MyMsgPage::openFeedbackReply(FeedbackBean message) {
    const QString id = message.id.value_or(QString());
    if (_opening.contains(id))
        co_return;
    _opening.insert(id);
    const QPointer<MyMsgPage> self(this);
    // Its answer is not used.
    startDetached(_viewModel->readMsgComment(this, id));
    const QString thread =
        message.relatedComment ? message.relatedComment->repliedCommentId.value_or(QString()) : QString();
    QCoro::Task<QVariant> chatting =
        NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/feedChat"), QVariantMap{{"data", thread}});
    co_await std::move(chatting);
    if (!self)
        co_return;
    self->_opening.remove(id);
    if (!self->isMounted())
        co_return;
    self->_feedbackController->refresh();
    startDetached(self->fetchCounts());
}

QCoro::Task<> MyMsgPage::showDeleteTipsDialog(FeedbackBean message, bool isFeedback) {
    const QPointer<MyMsgPage> self(this);
    QCoro::Task<QVariant> asking = DeleteConfirmDialog::show(this);
    const QVariant answer = co_await std::move(asking);
    if (!self || !self->isMounted() || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    QCoro::Task<bool> deleting =
        isFeedback ? _viewModel->deleteSingleFeedback(this, message) : _viewModel->deleteComment(this, message);
    const bool deleted = co_await std::move(deleting);
    if (!self || !self->isMounted())
        co_return;
    if (!deleted) {
        AppUtils::instance().showToast(deleteFailedText);
        co_return;
    }
    PagingController<FeedbackBean> *controller = isFeedback ? _feedbackController : _replyController;
    QList<FeedbackBean> items = controller->items();
    const qsizetype at = items.indexOf(message);
    if (at >= 0) {
        items.removeAt(at);
        controller->setItems(std::move(items));
    }
    startDetached(fetchCounts());
}

QCoro::Task<> MyMsgPage::clearAllMessages() {
    const QPointer<MyMsgPage> self(this);
    QCoro::Task<bool> clearing = _viewModel->deleteAllFeedbackComment(this);
    const bool cleared = co_await std::move(clearing);
    // A failure says nothing here: the network layer reports transport errors itself.
    if (!cleared || !self || !self->isMounted())
        co_return;
    self->_feedbackController->refresh();
    self->_replyController->refresh();
    self->_viewModel->setUnreadCounts(0, 0);
}

void MyMsgPage::_openHistory() {
    if (LoginCheckUtils::instance().isUserLoggedIn())
        startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/feedbackHistory")));
    else
        LoginCheckUtils::instance().checkLoginForFeedback(this);
}

QWidget *MyMsgPage::_firstPageLoadingView(const QString &text) {
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("firstPageLoading"));
    QVBoxLayout *column = msgStateColumn(view);
    auto *spinner = new CircularProgressIndicator(lightPrimary(), 3, view);
    spinner->setFixedSize(32, 32);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(msgStateLabel(text, 14, kMsgStateText, view));
    column->addStretch(1);
    view->setAccessibleName(text);
    return view;
}

QWidget *MyMsgPage::_firstPageErrorView(PagingController<FeedbackBean> *controller) {
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("firstPageError"));
    QVBoxLayout *column = msgStateColumn(view);
    column->addWidget(msgStateIcon(LineIcons::Shape::errorCircle, 48, kMsgStateGrey, view));
    column->addWidget(msgStateLabel(firstPageErrorText, 15, kMsgStateText, view));
    QPushButton *retry = msgStateButton(retryButtonText, view);
    retry->setObjectName(QStringLiteral("retryButton"));
    connect(retry, &QPushButton::clicked, controller, [controller] { controller->refresh(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QWidget *MyMsgPage::_feedbackEmptyView() {
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("feedbackEmpty"));
    QVBoxLayout *column = msgStateColumn(view);
    column->addWidget(msgStateLabel(feedbackEmptyTitle, 16, kMsgStateText, view, QFont::DemiBold));
    column->addWidget(msgStateLabel(feedbackEmptyHint, 13, kMsgStateGrey, view));
    column->addSpacing(8);
    QPushButton *history = msgStateButton(historyButtonText, view);
    history->setObjectName(QStringLiteral("historyButton"));
    history->setIcon(LineIcons::icon(LineIcons::Shape::history, 18, Qt::white));
    connect(history, &QPushButton::clicked, this, &MyMsgPage::_openHistory);
    column->addWidget(history, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QWidget *MyMsgPage::_replyEmptyView() {
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("replyEmpty"));
    QVBoxLayout *column = msgStateColumn(view);
    column->addWidget(msgStateIcon(LineIcons::Shape::inbox, 56, kMsgStateGrey, view));
    column->addWidget(msgStateLabel(replyEmptyTitle, 16, kMsgStateText, view, QFont::DemiBold));
    column->addWidget(msgStateLabel(replyEmptyHint, 13, kMsgStateGrey, view));
    column->addStretch(1);
    return view;
}
