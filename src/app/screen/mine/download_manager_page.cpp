/*
 * Shows downloads on two tabs, running ones fed by the download service and finished ones by the
 * view model. Clicks on tabs, the edit switch and check boxes go to the view model, which holds
 * the tab index, edit mode and checked ids; its changed() signal leads back through _render(). The
 * service's task lists rebuild the downloading rows at once, while its progress reports are
 * gathered by a timer. Rows on both tabs are reused by position, so their handlers ask the row for
 * its episode when they fire. Deleting and opening are coroutines, which check that the page still
 * exists after waiting and before using it again.
 */
#include "screen/mine/download_manager_page.h"

#include "bean/audio_bean.h"
#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "dialog/delete_confirm_dialog.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/mine/completed_item_widget.h"
#include "screen/mine/downloading_item_widget.h"
#include "screen/play/video_playing_page.h"
#include "service/base_audio_handler.h"
#include "service/download_manager_service.h"
#include "service/playback_engine.h"
#include "service/resumable_download.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "utils/optional_text.h"
#include "vm/mine/dowload_manager_view_model.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"
#include "widget/page_title_bar.h"
#include "widget/round_ink_button.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace {
constexpr int kTabBarHeight = 46;
constexpr int kEditBarHeight = 45;
const QString kVideoLocation = QStringLiteral("/play/video");

// A tab's label; the selected one is in the primary colour with a short round underline of its own width.
class TabButton : public QAbstractButton {
public:
    TabButton(const QString &text, int underlineWidth, QWidget *parent)
        : QAbstractButton(parent), _underlineWidth(underlineWidth) {
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        // Auto-exclusive buttons under one parent act as a group, so checking one tab unchecks the
        // other.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        QFont font = lightTheme().font(TextRole::bodyLarge);
        font.setPixelSize(16);
        setFont(font);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 32, kTabBarHeight}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font = this->font();
        font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(isChecked() ? lightPrimary() : QColor(0x66, 0x66, 0x66));
        // The bottom 8 px are kept for the underline: at a height of 46 the label is centred in
        // the upper 38 and the underline fills 38 to 42.
        painter.drawText(QRect(0, 0, width(), height() - 8), Qt::AlignCenter, text());
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(lightPrimary());
            painter.drawRoundedRect(QRectF((width() - _underlineWidth) / 2.0, height() - 8, _underlineWidth, 4), 2, 2);
        }
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
    }

private:
    int _underlineWidth;
};

QPushButton *flatTextButton(const QString &text, const QString &name, const QColor &color, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = lightTheme().font(TextRole::bodyLarge);
    font.setPixelSize(15);
    button->setFont(font);
    // The style sheet drops the focus outline, so the tinted background in the focus rule is what
    // shows the keyboard user where they are.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 0 12px; background: "
                                         "transparent; }"
                                         "QPushButton:hover { background: rgba(0, 0, 0, 12); }"
                                         "QPushButton:pressed { background: rgba(0, 0, 0, 24); }"
                                         "QPushButton:focus { outline: none; background: rgba(65, 105, 225, 30); }")
                              .arg(color.name()));
    return button;
}

// A list body: rows stacked at the top of a vertically scrolling column as wide as the page.
QScrollArea *listArea(QVBoxLayout **column, const QString &name, QWidget *parent) {
    // The column ends in a stretch that keeps a short list at the top. Rows must therefore be
    // inserted by index; appended ones would land below the stretch. The layout is handed back
    // through the column pointer, which must not be null.
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(0);
    (*column)->addStretch();
    scroll->setWidget(content);
    return scroll;
}

// The row is not written while its transfer runs, so after a restart it can say 0 with half the episode on
// disk: the part file's length is what a resume continues from, and what the row shows.
LocalAudioBean withBytesOnDisk(LocalAudioBean task) {
    // The task is a copy, so the caller's list keeps the recorded size. A finished task, one
    // without a path or one whose part file does not exist is returned unchanged.
    if (task.isDownloaded == 0 && task.filePath && !task.filePath->isEmpty()) {
        const QFileInfo part(partFileOf(*task.filePath));
        if (part.isFile())
            task.downloadedSize = part.size();
    }
    return task;
}

