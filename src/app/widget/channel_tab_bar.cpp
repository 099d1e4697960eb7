/*
 * Shows a scrolling strip of tabs and, on request, a bottom sheet that lists the same tabs. Data
 * enters through setTabs, which rebuilds the buttons when the list differs, marks the selected one
 * and queues a scroll that centres it once the event loop has laid the row out. A tap on a tab and
 * a choice in the sheet both end in _select, which reports the id through onSelected but leaves
 * the highlight alone; it moves when the owner calls setTabs with the new id. Scroll requests wait
 * for the first show, because tab positions mean little before it.
 */
#include "widget/channel_tab_bar.h"

#include "design/my_theme.h"
#include "route/router.h"
#include "utils/accessibility_features.h"
#include "utils/announcer.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "widget/accessible_leaf_button.h"
#include "widget/drag_scroll.h"
#include "widget/line_icons.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kTabHeight = 48;
constexpr int kTabSidePadding = 12;
constexpr int kIndicatorWidth = 16;
constexpr int kIndicatorHeight = 4;
constexpr int kSheetMaxWidth = 840;
constexpr int kSheetRadius = 12;
// Serves both as the minimum height of a row and as the per-row figure in the sheet's height
// estimate, so the two uses have to change together.
constexpr int kSheetRowHeight = 48;
const QString kAllChannels = QStringLiteral("全部频道");

QColor channelTabGrey() {
    return lightTheme().color(ColorRole::onSurfaceVariant);
}

// One row of the all-channels sheet.
class AllChannelsRow : public QAbstractButton {
public:
    AllChannelsRow(const ChannelTabItem &item, bool selected, QWidget *parent)
        : QAbstractButton(parent), _selected(selected) {
        setText(item.name);
        setAccessibleName(item.name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        makeAccessibleLeafButton(this);
        setAccessibleSelected(this, selected);
        setMinimumHeight(kSheetRowHeight);
    }
    QSize sizeHint() const override { return {200, kSheetRowHeight}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.fillRect(rect(), QColor(0, 0, 0, 12));
        const QFont font =
            _selected ? lightTheme().font(TextRole::titleMedium) : lightTheme().font(TextRole::bodyLarge);
        QFont shown = font;
        if (_selected)
            shown.setBold(true);
        p.setFont(shown);
        p.setPen(_selected ? lightPrimary() : lightTheme().color(ColorRole::onSurface));
        // The selected row gives up 32 pixels for the check mark. In a row 400 wide the text then
        // ends at 348 and the mark spans 360 to 380, which leaves a gap of 12.
        const int checkRoom = _selected ? 32 : 0;
        const QRect textRect = rect().adjusted(20, 0, -20 - checkRoom, 0);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(shown).elidedText(text(), Qt::ElideRight, textRect.width()));
        if (_selected) {
            const QPixmap check = LineIcons::pixmap(LineIcons::Shape::check, 20, lightPrimary(), devicePixelRatioF());
            p.drawPixmap(width() - 20 - 20, (height() - 20) / 2, check);
        }
        if (hasFocus()) {
            p.setPen(QPen(lightPrimary(), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect().adjusted(1, 1, -2, -2));
        }
    }

private:
    bool _selected;
};

// The sheet's card: a header with a close button, a divider and the scrolling list of tabs.
class AllChannelsSheet : public QWidget {
public:
    // The anchor is only measured here and does not become the parent; the sheet is created
    // without one and handed to the router.
    AllChannelsSheet(const QString &selectedId, const QList<ChannelTabItem> &tabs, QWidget *anchor) {
        // paintEvent fills the surface itself and leaves the areas outside the rounded corners
        // untouched, so Qt must not fill a background first.
        setAttribute(Qt::WA_NoSystemBackground);
        setMaximumWidth(kSheetMaxWidth);
        setFocusPolicy(Qt::StrongFocus);
        // The cap is read once, so resizing the window while the sheet is open does not change it.
        _maxHeight = anchor && anchor->window() ? int(anchor->window()->height() * 0.85) : 600;
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        auto *header = new QHBoxLayout;
        header->setContentsMargins(20, 4, 8, 4);
        auto *title = makePlainLabel(kAllChannels, this);
        QFont titleFont = lightTheme().font(TextRole::titleMedium);
        titleFont.setBold(true);
        title->setFont(titleFont);
        title->setAccessibleName(kAllChannels);
        title->setProperty("accessibleHeading", true);
        header->addWidget(title, 1);
        auto *close = new QToolButton(this);
        close->setIcon(LineIcons::icon(LineIcons::Shape::close, 24, lightTheme().color(ColorRole::onSurface)));
        close->setIconSize(QSize(24, 24));
        close->setFixedSize(48, 48);
        close->setAutoRaise(true);
        close->setToolTip(QStringLiteral("关闭"));
        close->setAccessibleName(QStringLiteral("关闭"));
        close->setObjectName(QStringLiteral("allChannelsClose"));
        makeAccessibleLeafButton(close);
        // An invalid QVariant means closed without a choice. It stays distinct from a row whose id
        // is the empty string, which still arrives as a QString.
        connect(close, &QToolButton::clicked, this, [this] { finish(QVariant()); });
        header->addWidget(close);
        column->addLayout(header);
        auto *divider = new QWidget(this);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
        divider->setPalette(palette);
        column->addWidget(divider);
        _list = new QScrollArea(this);
        _list->setFrameShape(QFrame::NoFrame);
        _list->setWidgetResizable(true);
        _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *rows = new QWidget;
        auto *rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(0);
        for (const ChannelTabItem &tab : tabs) {
            auto *row = new AllChannelsRow(tab, tab.id == selectedId, rows);
            // The handler needs its own copy of the id, because the tab reference is good only
            // while the constructor runs.
            const QString id = tab.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] { finish(id); });
            rowColumn->addWidget(row);
        }
        // Takes up spare height when the list is shorter than the viewport, so the rows stay
        // together at the top.
        rowColumn->addStretch();
        _list->setWidget(rows);
        // The rows lie on the sheet's own painted surface.
        _list->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } "
                                            "QScrollArea > QWidget > QWidget { background: transparent; }"));
        column->addWidget(_list, 1);
        _rowsHeight = int(tabs.size()) * kSheetRowHeight;
    }

    QSize sizeHint() const override {
        // The fixed part is 73: margins of 8 above and below, a header of 48 plus 4 and 4, and the
        // divider's 1. Five tabs ask for 240 + 73 = 313. In a window 800 high the cap is 680, so
        // twenty tabs, which would need 1033, get 680 and the list scrolls.
        const int height = std::min(_maxHeight, 8 + 56 + 1 + _rowsHeight + 8);
        return {kSheetMaxWidth, height};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + kSheetRadius);
        // The sharp corner is the control point of the curve. The bottom corners get no curve and
        // stay square.
        path.quadTo(r.topLeft(), QPointF(r.left() + kSheetRadius, r.top()));
        path.lineTo(r.right() + 1 - kSheetRadius, r.top());
        path.quadTo(QPointF(r.right() + 1, r.top()), QPointF(r.right() + 1, r.top() + kSheetRadius));
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        p.fillPath(path, lightTheme().color(ColorRole::surface));
    }

