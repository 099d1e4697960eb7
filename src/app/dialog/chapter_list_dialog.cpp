/*
 * Shows a bottom sheet with two tabs over one scroll area: the audio engine's current queue and
 * the play history held by the view model. The view model's changed signal discards the rows and
 * builds them anew, while a new media item in the engine only re-marks the existing rows. A tap on
 * a queue row goes straight to the engine; a tap on a history row either navigates to another page
 * or starts a replay under a blocking overlay with a time limit. Row handlers hold the engine or
 * the sheet through guarded pointers, because either may be gone when they run.
 */
#include "dialog/chapter_list_dialog.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "service/audio_player_service.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "vm/dialog/chapter_list_view_model.h"
#include "widget/circular_progress_indicator.h"
#include "widget/episode_item_widget.h"
#include "widget/line_icons.h"
#include "widget/snack_bar.h"
#include "widget/text_label.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <exception>

using namespace std::chrono_literals;

namespace {
constexpr int kChapterListSideMargin = 15;
// Interval between scroll steps. The position is computed from the clock, so a late tick skips
// ahead instead of stretching the animation.
constexpr int kFrameMs = 16;

const ThemeData &dialogTheme(const QWidget *widget) {
    return MyTheme::getInstance().themeOf(widget);
}

// A tab title: bold, larger and in the primary colour with a short bar under it while open.
class TabTitle : public QAbstractButton {
public:
    TabTitle(const QString &title, QWidget *parent) : QAbstractButton(parent) {
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(ChapterListDialog::kHeaderHeight);
    }
    // Being open changes the font's size and weight and with them sizeHint(), so the layout has to
    // be told as well as the painter.
    void setOpen(bool open) {
        _open = open;
        updateGeometry();
        update();
    }
    bool isOpen() const { return _open; }
    QSize sizeHint() const override {
        return {QFontMetrics(titleFont()).horizontalAdvance(text()) + 2, ChapterListDialog::kHeaderHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeData &theme = dialogTheme(this);
        const QColor primary = theme.color(ColorRole::primary);
        painter.setFont(titleFont());
        painter.setPen(_open ? primary : (theme.dark ? Qt::white : Qt::black));
        const QFontMetrics metrics(titleFont());
        const int textHeight = metrics.height();
        // The open title's bar sits a little below its text, not on its descenders.
        constexpr int kBarGap = 3;
        // Text, gap and bar are centred as one block. In a 48 px high title with 21 px text, the
        // open state gives (48 - 21 - 7) / 2 = 10, and the bar starts at 10 + 21 + 3 = 34.
        const int top = (height() - textHeight - (_open ? 4 + kBarGap : 0)) / 2;
        painter.drawText(QRect(0, top, width(), textHeight), Qt::AlignHCenter | Qt::AlignVCenter, text());
        if (_open) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(primary);
            painter.drawRoundedRect(QRectF((width() - 20) / 2.0, top + textHeight + kBarGap, 20, 4), 2, 2);
        }
        if (hasFocus()) {
            painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
            painter.setBrush(Qt::NoBrush);
            // A 1 px pen centred on half-pixel coordinates fills whole pixels, which keeps the
            // ring sharp and inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 4.5, -0.5, -4.5), 4, 4);
        }
    }

private:
    QFont titleFont() const {
        QFont font = this->font();
        font.setPixelSize(_open ? 18 : 15);
        font.setWeight(_open ? QFont::Bold : QFont::Normal);
        return font;
    }
    bool _open = false;
};

class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget *parent) : QAbstractButton(parent) {
        // The click area is 48 px, the disc 36 px after an inset of 6 on each side, and the 16 px
        // icon starts at (48 - 16) / 2 = 16. The paint code has these numbers written in, so a new
        // size means changing them too.
        setFixedSize(48, 48);
        setText(QStringLiteral("关闭"));
        setAccessibleName(QStringLiteral("关闭"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, isDown() ? 24 : 12));
            painter.drawEllipse(rect().adjusted(6, 6, -6, -6));
        }
        painter.drawPixmap(QRect(16, 16, 16, 16),
                           LineIcons::pixmap(LineIcons::Shape::close, 16, dialogTheme(this).color(ColorRole::onSurface),
                                             devicePixelRatioF()));
    }
};