QCoro::Task<> openAudioPlayer() {
    // The push is awaited until it yields its result, which is dropped. Callers that should not
    // wait for that start this detached.
    QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(QStringLiteral("/play/audio"));
    co_await std::move(pushing);
}
} // namespace

DownloadManagerPage::DownloadManagerPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DownloadManagerPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    _viewModel = new DownloadManagerViewModel(this);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    // App bar: back, the centred title, the edit switch.
    auto *bar = new PageTitleBar(texts->downloadManagerStr(), nullptr, this);
    bar->setOnBack([] { NavigatorProxy::instance().pop(); });
    _backButton = bar->backButton();
    auto *edit = flatTextButton(texts->editStr(), QStringLiteral("editButton"), AppUtils::textColor(this), bar);
    edit->setFixedHeight(40);
    // The click changes only the view model; the button's text is set in _renderTabs() from
    // isEditing, so the two cannot drift apart.
    connect(edit, &QPushButton::clicked, this, [this] { _viewModel->changeIsEditValue(); });
    _editButton = edit;
    bar->addAction(edit);

    // Tab bar: one half of the width per tab.
    auto *tabBar = new QWidget(this);
    tabBar->setObjectName(QStringLiteral("tabBar"));
    tabBar->setFixedHeight(kTabBarHeight);
    auto *tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    // One underline width per tab, by index. The loop's limit of 2 keeps it inside this array even
    // if the view model has more titles.
    const int underlines[] = {50, 40};
    for (int i = 0; i < _viewModel->tabTitles.size() && i < 2; ++i) {
        auto *tab = new TabButton(_viewModel->tabTitles[i], underlines[i], tabBar);
        tab->setObjectName(i == 0 ? QStringLiteral("downloadingTab") : QStringLiteral("completedTab"));
        tab->setChecked(i == 0);
        connect(tab, &QAbstractButton::clicked, this, [this, i] { _selectTab(i); });
        tabRow->addWidget(tab, 1);
        _tabButtons << tab;
    }

    // Downloading tab: a spinner until the first task list, then the rows.
    _downloadingBody = new QStackedWidget(this);
    auto *spinnerBox = new QWidget(_downloadingBody);
    auto *spinnerColumn = new QVBoxLayout(spinnerBox);
    auto *spinner = new CircularProgressIndicator(lightPrimary(), 4, spinnerBox);
    spinner->setFixedSize(36, 36);
    spinnerColumn->addStretch();
    spinnerColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    spinnerColumn->addStretch();
    _spinner = spinnerBox;
    _downloadingScroll = listArea(&_downloadingColumn, QStringLiteral("downloadingList"), _downloadingBody);
    _downloadingBody->addWidget(_spinner);
    _downloadingBody->addWidget(_downloadingScroll);

    // Completed tab: the rows, and in edit mode the bar of three equal buttons under them.
    auto *completedBody = new QWidget(this);
    auto *completedColumn = new QVBoxLayout(completedBody);
    completedColumn->setContentsMargins(0, 0, 0, 0);
    completedColumn->setSpacing(0);
    _completedScroll = listArea(&_completedColumn, QStringLiteral("completedList"), completedBody);
    // Pulling the finished list down, or F5 anywhere on the page while it shows, reloads it.
    _completedRefresh = new PullToRefresh(_completedScroll);
    _completedRefresh->setShortcutScope(this);
    _completedRefresh->setOnRefresh([this] { _refreshCompleted(); });
    completedColumn->addWidget(_completedScroll, 1);
    _editBar = new QWidget(completedBody);
    _editBar->setObjectName(QStringLiteral("editBar"));
    auto *editColumn = new QVBoxLayout(_editBar);
    editColumn->setContentsMargins(0, 0, 0, 0);
    editColumn->setSpacing(0);
    auto *divider = new QFrame(_editBar);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #EEEEEE; border: none;"));
    editColumn->addWidget(divider);
    auto *buttons = new QWidget(_editBar);
    buttons->setFixedHeight(kEditBarHeight);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(0);
    const QColor text = AppUtils::textColor(this);
    auto *selectAll = flatTextButton(texts->selectorAllStr(), QStringLiteral("selectAllButton"), text, buttons);
    auto *fileLocation =
        flatTextButton(QStringLiteral("文件位置"), QStringLiteral("fileLocationButton"), text, buttons);
    auto *remove = flatTextButton(texts->deleteStr(), QStringLiteral("deleteButton"), lightPrimary(), buttons);
    for (QPushButton *button : {selectAll, fileLocation, remove}) {
        button->setFixedHeight(kEditBarHeight);
        // An ignored width hint together with equal stretch splits the bar evenly whatever the
        // labels say: 360 px gives 120 each.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttonRow->addWidget(button, 1);
    }
    connect(selectAll, &QPushButton::clicked, this, [this] { _viewModel->checkedAll(); });
    connect(fileLocation, &QPushButton::clicked, this, [this] { _viewModel->exportChecked(); });
    connect(remove, &QPushButton::clicked, this, [this] { startDetached(_viewModel->deleteAllDownloading()); });
    _selectAllButton = selectAll;
    _fileLocationButton = fileLocation;
    _deleteButton = remove;
    editColumn->addWidget(buttons);
    completedColumn->addWidget(_editBar);
    _editBar->hide();

    _tabs = new QStackedWidget(this);
    _tabs->addWidget(_downloadingBody);
    _tabs->addWidget(completedBody);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(tabBar);
    column->addWidget(_tabs, 1);

    auto *nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    nextTab->setContext(Qt::WidgetWithChildrenShortcut);
    connect(nextTab, &QShortcut::activated, this, [this] { _selectTab((currentTab() + 1) % 2); });
    // Qt reports Tab with Shift held as Backtab, so the sequence has to name that key. With two
    // tabs, back and forward are the same step: 0 goes to 1 and 1 to 0.
    auto *previousTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    previousTab->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previousTab, &QShortcut::activated, this, [this] { _selectTab((currentTab() + 1) % 2); });

    // Single-shot, because _onProgress() starts it again when there is something new to draw.
    _frame.setSingleShot(true);
    connect(&_frame, &QTimer::timeout, this, &DownloadManagerPage::_flushFrame);

    DownloadManagerService &manager = DownloadManagerService::instance();
    // The signals tell only of later changes, so a page opened in the middle of a download first
    // takes over the service's present state. Progress is read before the tasks because
    // _renderDownloading() uses it to find the row that is live.
    _progress = manager.progressStream();
    if (manager.tasksStream())
        _onTasks(*manager.tasksStream());
    connect(&manager, &DownloadManagerService::tasksChanged, this, &DownloadManagerPage::_onTasks);
    connect(&manager, &DownloadManagerService::progressChanged, this, &DownloadManagerPage::_onProgress);
    connect(_viewModel, &DownloadManagerViewModel::changed, this, &DownloadManagerPage::_render);
    _followPlayer();

    // The first render shows what the view model holds already. Both queries start after changed()
    // is connected, so even an answer that comes at once reaches _render().
    _render();
    startDetached(_viewModel->queryLocalDownloadAudioBean());
    startDetached(_viewModel->queryLocalLoadingAudioBean());
}

