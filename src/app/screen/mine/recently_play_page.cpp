/*
 * Shows the play history as a paged list and lets a row resume or delete its entry. The first show
 * installs the page-request listener, _fetchPage() hands each answer to the controller, and
 * rowData() turns a loaded entry into what a row draws and does. Taps, menu choices and the clean
 * button start detached coroutines, which can outlast the page, so they test a QPointer and
 * _isMounted() before changing the list or showing a result. The rows share _playingEpisodeId:
 * when the player reports another episode, they are bound again to move the mark.
 */
#include "screen/mine/recently_play_page.h"

#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "dialog/clean_tips_dialog.h"
#include "dialog/global_loader.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/page_stack.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "utils/play_history_utils.h"
#include "vm/mine/recently_play_view_model.h"
#include "widget/episode_paged_rows.h"
#include "widget/page_title_bar.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

const QString RecentlyPlayPage::loadingText = QStringLiteral("正在加载播放历史...");
const QString RecentlyPlayPage::failedText = QStringLiteral("加载失败，请重试");
const QString RecentlyPlayPage::emptyText = QStringLiteral("暂无播放历史");
const QString RecentlyPlayPage::deleteLabel = QStringLiteral("删除播放记录");
const QString RecentlyPlayPage::deletingText = QStringLiteral("正在删除播放记录...");
const QString RecentlyPlayPage::deletedText = QStringLiteral("删除成功");
const QString RecentlyPlayPage::deleteFailedText = QStringLiteral("删除失败，请重试");
const QString RecentlyPlayPage::playFailedText = QStringLiteral("播放失败，请重试");
const QString RecentlyPlayPage::audioRoute = QStringLiteral("/play/audio");

namespace {

// A missing episode and an episode without an id both give an empty string, which rowData() treats
// as no id at all.
QString recentlyEpisodeId(const PlayHistoryBean &entry) {
    return entry.episode ? entry.episode->id.value_or(QString()) : QString();
}

// The audio page is pushed without waiting for it to close; a failure to push is only logged.
QCoro::Task<> recentlyPushAudioPage() {
    // resume() starts this detached and nobody awaits it, so a failed push has to end here.
    try {
        QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(RecentlyPlayPage::audioRoute);
        co_await std::move(pushing);
    } catch (...) {
        debugPrint(QStringLiteral("RecentlyPlayPage push error: ") + LogUtils::errorText(std::current_exception()));
    }
}

// The app bar's text action.
QPushButton *recentlyCleanButton(const QString &text) {
    auto *button = new QPushButton(text);
    button->setObjectName(QStringLiteral("cleanHistoryButton"));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(15);
    button->setFont(font);
    button->setMinimumHeight(40);
    // The style removes the button's own frame, so the pressed and focused looks have to be drawn
    // here as well.
    button->setStyleSheet(QStringLiteral("QPushButton { color: #333333; background: transparent; border: none;"
                                         " padding: 0 12px; border-radius: 8px; }"
                                         "QPushButton:pressed { background: rgba(0, 0, 0, 18); }"
                                         "QPushButton:focus { border: 1px solid #55000000; }"));
    return button;
}
} // namespace

