#include "widget/virtual_list_view.h"

#include "widget/accessible_factory.h"
#include "widget/accessible_widget_list.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

namespace {
// The list to assistive technology: a list whose children are what the view says, in order.
class VirtualListAccessible : public AccessibleWidgetList {
public:
    explicit VirtualListAccessible(VirtualListView *list) : AccessibleWidgetList(list, QAccessible::List) {}
    VirtualListView *list() const { return static_cast<VirtualListView *>(widget()); }

protected:
    QList<QWidget *> childWidgets() const override { return list()->accessibleChildren(); }
};

// A header's or footer's height: its size hint, or its fixed or minimum height when it has no hint.
int frameHeight(const QWidget *widget) {
    return widget ? qMax(widget->sizeHint().height(), widget->minimumHeight()) : 0;
}
} // namespace

VirtualListView::VirtualListView(QWidget *parent) : QAbstractScrollArea(parent) {
    installAccessibleNode<VirtualListView, VirtualListAccessible>();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(p);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { _onFocusChanged(now); });
}

void VirtualListView::rowsChanged(int from) {
    from = qMax(0, from);
    _measuredRows = qMin(_measuredRows, from);
    const int count = rowCount();
    for (auto it = _built.begin(); it != _built.end();) {
        if (it.key() < from) {
            ++it;
        } else if (it.key() < count) {
            bindRow(it.value(), it.key());
            ++it;
        } else {
            _parkFocusFrom(it.value());
            it.value()->hide();
            _spare << it.value();
            it = _built.erase(it);
        }
    }
    layoutRows();
}

void VirtualListView::rowsReplaced() {
    for (QWidget *row : std::as_const(_built)) {
        _parkFocusFrom(row);
        delete row;
    }
    _built.clear();
    qDeleteAll(_spare);
    _spare.clear();
    _measuredRows = 0;
    layoutRows();
}

void VirtualListView::setHeader(QWidget *header, bool pinned) {
    delete _header;
    _header = header;
    _headerPinned = pinned;
    if (_header) {
        _header->setParent(pinned ? static_cast<QWidget *>(this) : viewport());
        _header->show();
    }
    _placeFrame();
    layoutRows();
}

void VirtualListView::setFooter(QWidget *footer) {
    delete _footer;
    _footer = footer;
    if (_footer) {
        _footer->setParent(viewport());
        _footer->show();
    }
    _placeFrame();
    layoutRows();
}

void VirtualListView::setTrailer(QWidget *trailer) {
    if (trailer == _trailer)
        return;
    if (_trailer)
        _trailer->hide();
    _trailer = trailer;
    if (_trailer) {
        if (_trailer->parentWidget() != viewport())
            _trailer->setParent(viewport());
        _trailer->show();
    }
    layoutRows();
}

int VirtualListView::trailerHeight() const {
    return frameHeight(_trailer);
}

int VirtualListView::headerSpace() const {
    return _header && !_headerPinned ? frameHeight(_header) : 0;
}

bool VirtualListView::landscape() const {
    const QWidget *top = window();
    return top && top->width() > top->height();
}

void VirtualListView::setMaximumContentWidth(int width) {
    _maxContentWidth = qMax(0, width);
    layoutRows();
}

int VirtualListView::contentWidth() const {
    const int width = viewport()->width();
    return _maxContentWidth > 0 ? qMin(width, _maxContentWidth) : width;
}

int VirtualListView::contentLeft() const {
    return (viewport()->width() - contentWidth()) / 2;
}

void VirtualListView::_measure() {
    const int width = contentWidth();
    const bool landscape = this->landscape();
    const int count = rowCount();
    if (width != _measuredWidth || landscape != _measuredLandscape) {
        _measuredWidth = width;
        _measuredLandscape = landscape;
        _measuredRows = 0;
    }
    // Rows built at another width or orientation are laid out again by their own resize.
    if (_measuredRows >= count && _tops.size() == count + 1)
        return;
    const int from = qMin(_measuredRows, count);
    _tops.resize(count + 1);
    int top = from == 0 ? 0 : _tops[from];
    for (int i = from; i < count; ++i) {
        _tops[i] = top;
        top += measureRow(i, width, landscape);
    }
    _tops[count] = top;
    _measuredRows = count;
}

int VirtualListView::rowTop(int index) const {
    return headerSpace() + (index >= 0 && index < _tops.size() ? _tops[index] : 0);
}