DownloadManagerPage::~DownloadManagerPage() = default;

int DownloadManagerPage::currentTab() const {
    return _tabs->currentIndex();
}

bool DownloadManagerPage::isWaitingForTasks() const {
    // No list yet and an empty list differ: the first shows the spinner, the second an empty tab.
    return !_tasks.has_value();
}

QList<DownloadingItemWidget *> DownloadManagerPage::downloadingRows() const {
    return _downloadingRows;
}

QList<CompletedItemWidget *> DownloadManagerPage::completedRows() const {
    return _completedRows;
}

QWidget *DownloadManagerPage::editBar() const {
    // isVisibleTo() asks whether the bar would show if the page did, so it works before the page
    // is on screen. The stack hides the tab that is not current, so the result is also null while
    // the downloading tab is selected, even in edit mode.
    return _editBar->isVisibleTo(const_cast<DownloadManagerPage *>(this)) ? _editBar : nullptr;
}

void DownloadManagerPage::_selectTab(int index) {
    if (index < 0 || index >= _tabs->count())
        return;
    // The stack moves before the view model is told, so a render set off by changeTabIndex() finds
    // the right tab already in place.
    _tabs->setCurrentIndex(index);
    _viewModel->changeTabIndex(index);
}

void DownloadManagerPage::_render() {
    _renderTabs();
    _renderCompleted();
}