// Builds the list and connects it to the controller, but sets no page-request listener yet: that
// waits for the first showEvent().
RecentlyPlayPage::RecentlyPlayPage(QWidget *parent)
    : QWidget(parent), _viewModel(new RecentlyPlayViewModel(this)),
      _controller(new PagingController<PlayHistoryBean>(this)) {
    setObjectName(QStringLiteral("RecentlyPlayPage"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    QPushButton *clean = recentlyCleanButton(texts->cleanPlayRecentlyStr());
    connect(clean, &QPushButton::clicked, this, [this] { startDetached(showDeleteAllHistoryDialog()); });
    _clean = clean;
    auto *bar = new PageTitleBar(texts->recentlyPlay(), clean, this);
    bar->setObjectName(QStringLiteral("recentlyPlayAppBar"));
    _back = bar->backButton();

    _list = new PagedListView(this);
    _list->setObjectName(QStringLiteral("recentlyPlayList"));
    _list->setFrameShape(QFrame::NoFrame);
    PagedRowDelegate<PlayHistoryBean> rows =
        episodeRowDelegate<PlayHistoryBean>([this](const PlayHistoryBean &entry, const PagedRowPlace &place) {
            return rowData(entry, place.index, place.count);
        });
    // Named, so a row can be found by name (the screenshot tool long-presses the first one).
    rows.createRow = [](QWidget *parent) {
        auto *row = new EpisodeItemWidget({}, parent);
        row->setObjectName(QStringLiteral("recentlyPlayRow"));
        return row;
    };
    _list->setController(_controller, std::move(rows));
    PagedStateViews::install(_list,
                             {.loading = loadingText,
                              .failed = failedText,
                              .emptyIcon = LineIcons::Shape::history,
                              .empty = emptyText,
                              .failedLook = PagedStateViews::redFailedLook},
                             [this] { _controller->refresh(); });
    _pull = PullToRefresh::reloading(_list, this, [this] { _controller->refresh(); });

    // A deletion redraws the rows from what is loaded.
    connect(_viewModel, &RecentlyPlayViewModel::changed, this, [this] { _list->refreshRows(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(_list, 1);
    // Comes last because the player's callback binds the rows of _list again.
    _followPlayer();
}

// Cuts the player's connections to this page before the members go. The callback writes
// _playingEpisodeId, which is destroyed earlier than the QObject base that would otherwise
// disconnect it. _player is a QPointer, so a player that died first reads as null and is skipped.
RecentlyPlayPage::~RecentlyPlayPage() {
    if (_player)
        disconnect(_player, nullptr, this, nullptr);
}

// The page can be shown many times, for instance after being hidden, but the listener is installed
// only the first time; later shows keep the loaded entries and the scroll position's list as they
// are.
void RecentlyPlayPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_shown)
        return;
    _shown = true;
    _controller->setPageRequestListener(
        [this](PageRequest<PlayHistoryBean> request) { return _fetchPage(std::move(request)); });
}

bool RecentlyPlayPage::_isMounted() const {
    // A page shown outside the router's stack counts as mounted for as long as it lives.
    const auto *stack = qobject_cast<const PageStack *>(parentWidget());
    // Inside a stack this turns false as soon as the stack stops holding the page, even if the
    // object itself still lives.
    return !stack || stack->holds(this);
}

// An empty list or a failed first page counts once its state view is really visible; in any other
// status at least one row must have been built, so a list still loading its first page gives
// false.
bool RecentlyPlayPage::firstDataDrawn() const {
    if (_controller->status() == PagingStatus::noItemsFound || _controller->status() == PagingStatus::firstPageError)
        return _list->shownStateView() && _list->shownStateView()->isVisible();
    return !_list->builtRows().isEmpty();
}

// The returned object is kept only so that the destructor can disconnect from it.
void RecentlyPlayPage::_followPlayer() {
    _player = AppUtils::instance().followPlayingEpisode(this, [this](const std::optional<QString> &id) {
        _playingEpisodeId = id;
        // The rows are bound again from the loaded entries: nothing is asked of the server.
        if (_list)
            _list->refreshRows();
    });
}

EpisodeItemData RecentlyPlayPage::rowData(const PlayHistoryBean &entry, int index, int count) {
    EpisodeItemData data;
    data.playHistory = entry;
    data.style = EpisodeItemStyle::history;
    data.showMoreMenu = true;
    // An entry without an episode id is never the one playing.
    const QString episodeId = recentlyEpisodeId(entry);
    // An unset _playingEpisodeId equals no string, so no row is marked then; the isEmpty() test
    // keeps an entry without an id from matching an empty one.
    data.isPlaying = !episodeId.isEmpty() && _playingEpisodeId == episodeId;
    // With 10 entries the one at index 9 is last and gets no divider; the count comes from the
    // caller, so it is judged anew each time the row is bound.
    data.isLast = index + 1 == count;
    data.showPodcastIcon = true;
    data.showPodcastName = true;
    data.showDivider = !data.isLast;
    data.showDeleteOption = true;
    data.deleteLabel = deleteLabel;
    // The callbacks are stored in the row's data and may be called late, so they hold a guarded
    // pointer to the page and their own copy of the entry.
    const QPointer<RecentlyPlayPage> self(this);
    data.onTap = [self, entry] {
        if (self)
            startDetached(self->resume(entry));
    };
    data.onMenuAction = [self, entry](EpisodeMenuAction action) {
        if (self && action == EpisodeMenuAction::delete_)
            startDetached(self->deleteOne(entry));
    };
    return data;
}

// With ten to a page, ten entries ask for the next key, while nine or none end the list; a history
// of exactly twenty therefore costs a third, empty request. Nothing is caught here, so a failed
// query leaves through the returned task.
QCoro::Task<> RecentlyPlayPage::_fetchPage(PageRequest<PlayHistoryBean> request) {
    QCoro::Task<QList<PlayHistoryBean>> asking =
        _repository.queryUsePlayEpisodeHistoryList(RecentlyPlayViewModel::historyQuery(request.key));
    QList<PlayHistoryBean> entries = co_await std::move(asking);
    // A closed page, or a list refreshed meanwhile, drops the answer.
    if (!request.isCurrent() || !_isMounted())
        co_return;
    // A full page (counted as the server sent it) means more may follow.
    if (entries.size() > RecentlyPlayViewModel::kPageSize - 1)
        request.appendPage(std::move(entries), request.key + 1);
    else
        request.appendLastPage(std::move(entries));
}

// Takes the entry by value, so the coroutine keeps its copy when the row is gone and can change it
// without touching the loaded list. An entry without an episode does nothing.
QCoro::Task<> RecentlyPlayPage::resume(PlayHistoryBean entry) {
    if (!entry.episode)
        co_return;
    // Both ways of opening below use the episode, so the position saved with the history entry is
    // copied into it first.
    entry.episode->currentDuration = entry.currentDuration;
    if (EpisodeNavigationUtils::opensOwnPage(*entry.episode)) {
        EpisodeNavigationUtils::navigateToEpisode(this, *entry.episode);
        co_return;
    }
    // Started before playback and not awaited, so the sound needn't wait for the audio page to
    // close.
    startDetached(recentlyPushAudioPage());
    const QPointer<RecentlyPlayPage> self(this);
    try {
        QCoro::Task<> playing = PlayHistoryUtils::playHistoryItem(this, entry, _controller->items());
        co_await std::move(playing);
    } catch (...) {
        debugPrint(QStringLiteral("RecentlyPlayPage play error: ") + LogUtils::errorText(std::current_exception()));
        if (self && self->_isMounted())
            AppUtils::instance().showToast(playFailedText);
    }
}

// A false answer and an exception end alike, in the failure toast with the list unchanged.
QCoro::Task<> RecentlyPlayPage::deleteOne(PlayHistoryBean entry) {
    const QPointer<RecentlyPlayPage> self(this);
    const QString id = entry.id.value_or(QString());
    GlobalLoader::instance().show(this, deletingText);
    bool deleted = false;
    try {
        QCoro::Task<bool> deleting = _viewModel->deleteOnePlayHistory(id);
        deleted = co_await std::move(deleting);
    } catch (...) {
        debugPrint(QStringLiteral("RecentlyPlayPage delete error: ") + LogUtils::errorText(std::current_exception()));
        deleted = false;
    }
    // Runs after success and failure alike, and before the check for a closed page, which would
    // otherwise return with the loader still showing.
    GlobalLoader::instance().hide();
    // The answer of a closed page changes nothing and shows nothing.
    if (!self || !self->_isMounted())
        co_return;
    if (!deleted) {
        AppUtils::instance().showToast(deleteFailedText);
        co_return;
    }
    // Only the loaded list changes: the next page is still asked from its key, as before.
    QList<PlayHistoryBean> entries = self->_controller->items();
    // Looks for the id and not for a position, because the list may have grown or been loaded
    // again while the server was asked.
    entries.removeIf([&id](const PlayHistoryBean &loaded) { return loaded.id.value_or(QString()) == id; });
    self->_controller->setItems(std::move(entries));
    AppUtils::instance().showToast(deletedText);
}

QCoro::Task<> RecentlyPlayPage::showDeleteAllHistoryDialog() {
    const QPointer<RecentlyPlayPage> self(this);
    QCoro::Task<QVariant> asking = CleanTipsDialog::show(this);
    const QVariant answer = co_await std::move(asking);
    // Only a true boolean goes on; a dialog closed without a choice gives no such value and
    // deletes nothing.
    if (answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    if (!self || !self->_isMounted())
        co_return;
    QCoro::Task<bool> cleaning = self->_viewModel->cleanAllPlayHistory();
    const bool cleaned = co_await std::move(cleaning);
    // A failed deletion of the whole history is silent.
    if (!cleaned || !self || !self->_isMounted())
        co_return;
    AppUtils::instance().showToast(deletedText);
    self->_controller->refresh();
}