int VirtualListView::contentHeight() const {
    return headerSpace() + rowsHeight() + (_trailer ? trailerHeight() : 0) + frameHeight(_footer);
}

void VirtualListView::scrollToRow(int index) {
    verticalScrollBar()->setValue(rowTop(index));
}

void VirtualListView::ensureRowVisible(int index) {
    layoutRows();
    if (index < 0 || index >= rowCount())
        return;
    const int top = rowTop(index) - _coveredTop;
    const int bottom = rowTop(index + 1);
    const int view = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    int value = bar->value();
    if (top < value || bottom - top >= view)
        value = top;
    else if (bottom > value + view)
        value = bottom - view;
    bar->setValue(value);
}

bool VirtualListView::focusRow(int index) {
    if (index < 0 || index >= rowCount())
        return false;
    ensureRowVisible(index);
    QWidget *row = _built.value(index);
    if (!row || !row->isEnabled() || !(row->focusPolicy() & Qt::TabFocus))
        return false;
    // The keyboard's own reason: the row shows its ring.
    row->setFocus(Qt::TabFocusReason);
    return true;
}

int VirtualListView::_rowHolding(const QWidget *widget) const {
    for (const QWidget *w = widget; w && w != this; w = w->parentWidget()) {
        if (w->parentWidget() == viewport())
            return builtIndexOf(w);
    }
    return -1;
}

void VirtualListView::_onFocusChanged(QWidget *now) {
    const int index = _rowHolding(now);
    if (index >= 0)
        _focusRow = index;
}

void VirtualListView::_parkFocusFrom(QWidget *row) {
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || (focus != row && !row->isAncestorOf(focus)))
        return;
    // Hidden with the focus, the row would pass it on to the next widget of the window (the mini player).
    const QScopedValueRollback parking(_parking, true);
    setFocus(Qt::OtherFocusReason);
}

int VirtualListView::_firstRowInView() const {
    const int count = rowCount();
    if (count == 0 || _tops.size() != count + 1)
        return -1;
    const int visibleTop = verticalScrollBar()->value() + _coveredTop - headerSpace();
    // The first row whose top is in view, else the one the view's top cuts.
    const int first = int(std::lower_bound(_tops.begin(), _tops.end() - 1, visibleTop) - _tops.begin());
    if (first < count && _tops[first] < visibleTop + viewport()->height() - _coveredTop)
        return first;
    return qBound(0, first - 1, count - 1);
}