void DownloadManagerPage::_renderTabs() {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    const QString editText = _viewModel->isEditing ? texts->cancel() : texts->editStr();
    _editButton->setText(editText);
    _editButton->setAccessibleName(editText);
    // Qt refuses to uncheck the checked button of an exclusive group. Going from tab 0 to 1, the
    // call for tab 0 does nothing and checking tab 1 then clears it, so the loop must reach the
    // selected tab for the change to happen.
    for (int i = 0; i < _tabButtons.size(); ++i)
        _tabButtons[i]->setChecked(i == _viewModel->tabIndex);
    if (_tabs->currentIndex() != _viewModel->tabIndex)
        _tabs->setCurrentIndex(_viewModel->tabIndex);
}

// ---- Downloading tab

void DownloadManagerPage::_onTasks(const QList<LocalAudioBean> &tasks) {
    _tasks = tasks;
    _renderDownloading();
}

void DownloadManagerPage::_renderDownloading() {
    if (!_tasks) {
        _downloadingBody->setCurrentWidget(_spinner);
        return;
    }
    _downloadingBody->setCurrentWidget(_downloadingScroll);
    const QList<LocalAudioBean> &tasks = *_tasks;
    // Surplus rows go from the end and the rest are filled anew below. Going from five tasks to
    // three deletes two widgets, whichever episodes left the list.
    while (_downloadingRows.size() > tasks.size())
        delete _downloadingRows.takeLast();
    const QString currentId = _progress ? orEmpty(_progress->episodeId) : QString();
    for (int i = 0; i < tasks.size(); ++i) {
        DownloadingItemWidget *row = nullptr;
        if (i < _downloadingRows.size()) {
            row = _downloadingRows[i];
        } else {
            row = new DownloadingItemWidget(_downloadingScroll->widget());
            // The handlers capture the widget and not an episode id: the widget may stand for
            // another episode by the time it is clicked.
            connect(row, &DownloadingItemWidget::statusTapped, this, [this, row] {
                DownloadManagerService &manager = DownloadManagerService::instance();
                if (row->shownStatus() == DownloadStatus::downloading)
                    manager.pauseCurrentTask();
                else
                    startDetached(manager.resumeTask(row->episodeId()));
            });
            connect(row, &DownloadingItemWidget::longPressed, this,
                    [this, row] { startDetached(showDownloadingDelete(row->episodeId())); });
            _downloadingColumn->insertWidget(i, row);
            _downloadingRows << row;
        }
        row->setRow(withBytesOnDisk(tasks[i]));
        const bool current = _progress && orEmpty(tasks[i].episodeId) == currentId;
        // A reused row may still carry the live figures of its former episode, so every row that
        // is not current is cleared explicitly.
        row->setLive(current ? _progress : std::nullopt);
        row->refresh();
    }
}

void DownloadManagerPage::_onProgress(const LocalAudioBean &row) {
    _progress = row;
    // A running timer is left alone, since restarting it on each report would put the repaint off
    // for as long as reports keep coming. Three reports within one interval give one flush, which
    // shows the last.
    if (!_frame.isActive())
        _frame.start(kFrameMs);
}