private:
    // Closes the sheet through the router found from the sheet itself; the value popped is what
    // showAllChannelsSheet receives from its await. Without a router nothing happens.
    void finish(const QVariant &result) {
        if (Router *router = Router::of(this))
            router->pop(result);
    }

    QScrollArea *_list;
    int _maxHeight = 600;
    int _rowsHeight = 0;
};
} // namespace

// ---- one tab ----

ChannelTabButton::ChannelTabButton(ChannelTabItem item, QWidget *parent)
    : QAbstractButton(parent), _item(std::move(item)) {
    // Reads the member, because the constructor's parameter has already been moved from.
    setText(_item.name);
    setAccessibleName(_item.name);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    makeAccessibleLeafButton(this);
    setAccessibleSelected(this, false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChannelTabButton::setSelectedTab(bool selected) {
    if (_selected == selected)
        return;
    _selected = selected;
    setAccessibleSelected(this, selected);
    // The selected font differs from the normal one, so the size hint changes with the state.
    // Without a new layout pass a bold name would be squeezed into its old width.
    updateGeometry();
    update();
}

void ChannelTabButton::setMaxTabWidth(int width) {
    if (_maxWidth == width)
        return;
    _maxWidth = width;
    updateGeometry();
    update();
}

// Shared by sizeHint and paintEvent, so the name is measured in the same font it is drawn in.
QFont ChannelTabButton::nameFont() const {
    QFont font = _selected ? lightTheme().font(TextRole::titleMedium) : lightTheme().font(TextRole::labelLarge);
    if (_selected)
        font.setBold(true);
    return font;
}

QSize ChannelTabButton::sizeHint() const {
    const int textWidth = QFontMetrics(nameFont()).horizontalAdvance(_item.name);
    // With a cap of 240, text 10 wide gives 34 and is raised to 48, text 60 wide gives 84, and
    // text 300 wide gives 324, is cut to 240 and gets elided. The inner max keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow. minTabWidth limits the
    // cap, not the tab, so short names may be narrower than 96.
    return {std::clamp(textWidth + 2 * kTabSidePadding, kTabHeight, std::max(kTabHeight, _maxWidth)), kTabHeight};
}

// Equal to the size hint, so a crowded row cannot shrink its tabs; the row outgrows the viewport
// and scrolls instead.
QSize ChannelTabButton::minimumSizeHint() const {
    return sizeHint();
}

void ChannelTabButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = nameFont();
    p.setFont(font);
    p.setPen(_selected ? lightPrimary() : channelTabGrey());
    const QFontMetrics metrics(font);
    // Text gets 6 pixels of side margin although the size hint reserves 12, so an uncapped name
    // has room to spare. At height 48 the text ends at 36 and the indicator covers 40 to 44.
    const QRect textRect(kTabSidePadding / 2, 0, width() - kTabSidePadding, height() - kIndicatorHeight - 8);
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignBottom,
               metrics.elidedText(_item.name, Qt::ElideRight, textRect.width()));
    if (_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(lightPrimary());
        p.drawRoundedRect(QRectF((width() - kIndicatorWidth) / 2.0, height() - kIndicatorHeight - 4, kIndicatorWidth,
                                 kIndicatorHeight),
                          4, 4);
    }
    if (hasFocus()) {
        p.setPen(QPen(lightPrimary(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
}

// The arrows ask the bar to move the focus and are consumed here, so the base class does not also
// move it. Enter goes through click() and so takes the same path as a mouse press; other keys,
// Space included, are left to the base class.
void ChannelTabButton::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Left:
        emit focusStep(-1);
        return;
    case Qt::Key_Right:
        emit focusStep(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

// ---- the bar ----

ChannelTabBar::ChannelTabBar(QWidget *parent) : QWidget(parent) {
    // The strip lies on the page's surface.
    setAutoFillBackground(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, lightTheme().color(ColorRole::surface));
    setPalette(surface);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _strip = new QScrollArea(this);
    _strip->setFrameShape(QFrame::NoFrame);
    _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setWidgetResizable(true);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    _row = new QWidget;
    _rowLayout = new QHBoxLayout(_row);
    _rowLayout->setContentsMargins(stripPadding, 0, stripPadding, 0);
    _rowLayout->setSpacing(0);
    // This stretch must remain the last item: setTabs inserts buttons just before it, and it keeps
    // a short row of tabs at the left.
    _rowLayout->addStretch();
    _strip->setWidget(_row);
    _strip->setFixedHeight(kTabHeight);
    DragScroll::install(_strip);
    layout->addWidget(_strip, 1);
    _allEntry = new QToolButton(this);
    _allEntry->setIcon(LineIcons::icon(LineIcons::Shape::menu, 24, lightTheme().color(ColorRole::onSurface)));
    _allEntry->setIconSize(QSize(24, 24));
    _allEntry->setFixedSize(48, 48);
    _allEntry->setAutoRaise(true);
    _allEntry->setToolTip(kAllChannels);
    _allEntry->setAccessibleName(kAllChannels);
    _allEntry->setObjectName(QStringLiteral("allChannelsEntry"));
    makeAccessibleLeafButton(_allEntry);
    _allEntry->hide();
    // Nobody waits for this task, so _openAll has to check for itself that the bar still exists
    // when the sheet closes.
    connect(_allEntry, &QToolButton::clicked, this, [this] { startDetached(_openAll()); });
    layout->addWidget(_allEntry);
    _animation = new QPropertyAnimation(_strip->horizontalScrollBar(), "value", this);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    // The selected tab's bold name may widen it after the target was taken: end on its final middle.
    connect(_animation, &QPropertyAnimation::finished, this,
            [this] { _strip->horizontalScrollBar()->setValue(centredOffsetOfSelected()); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _strip->hide();
    // The bar takes no height until setTabs brings a list that is not empty.
    setFixedHeight(0);
}

int ChannelTabBar::maxTabWidthFor(int available) {
    // A bar 300 wide gives 180, one 100 wide gives 60 and is raised to 96, and one 500 wide gives
    // 300 and is cut to 240.
    return std::clamp(int(available * 0.6), minTabWidth, maxTabWidthLimit);
}

QAbstractButton *ChannelTabBar::allEntry() const {
    return _allEntry;
}

QSize ChannelTabBar::sizeHint() const {
    return _tabs.isEmpty() ? QSize(0, 0) : QSize(QWidget::sizeHint().width(), kTabHeight);
}

// A minimum width of 0 lets the bar be narrower than its tabs, since the strip can scroll.
QSize ChannelTabBar::minimumSizeHint() const {
    return _tabs.isEmpty() ? QSize(0, 0) : QSize(0, kTabHeight);
}

void ChannelTabBar::setTabs(const QList<ChannelTabItem> &tabs, const QString &selectedId, bool showAllEntry) {
    // These comparisons have to come before the fields are overwritten below.
    const bool sameList = tabs == _tabs;
    const bool countChanged = tabs.size() != _tabs.size();
    const bool selectionChanged = selectedId != _selectedId;
    _selectedId = selectedId;
    _showAllEntry = showAllEntry;
    if (!sameList) {
        _tabs = tabs;
        // This can run inside a click of one of these buttons, by way of onSelected, so the sender
        // must outlive its own signal; deletion waits for the event loop.
        for (ChannelTabButton *button : std::as_const(_buttons))
            button->deleteLater();
        _buttons.clear();
        for (const ChannelTabItem &tab : std::as_const(_tabs)) {
            auto *button = new ChannelTabButton(tab, _row);
            // Named by position, so tools and tests can find the n-th tab.
            button->setObjectName(QStringLiteral("channelTab%1").arg(_buttons.size()));
            const QString id = tab.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { _select(id); });
            connect(button, &ChannelTabButton::focusStep, this, [this, button](int step) {
                // Moves the focus without selecting and does not wrap: with three tabs, Right on
                // the last gives index 3, which is out of range and ignored.
                const qsizetype at = _buttons.indexOf(button) + step;
                if (at >= 0 && at < _buttons.size()) {
                    _buttons.at(at)->setFocus(Qt::TabFocusReason);
                    _strip->ensureWidgetVisible(_buttons.at(at), 0, 0);
                }
            });
            _rowLayout->insertWidget(_rowLayout->count() - 1, button);
            _buttons << button;
        }
        // New buttons start with their default cap of 240, so the limit for the current width is
        // applied before they are laid out.
        _applyMaxWidth();
    }
    // Runs even when the list is unchanged, since the selection may have moved alone. Tabs that
    // share the selected id are all marked, while centring uses the first of them.
    for (ChannelTabButton *button : std::as_const(_buttons))
        button->setSelectedTab(button->item().id == _selectedId);
    const bool empty = _tabs.isEmpty();
    _strip->setVisible(!empty);
    _allEntry->setVisible(!empty && _showAllEntry);
    setFixedHeight(empty ? 0 : kTabHeight);
    updateGeometry();
    // Before the first show nothing is queued, because showEvent does that itself. A changed
    // number of tabs makes the strip jump; a new selection among the same number glides. New names
    // alone cause no scroll.
    if (_started && (selectionChanged || countChanged))
        _scheduleScrollToSelected(!countChanged);
}

void ChannelTabBar::_applyMaxWidth() {
    const int limit = maxTabWidth();
    for (ChannelTabButton *button : std::as_const(_buttons))
        button->setMaxTabWidth(limit);
}

void ChannelTabBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _applyMaxWidth();
}

void ChannelTabBar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first show centres the tab, and without animation; showing the bar again later
    // leaves the strip where it was.
    if (!_started) {
        _started = true;
        _scheduleScrollToSelected(false);
    }
}

void ChannelTabBar::_select(const QString &id) {
    // Whether the id is new, and the tab's name, are worked out before the callback, which may
    // replace both _selectedId and _tabs through setTabs.
    const bool changed = id != _selectedId;
    QString name;
    for (const ChannelTabItem &tab : std::as_const(_tabs)) {
        if (tab.id == id) {
            name = tab.name;
            break;
        }
    }
    const QPointer<ChannelTabBar> self(this);
    if (onSelected)
        onSelected(id);
    // The owner may destroy the bar inside the callback, and everything below touches its members.
    if (!self)
        return;
    // For a new id the scroll comes from setTabs. Tapping the tab already selected changes nothing
    // there, so it is brought back to the middle here.
    if (changed)
        Announcer::announce(this, name + QStringLiteral("，已选中"));
    else
        _scrollToSelected(true);
}

int ChannelTabBar::centredOffsetOfSelected() const {
    const QScrollBar *bar = _strip->horizontalScrollBar();
    for (const ChannelTabButton *button : _buttons) {
        if (button->item().id != _selectedId)
            continue;
        // The geometry is relative to the row, so the current scroll offset does not affect it. A
        // tab at x 200 and 80 wide has its centre at 239; in a viewport of 300 the target is 89. A
        // first tab at x 6 gives 45 - 150 = -105, which is clamped to 0.
        const int centre = button->geometry().center().x();
        const int target = centre - _strip->viewport()->width() / 2;
        return std::clamp(target, bar->minimum(), bar->maximum());
    }
    // With no matching tab the current offset is returned, so a caller that applies it leaves the
    // strip in place.
    return bar->value();
}

bool ChannelTabBar::isAnimating() const {
    return _animation->state() == QAbstractAnimation::Running;
}

void ChannelTabBar::_scrollToSelected(bool animate) {
    const auto found = std::find_if(_buttons.cbegin(), _buttons.cend(),
                                    [this](const ChannelTabButton *b) { return b->item().id == _selectedId; });
    if (found == _buttons.cend() || !isVisible())
        return;
    // The row may not have been laid out for the latest tabs yet: size it now, so the range is the new one.
    _row->layout()->activate();
    // Follows the scroll area's own rule: at least as wide as the viewport, wider when the tabs
    // need it. The resize also refreshes the scroll bar's range, so it has to precede the target,
    // which is clamped to that range.
    _row->resize(std::max(_row->sizeHint().width(), _strip->viewport()->width()), _strip->viewport()->height());
    QScrollBar *bar = _strip->horizontalScrollBar();
    const int target = centredOffsetOfSelected();
    // An animation stopped before its end does not emit finished, so the old run cannot move the
    // strip to its final position here.
    _animation->stop();
    if (animate && !AccessibilityFeatures::reduceMotion() && target != bar->value()) {
        _animation->setDuration(
            int(AppClock::instance().realDuration(std::chrono::milliseconds(scrollDurationMs)).count()));
        _animation->setStartValue(bar->value());
        _animation->setEndValue(target);
        _animation->start();
    } else {
        bar->setValue(target);
    }
}

// A jump requested first and a glide requested before the timer fires combine to false && true, so
// the strip jumps.
void ChannelTabBar::_scheduleScrollToSelected(bool animate) {
    // After the frame, so the tabs have their sizes; several requests before it make one scroll, which animates
    // only when every one of them asked for it.
    _scheduledAnimate = _scrollScheduled ? (_scheduledAnimate && animate) : animate;
    if (_scrollScheduled)
        return;
    _scrollScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before scrolling, so a later request starts a new timer. If the bar is hidden by
        // now, the scroll is dropped.
        _scrollScheduled = false;
        if (isVisible())
            _scrollToSelected(_scheduledAnimate);
    });
}

QCoro::Task<> ChannelTabBar::_openAll() {
    // The bar can be destroyed while the sheet is open, so this pointer is checked after the await
    // before any member is used.
    const QPointer<ChannelTabBar> self(this);
    QCoro::Task<std::optional<QString>> choosing = showAllChannelsSheet(this, _selectedId, _tabs);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!self || !chosen || !self->isVisible())
        co_return;
    // The sheet showed a copy of the tabs, and setTabs may have replaced them since. An id that is
    // no longer in the list is ignored.
    for (const ChannelTabItem &tab : std::as_const(_tabs)) {
        if (tab.id == *chosen) {
            _select(tab.id);
            break;
        }
    }
}

// The id and the tabs are taken by value so that they live in the coroutine's frame. The context
// is used only before the await, so it need not outlive the sheet.
QCoro::Task<std::optional<QString>> showAllChannelsSheet(QWidget *context, QString selectedId,
                                                         QList<ChannelTabItem> tabs) {
    Router *router = context ? Router::of(context) : nullptr;
    // The exception reaches the caller when it awaits the task.
    if (!router)
        throw RouterError("no router to show the channel list with");
    QCoro::Task<QVariant> shown = router->showBottomSheet(new AllChannelsSheet(selectedId, tabs, context));
    const QVariant result = co_await std::move(shown);
    // The type tells a choice from a dismissal; toString alone would turn both a dismissal and an
    // empty id into the same empty string.
    if (result.typeId() == QMetaType::QString)
        co_return result.toString();
    co_return std::nullopt;
}