void VirtualListView::keyPressEvent(QKeyEvent *event) {
    const bool up = event->key() == Qt::Key_Up;
    const bool down = event->key() == Qt::Key_Down;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Keys a row or a button in it did not take come here.
    const int from = _rowHolding(QApplication::focusWidget());
    if ((up || down) && plain && (from >= 0 || hasFocus())) {
        const int count = rowCount();
        int target = from >= 0 ? from + (down ? 1 : -1) : _focusRow;
        if (from < 0 && (target < 0 || target >= count))
            target = _firstRowInView();
        // Up on the first row and Down on the last stay in the list.
        if (from >= 0 && (target < 0 || target >= count)) {
            event->accept();
            return;
        }
        if (focusRow(target)) {
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void VirtualListView::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    if (_parking)
        return;
    const auto rowsTakeFocus = [this] {
        for (const QWidget *row : std::as_const(_built)) {
            if (row->focusPolicy() & Qt::TabFocus)
                return true;
        }
        return false;
    };
    if (event->reason() == Qt::TabFocusReason && rowsTakeFocus()) {
        // Tab lands on a row: the one focused last while it is still in view, else the first in view.
        const int first = _firstRowInView();
        int index = first;
        if (_focusRow >= 0 && _focusRow < rowCount()) {
            const int value = verticalScrollBar()->value() + _coveredTop;
            if (rowTop(_focusRow) >= value &&
                rowTop(_focusRow + 1) <= verticalScrollBar()->value() + viewport()->height())
                index = _focusRow;
        }
        focusRow(index);
    } else if (event->reason() == Qt::BacktabFocusReason && rowsTakeFocus()) {
        // Going back from the rows, the list itself is no stop.
        focusNextPrevChild(false);
    }
}

QList<QWidget *> VirtualListView::builtRowWidgets() const {
    QList<int> indexes = _built.keys();
    std::sort(indexes.begin(), indexes.end());
    QList<QWidget *> rows;
    rows.reserve(indexes.size());
    for (int index : indexes)
        rows << _built.value(index);
    return rows;
}

int VirtualListView::builtIndexOf(const QWidget *row) const {
    for (auto it = _built.cbegin(); it != _built.cend(); ++it) {
        if (it.value() == row)
            return it.key();
    }
    return -1;
}

QList<QWidget *> VirtualListView::accessibleChildren() const {
    return builtRowWidgets();
}

void VirtualListView::_placeFrame() {
    const int pinned = _header && _headerPinned ? frameHeight(_header) : 0;
    // Only the pinned header's part of the top margin is ours: a control over the list (the pull-to-refresh
    // header) may hold room there too.
    if (pinned != _pinnedRoom) {
        QMargins margins = viewportMargins();
        margins.setTop(margins.top() - _pinnedRoom + pinned);
        _pinnedRoom = pinned;
        setViewportMargins(margins);
    }
    if (_header && _headerPinned)
        _header->setGeometry(0, frameWidth(), width(), pinned);
}

void VirtualListView::layoutRows() {
    _measure();
    const int viewHeight = viewport()->height();
    const int width = contentWidth();
    const int left = contentLeft();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewHeight);
    bar->setRange(0, qMax(0, contentHeight() - viewHeight));
    const int offset = bar->value();
    const int headerSpace = this->headerSpace();
    const int count = rowCount();
    if (_header && !_headerPinned)
        _header->setGeometry(left, -offset, width, headerSpace);
    int below = headerSpace + rowsHeight() - offset;
    if (_trailer) {
        const int height = trailerHeight();
        _trailer->setGeometry(left, below, width, height);
        below += height;
    }
    if (_footer)
        _footer->setGeometry(left, below, width, frameHeight(_footer));

    // The rows that meet [offset - margin, offset + height + margin] within the rows block.
    const int from = offset - headerSpace - kBuildMargin;
    const int to = offset - headerSpace + viewHeight + kBuildMargin;
    int first = int(std::upper_bound(_tops.begin(), _tops.end() - 1, from) - _tops.begin()) - 1;
    first = qMax(0, first);
    int last = int(std::lower_bound(_tops.begin(), _tops.end() - 1, to) - _tops.begin()) - 1;
    last = qMin(count - 1, last);

    for (auto it = _built.begin(); it != _built.end();) {
        if (it.key() < first || it.key() > last) {
            _parkFocusFrom(it.value());
            it.value()->hide();
            _spare << it.value();
            it = _built.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last && count > 0; ++i) {
        QWidget *row = _built.value(i);
        if (!row) {
            if (!_spare.isEmpty()) {
                row = _spare.takeLast();
                bindRow(row, i);
            } else {
                row = createRow(i);
                row->installEventFilter(this);
            }
            _built.insert(i, row);
        }
        row->setGeometry(left, headerSpace + _tops[i] - offset, width, _tops[i + 1] - _tops[i]);
        row->show();
    }
    rowsLaidOut();
}

void VirtualListView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    _placeFrame();
    layoutRows();
}

void VirtualListView::scrollContentsBy(int dx, int dy) {
    // Moves the rows, header and footer already on the viewport by copying its pixels, so that a small scroll
    // paints only the strip it uncovers; the layout then builds and places the rows that came into reach.
    viewport()->scroll(dx, dy);
    layoutRows();
}

bool VirtualListView::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::LayoutRequest)
        layoutRows();
    return QAbstractScrollArea::viewportEvent(event);
}

void VirtualListView::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        if (_watchedWindow && _watchedWindow != this)
            _watchedWindow->installEventFilter(this);
    }
    _placeFrame();
    layoutRows();
}

bool VirtualListView::eventFilter(QObject *watched, QEvent *event) {
    // A row reached by Tab may have been built in the margin outside the view. Focus that comes back with the
    // window leaves the view where it is.
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const int index = builtIndexOf(static_cast<QWidget *>(watched));
        if (index >= 0 && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            ensureRowVisible(index);
    }
    // Row heights may follow the window's orientation.
    if (watched == _watchedWindow && event->type() == QEvent::Resize && landscape() != _measuredLandscape)
        layoutRows();
    return QAbstractScrollArea::eventFilter(watched, event);
}