void DownloadManagerPage::_flushFrame() {
    const QString currentId = _progress ? orEmpty(_progress->episodeId) : QString();
    for (DownloadingItemWidget *row : std::as_const(_downloadingRows)) {
        const bool current = _progress && row->episodeId() == currentId;
        // Only two kinds of row need work: the one the progress belongs to and one still marked
        // current from before. When progress moves from episode A to B, A loses its live data, B
        // gets it and the others are skipped.
        if (!current && !row->isCurrent())
            continue;
        row->setLive(current ? _progress : std::nullopt);
        row->refresh();
    }
}

// The id is taken by value, because the coroutine goes on after the caller's expression is gone.
QCoro::Task<> DownloadManagerPage::showDownloadingDelete(QString episodeId) {
    if (episodeId.isEmpty())
        co_return;
    QPointer<DownloadManagerPage> self(this);
    QCoro::Task<QVariant> asking = DeleteConfirmDialog::show(this);
    const QVariant answer = co_await std::move(asking);
    // Only a boolean true goes on; a dialog closed without an answer gives some other value and
    // deletes nothing.
    if (!(answer.typeId() == QMetaType::Bool && answer.toBool()))
        co_return;
    QCoro::Task<> deleting = DownloadManagerService::instance().deleteTask(episodeId);
    co_await std::move(deleting);
    // The page may have been destroyed during the dialog or the deletion. The deletion needs only
    // the service and the id, so it is carried through regardless; the reload uses the view model
    // and needs the page.
    if (!self)
        co_return;
    QCoro::Task<> reloading = _viewModel->queryLocalDownloadAudioBean();
    co_await std::move(reloading);
}

// ---- Completed tab

void DownloadManagerPage::_renderCompleted() {
    const QList<LocalAudioBean> &rows = _viewModel->completedRows;
    while (_completedRows.size() > rows.size())
        delete _completedRows.takeLast();
    const QString playing = _playingEpisodeId();
    for (int i = 0; i < rows.size(); ++i) {
        CompletedItemWidget *row = nullptr;
        if (i < _completedRows.size()) {
            row = _completedRows[i];
        } else {
            row = new CompletedItemWidget(_completedScroll->widget());
            connect(row, &CompletedItemWidget::tapped, this,
                    [this, row] { startDetached(openCompletedRow(row->row())); });
            connect(row, &CompletedItemWidget::checkTapped, this,
                    [this, row] { _viewModel->addCheckedToList(row->episodeId()); });
            _completedColumn->insertWidget(i, row);
            _completedRows << row;
        }
        // setRow() has to come first: the checked and playing states below are looked up with
        // row->episodeId(), which would otherwise still be that of the row's former episode.
        row->setRow(rows[i]);
        row->setEditing(_viewModel->isEditing);
        row->setChecked(_viewModel->checkedIds.contains(row->episodeId()));
        // The test for an empty id matters: with nothing playing, a row without an id would
        // otherwise compare equal and be highlighted.
        row->setPlaying(!playing.isEmpty() && row->episodeId() == playing);
    }
    _editBar->setVisible(_viewModel->isEditing);
}

void DownloadManagerPage::_refreshCompleted() {
    // The gesture ends at once; the rows follow when the answer comes.
    startDetached(_viewModel->queryLocalDownloadAudioBean());
    _completedRefresh->finishRefresh();
}

void DownloadManagerPage::_followPlayer() {
    // A player of another type, or none, leaves _player unset. The page then works as usual but
    // marks no row as playing.
    auto *engine = dynamic_cast<BaseAudioHandler *>(AppUtils::instance().playerService);
    if (!engine)
        return;
    _player = engine;
    connect(engine, &BaseAudioHandler::mediaItemChanged, this, [this] { _renderCompleted(); });
}

QString DownloadManagerPage::_playingEpisodeId() const {
    // qobject_cast passes null through, so this one test covers a missing player as well as one
    // with nothing loaded. A media item without the extra gives an empty string, which also marks
    // no row.
    const auto *engine = qobject_cast<const BaseAudioHandler *>(_player.data());
    if (!engine || !engine->mediaItem())
        return {};
    return engine->mediaItem()->extras.value(QStringLiteral("playingEpisodeId")).toString();
}