// The blocking overlay while a history entry starts: a white spinner over the dimmed window.
class ReplayOverlay : public QWidget {
public:
    ReplayOverlay() {
        setObjectName(QStringLiteral("historyReplayOverlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        auto *spinner = new CircularProgressIndicator(Qt::white, 4, this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    }
    QSize sizeHint() const override { return {64, 64}; }

protected:
    // The overlay stays until the sheet closes it: Escape does not dismiss it.
    void keyPressEvent(QKeyEvent *event) override { event->accept(); }
};

// Types that onHistoryTap() hands to page navigation. The rest are replayed through the view model
// while the overlay is up.
bool opensElsewhere(EpisodeTypeEnum type) {
    return type == EpisodeTypeEnum::video || type == EpisodeTypeEnum::article || type == EpisodeTypeEnum::image ||
           type == EpisodeTypeEnum::other;
}
} // namespace

ChapterListDialog::ChapterListDialog(ChapterListViewModel *viewModel, QWidget *parent)
    : QWidget(parent), _viewModel(viewModel ? viewModel : new ChapterListViewModel) {
    setObjectName(QStringLiteral("ChapterListDialog"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The sheet owns the view model from here on, whether it was passed in or created above, and
    // deletes it with its other children.
    _viewModel->setParent(this);
    // The cast gives null when the player service is absent or of another type. The queue tab is
    // then empty and no row is marked as playing.
    _engine = dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("chapterListHeader"));
    header->setFixedHeight(kHeaderHeight);
    _queueTab = new TabTitle(QStringLiteral("本章列表"), header);
    _queueTab->setObjectName(QStringLiteral("queueTab"));
    _historyTab = new TabTitle(QStringLiteral("最近播放"), header);
    _historyTab->setObjectName(QStringLiteral("historyTab"));
    _close = new CloseButton(header);
    _close->setObjectName(QStringLiteral("closeButton"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kChapterListSideMargin, 0, kChapterListSideMargin, 0);
    headerRow->setSpacing(0);
    headerRow->addWidget(_queueTab);
    headerRow->addSpacing(30);
    headerRow->addWidget(_historyTab);
    headerRow->addStretch();
    headerRow->addWidget(_close);

    _list = new QScrollArea(this);
    _list->setObjectName(QStringLiteral("chapterList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content = new QWidget;
    _rowsLayout = new QVBoxLayout(_content);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(0);
    // This stretch stays the last item of the layout. rebuild() inserts rows before it, so a short
    // list keeps to the top instead of spreading over the height.
    _rowsLayout->addStretch();
    _list->setWidget(_content);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, kTopSpace, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(_list, 1);

    connect(_queueTab, &QAbstractButton::clicked, this, [this] {
        // The tab has to change first, since scrollerToTarget() picks its list by tabIndex.
        _viewModel->changeTabIndexValue(0);
        scrollerToTarget();
    });
    connect(_historyTab, &QAbstractButton::clicked, this, [this] {
        _viewModel->changeTabIndexValue(1);
        // The reload runs detached, so the scroll below does not wait for it and may still work on
        // the list from before.
        startDetached(_viewModel->refreshPlayHistoryList());
        scrollerToTarget();
    });
    connect(_close, &QAbstractButton::clicked, this, [] { NavigatorProxy::instance().pop(); });
    connect(_viewModel, &ChapterListViewModel::changed, this, &ChapterListDialog::rebuild);
    if (_engine)
        connect(_engine, &BaseAudioHandler::mediaItemChanged, this, &ChapterListDialog::markPlaying);
    // One step of the scroll that animateScrollTo() sets up. Progress is the elapsed time over
    // kScrollDuration, capped at 1, so the last step lands exactly on the target and then stops
    // the timer.
    connect(&_scrollFrames, &QTimer::timeout, this, [this] {
        const double t = std::min(1.0, double(AppClock::instance().monotonicMs() - _scrollStartMs) /
                                           double(kScrollDuration.count()));
        // The ease-out curve: quick at first, settling at the end.
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        const int target = _scrollTarget.value_or(0);
        // From 100 to a target of 500, a curve value of 0.75 gives 100 + 300 = 400. The scroll bar
        // clamps the value to its range, so a target past the last row simply ends at the bottom.
        _list->verticalScrollBar()->setValue(_scrollFrom +
                                             int(std::lround((target - _scrollFrom) * curve.valueForProgress(t))));
        if (t >= 1)
            _scrollFrames.stop();
    });

    // The connections above only cover later changes, so the first fill is made here. The scroll
    // comes second but is deferred anyway, because the new rows have no geometry yet.
    rebuild();
    scrollerToTarget();
}

ChapterListDialog::~ChapterListDialog() = default;

// Takes over viewModel in every case: the new sheet adopts it, or it is deleted here when there is
// nowhere to show the sheet. A caller must not delete it afterwards.
QCoro::Task<QVariant> ChapterListDialog::open(QWidget *context, ChapterListViewModel *viewModel) {
    Router *router = context ? Router::of(context) : nullptr;
    if (!router)
        router = AppRouter::router();
    if (!router || !router->navigator()) {
        delete viewModel;
        co_return QVariant();
    }
    QCoro::Task<QVariant> shown = router->showBottomSheet(new ChapterListDialog(viewModel));
    const QVariant result = co_await std::move(shown);
    co_return result;
}

QSize ChapterListDialog::sizeHint() const {
    // Not full-height: at most nine sixteenths of the window.
    const int room = parentWidget() ? parentWidget()->height() : 800;
    // A parent 1600 px high gives 900. In a low window the sum of top space, header and one
    // placeholder wins, so the placeholder still fits. Multiplying first matters, as 9 / 16 alone
    // is 0 in integers.
    return {360, std::max(room * 9 / 16, kTopSpace + kHeaderHeight + kPlaceholderHeight)};
}

QSize ChapterListDialog::minimumSizeHint() const {
    return {200, kTopSpace + kHeaderHeight + 120};
}

QList<EpisodeItemWidget *> ChapterListDialog::rows() const {
    QList<EpisodeItemWidget *> shown;
    for (const QPointer<EpisodeItemWidget> &row : _rows)
        if (row)
            shown << row;
    return shown;
}

int ChapterListDialog::scrollOffset() const {
    return _list->verticalScrollBar()->value();
}

// Identifies the current item by a text in its extras. Without an engine, a current item or an
// entry of type QString the result is empty, and callers then mark no row.
std::optional<QString> ChapterListDialog::playingEpisodeId() const {
    if (!_engine || !_engine->mediaItem())
        return std::nullopt;
    const QVariant id = _engine->mediaItem()->extras.value(QStringLiteral("playingEpisodeId"));
    if (id.typeId() != QMetaType::QString)
        return std::nullopt;
    return id.toString();
}

void ChapterListDialog::refreshTabs() {
    // The casts hold because the constructor stores TabTitle objects, a type local to this file,
    // in both members.
    static_cast<TabTitle *>(_queueTab)->setOpen(_viewModel->tabIndex == 0);
    static_cast<TabTitle *>(_historyTab)->setOpen(_viewModel->tabIndex == 1);
}

// Stacks top, text and the optional action between two stretches, which centre them vertically.
// The box adopts top and action, so deleting the placeholder deletes them too; the box itself gets
// its parent when rebuild() adds it to the layout.
QWidget *ChapterListDialog::placeholderWith(QWidget *top, const QString &text, QWidget *action) {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("chapterListPlaceholder"));
    box->setFixedHeight(kPlaceholderHeight);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    top->setParent(box);
    column->addWidget(top, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *label = makePlainLabel(text, box);
    label->setObjectName(QStringLiteral("placeholderText"));
    label->setAlignment(Qt::AlignCenter);
    QPalette grey = label->palette();
    grey.setColor(QPalette::WindowText, QColor(0x9E, 0x9E, 0x9E));
    label->setPalette(grey);
    column->addWidget(label);
    if (action) {
        action->setParent(box);
        column->addSpacing(8);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    return box;
}

// Ends in one of three states: queue rows, a single placeholder, or history rows. Everything from
// the previous pass is deleted first, so _rows afterwards lists just the rows built here and is
// empty under a placeholder.
void ChapterListDialog::rebuild() {
    refreshTabs();
    for (const QPointer<EpisodeItemWidget> &row : std::as_const(_rows))
        delete row.data();
    _rows.clear();
    // Deleting the widget also clears the guarded pointer. The later test of _placeholder relies
    // on this to tell whether the current pass made one.
    delete _placeholder.data();
    const std::optional<QString> playing = playingEpisodeId();
    // Inserts ahead of the closing stretch: with three rows and the stretch the count is 4, so the
    // new widget goes to index 3.
    auto add = [this](QWidget *widget) { _rowsLayout->insertWidget(_rowsLayout->count() - 1, widget); };

    if (_viewModel->tabIndex == 0) {
        const QList<MediaItem> queue = _engine ? _engine->queue() : QList<MediaItem>();
        for (int i = 0; i < queue.size(); ++i) {
            const MediaItem &item = queue[i];
            EpisodeItemData data;
            data.mediaItem = item;
            data.style = EpisodeItemStyle::chapter;
            data.isLast = i == queue.size() - 1;
            data.showMoreMenu = true;
            data.showPodcastIcon = true;
            data.showPodcastName = true;
            data.showDivider = false;
            data.showTimelineDate = false;
            data.showDeleteOption = false;
            // playing is tested first because dereferencing an empty optional is undefined.
            data.isPlaying = playing && item.extras.value(QStringLiteral("playingEpisodeId")).toString() == *playing;
            QPointer<AudioPlayerService> engine = _engine;
            // The row's own record, shared: a tap needs no copy of its own.
            data.onTap = [engine, record = data.mediaItem] {
                if (engine)
                    startDetached(engine->playMediaItemWithCurrentDuration(*record));
            };
            auto *row = new EpisodeItemWidget(data, _content);
            add(row);
            _rows << row;
        }
        return;
    }

    // The order decides what is shown: loading wins over an error, and an error over an empty
    // list. An empty list thus shows the spinner while loading, and a filled one is hidden as long
    // as isLoading or isError is set.
    if (_viewModel->isLoading) {
        auto *spinner = new CircularProgressIndicator(dialogTheme(this).color(ColorRole::primary));
        _placeholder = placeholderWith(spinner, QStringLiteral("正在加载播放历史..."));
    } else if (_viewModel->isError) {
        auto *icon = makePlainLabel();
        icon->setPixmap(
            LineIcons::pixmap(LineIcons::Shape::errorCircle, 48, QColor(0x9E, 0x9E, 0x9E), devicePixelRatioF()));
        auto *retry = new QPushButton(QStringLiteral("重试"));
        retry->setObjectName(QStringLiteral("retryButton"));
        retry->setFlat(true);
        retry->setCursor(Qt::PointingHandCursor);
        connect(retry, &QPushButton::clicked, this, [this] { startDetached(_viewModel->refreshPlayHistoryList()); });
        _placeholder = placeholderWith(icon, _viewModel->errorMessage, retry);
    } else if (_viewModel->playHistoryList.isEmpty()) {
        auto *icon = makePlainLabel();
        icon->setPixmap(
            LineIcons::pixmap(LineIcons::Shape::history, 48, QColor(0x9E, 0x9E, 0x9E), devicePixelRatioF()));
        _placeholder = placeholderWith(icon, QStringLiteral("暂无播放历史"));
    }
    if (_placeholder) {
        add(_placeholder);
        return;
    }
    const QList<PlayHistoryBean> &entries = _viewModel->playHistoryList;
    for (int i = 0; i < entries.size(); ++i) {
        const PlayHistoryBean &entry = entries[i];
        EpisodeItemData data;
        data.playHistory = entry;
        data.style = EpisodeItemStyle::history;
        data.isLast = i == entries.size() - 1;
        data.showMoreMenu = true;
        data.showPodcastIcon = true;
        data.showPodcastName = true;
        data.showDivider = !data.isLast;
        data.showTimelineDate = false;
        data.showDeleteOption = false;
        data.isPlaying = playing && entry.episodeId == playing;
        QPointer<ChapterListDialog> self(this);
        data.onTap = [self, record = data.playHistory] {
            if (self)
                startDetached(self->onHistoryTap(*record));
        };
        auto *row = new EpisodeItemWidget(data, _content);
        add(row);
        _rows << row;
    }
}

// Keeps the row widgets and binds again only those whose flag differs. When playback moves from
// the third row to the sixth, just these two are updated, given distinct ids.
void ChapterListDialog::markPlaying() {
    const std::optional<QString> playing = playingEpisodeId();
    for (const QPointer<EpisodeItemWidget> &row : std::as_const(_rows)) {
        if (!row)
            continue;
        EpisodeItemData data = row->data();
        std::optional<QString> id;
        if (data.mediaItem)
            id = data.mediaItem->extras.value(QStringLiteral("playingEpisodeId")).toString();
        else if (data.playHistory)
            id = data.playHistory->episodeId;
        // The test of playing is needed because two empty optionals compare equal: with nothing
        // playing, a row without an id would otherwise be marked.
        const bool isPlaying = playing && id == playing;
        if (data.isPlaying != isPlaying) {
            data.isPlaying = isPlaying;
            row->bind(data);
        }
    }
}

// Brings the playing entry to the top of the view. On the queue tab the list stays where it is
// when nothing is playing or the id is not in the queue.
void ChapterListDialog::scrollerToTarget() {
    const std::optional<QString> playing = playingEpisodeId();
    int index = 0;
    if (_viewModel->tabIndex == 0) {
        index = _engine && playing ? int(_engine->findPlayTagInQueue(*playing)) : -1;
        if (!_engine || !playing)
            index = -1;
        if (index == -1)
            return;
    } else {
        // There is no early return on this tab. A result of -1 would make the offset negative, and
        // the scroll bar would hold it at 0.
        index = _viewModel->finderHistoryBeanIndex(playing);
    }
    // Relies on rows having the uniform height kRowExtent. With an extent of 80, index 3 gives
    // 241, one pixel past that row's top edge.
    const int offset = index * kRowExtent + 1;
    QPointer<ChapterListDialog> self(this);
    // After the next frame, when the rows are laid out.
    QTimer::singleShot(0, this, [self, offset] {
        if (self)
            self->animateScrollTo(offset);
    });
}

// A call during a running scroll starts afresh from the position reached so far, so the list
// changes direction without a jump.
void ChapterListDialog::animateScrollTo(int offset) {
    _scrollTarget = offset;
    _scrollFrom = _list->verticalScrollBar()->value();
    _scrollStartMs = AppClock::instance().monotonicMs();
    _scrollFrames.start(kFrameMs);
}

// The entry is taken by value so that the coroutine owns it across the await, during which the
// rows and the history list may be replaced. episode refers into this copy.
QCoro::Task<> ChapterListDialog::onHistoryTap(PlayHistoryBean entry) {
    const std::optional<AudioBean> &episode = entry.episode;
    debugPrint(QStringLiteral("Dialog recent play item clicked: ") +
               (episode ? episode->name.value_or(QString()) : QString()) + QStringLiteral(", type: ") +
               (episode ? toString(episode->episodeType) : QStringLiteral("null")) +
               QStringLiteral(", currentDuration: ") + QString::number(entry.currentDuration) + QStringLiteral("s"));
    Router *router = Router::of(this);
    // Looked up while the sheet is still in place, since the navigation below runs after the sheet
    // is popped. It is null without a navigator.
    QWidget *page = router && router->navigator() ? router->navigator()->currentPage() : nullptr;
    if (episode && opensElsewhere(episode->episodeType)) {
        AudioBean opened = *episode;
        opened.currentDuration = entry.currentDuration;
        debugPrint(QStringLiteral("Set episode currentDuration from play history: ") +
                   QString::number(entry.currentDuration) + QStringLiteral("s"));
        // pop() names no target, unlike popRouteOf(), so the sheet has to go before the navigation
        // can put another page on top.
        NavigatorProxy::instance().pop();
        EpisodeNavigationUtils::navigateToEpisode(page, opened);
        co_return;
    }
    if (!router)
        co_return;

    QPointer<ChapterListDialog> self(this);
    const QPointer<QWidget> overlay = new ReplayOverlay;
    // Detached, because awaiting the overlay here would hold back the replay until the overlay had
    // closed.
    startDetached(router->showDialog(overlay, false));
    // As a child of the sheet the timer dies with it, so after the await self must be tested
    // before the timer is touched. A single-shot timer is inactive once it has fired, which is how
    // the code below recognises that the time limit has already closed both routes.
    auto *guard = new QTimer(this);
    guard->setSingleShot(true);
    connect(guard, &QTimer::timeout, this, [self, overlay] {
        if (!self)
            return;
        debugPrint(QStringLiteral("Force closing dialogs after timeout"));
        // The two routes of their own, wherever they lie by now: whatever was opened over them stays.
        NavigatorProxy::instance().popRouteOf(overlay);
        NavigatorProxy::instance().popRouteOf(self);
    });
    // Started ahead of the replay so that the limit covers it from its first step.
    AppClock::instance().start(*guard, kReplayGuard);

    QString failure;
    bool failed = false;
    // The handlers store the failure in locals only. The sheet may have been destroyed during the
    // await, so its members are off limits until self has been checked.
    try {
        QCoro::Task<> replaying = _viewModel->replay(page, entry, _viewModel->playHistoryList);
        co_await std::move(replaying);
    } catch (const std::exception &error) {
        failed = true;
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failed = true;
        failure = QStringLiteral("unknown error");
    }
    // Once the guard has closed the sheet, the outcome changes nothing on screen.
    if (!self || !guard->isActive())
        co_return;
    // Without this the timeout would still fire later and close the sheet, even after a failure
    // that is meant to leave it open.
    guard->stop();
    if (!failed) {
        NavigatorProxy::instance().popRouteOf(overlay);
        NavigatorProxy::instance().popRouteOf(self);
        debugPrint(QStringLiteral("Dialogs closed after successful play"));
        co_return;
    }
    debugPrint(QStringLiteral("Error playing history item: ") + failure);
    // Only the overlay goes; the sheet stays up so that another entry can be tried.
    NavigatorProxy::instance().popRouteOf(overlay);
    // The message is chosen by a case-sensitive search for "network" in the error text; other
    // failures get the general wording.
    SnackBar::show(self,
                   failure.contains(QStringLiteral("network")) ? QStringLiteral("网络错误，请检查网络连接")
                                                               : QStringLiteral("播放失败"),
                   SnackBar::kDefaultBackground, 3s);
}

void ChapterListDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeData &theme = dialogTheme(this);
    // Rounded at the top; the header and list draw on the same surface.
    QPainterPath shape;
    const QRectF area(rect());
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    // Covers the area from kCornerRadius downwards, which squares the two bottom corners. Winding
    // fill keeps the overlap of both shapes filled, where the default odd-even rule would leave it
    // empty, and simplified() merges them into one outline.
    shape.addRect(area.adjusted(0, kCornerRadius, 0, 0));
    shape.setFillRule(Qt::WindingFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.dark ? Qt::black : Qt::white);
    painter.drawPath(shape.simplified());
}