// ---- Opening a finished download

QCoro::Task<> DownloadManagerPage::openCompletedRow(LocalAudioBean row) {
    QPointer<DownloadManagerPage> self(this);
    // The bean is shared with the view model's coroutine, so it stays alive across the wait, and
    // whatever that coroutine changes in it is seen through target below.
    auto shared = std::make_shared<LocalAudioBean>(std::move(row));
    std::optional<QString> localPath;
    try {
        QCoro::Task<std::optional<QString>> resolving = _viewModel->resolveForPlayback(shared);
        // Two failures are kept apart: an exception leads to the message about storage permission,
        // an empty result to the one about a moved or deleted file. The first touches nothing of
        // the page, so it is shown even when the page is gone.
        localPath = co_await std::move(resolving);
    } catch (...) {
        LogUtils::log(QStringLiteral("Opening a downloaded file failed: ") +
                      LogUtils::errorText(std::current_exception()));
        AppUtils::instance().showToast(QStringLiteral("无法读取下载文件，请检查存储权限后重试"));
        co_return;
    }
    if (!self)
        co_return;
    if (!localPath) {
        AppUtils::instance().showToast(QStringLiteral("下载文件已被移动或删除，请删除下载记录后重新下载"));
        co_return;
    }
    LocalAudioBean &target = *shared;
    const QString filePath = orEmpty(target.filePath);
    const qsizetype dot = filePath.lastIndexOf(QLatin1Char('.'));
    // A video URL that is not blank settles it. Otherwise the file's ending, its folder or the
    // episode's name decides: for "/files/a.mp4" the last dot is at 8 and the rest, ".mp4", makes
    // it a video. A path without a dot gives -1 and skips the ending test.
    bool video = false;
    if (!orEmpty(target.videoUrl).trimmed().isEmpty()) {
        video = true;
    } else if ((dot >= 0 && filePath.mid(dot) == QLatin1String(".mp4")) ||
               filePath.contains(QLatin1String("/video/")) || orEmpty(target.name).contains(QStringLiteral("宝箭"))) {
        video = true;
        // Only an episode recognised without a video URL gets one made from the local file; an
        // existing URL is kept. The local path is passed to the video page separately in both
        // cases.
        target.videoUrl = QStringLiteral("file://") + *localPath;
    }
    if (!video) {
        const MediaItem item = AppUtils::localAudioBeanToMediaItem(target);
        // The item is handed to the player before its page is pushed. Without a player the page
        // still opens. The push runs detached, so this coroutine ends here and does not wait for
        // its result.
        if (PlaybackEngine *engine = AppUtils::instance().playerService)
            engine->playMediaItem(item);
        startDetached(openAudioPlayer());
        co_return;
    }
    // The page can still exist after it has left the stack, which the pointer check above does not
    // notice. In that case no video page is pushed.
    if (!_isMounted())
        co_return;
    pushVideoPlayingPage(this, AppUtils::localAudioBeanToAudioBean(target), *localPath);
}

void DownloadManagerPage::pushVideoPlayingPage(QWidget *context, const AudioBean &episode, const QString &localPath) {
    // The router is looked up from the given widget. Without a router or a navigator the call does
    // nothing.
    Router *router = Router::of(context);
    PageStack *stack = router ? router->navigator() : nullptr;
    if (!stack)
        return;
    // The same arguments go to the page's constructor and into the route state, so both describe
    // the same episode and file.
    const QVariantMap arguments{{QStringLiteral("data"), QVariant::fromValue(episode)},
                                {QStringLiteral("localPath"), localPath}};
    RouteState state;
    state.location = kVideoLocation;
    state.path = kVideoLocation;
    state.extra = arguments;
    stack->pushPage(new VideoPlayingPage(arguments), state);
}

bool DownloadManagerPage::_isMounted() const {
    // The page counts as mounted only if its direct parent is a page stack that still holds it; a
    // page shown on its own does not.
    const auto *stack = qobject_cast<const PageStack *>(parentWidget());
    return stack && stack->holds(this);
}
