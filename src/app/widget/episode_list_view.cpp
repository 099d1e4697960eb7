#include "widget/episode_list_view.h"

#include "widget/accessible_widget_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace {
// The list to assistive technology: a list whose children are the rows built, in order.
class EpisodeListAccessible : public AccessibleWidgetList {
public:
    explicit EpisodeListAccessible(EpisodeListView *list) : AccessibleWidgetList(list, QAccessible::List) {}
    EpisodeListView *list() const { return static_cast<EpisodeListView *>(widget()); }

protected:
    QList<QWidget *> childWidgets() const override {
        const QList<EpisodeItemWidget *> rows = list()->builtRows();
        return QList<QWidget *>(rows.cbegin(), rows.cend());
    }
};

// A header's or footer's height: its size hint, or its fixed or minimum height when it has no hint.
int frameHeight(const QWidget *widget) {
    return widget ? qMax(widget->sizeHint().height(), widget->minimumHeight()) : 0;
}

QAccessibleInterface *listAccessibleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("EpisodeListView") && object && object->isWidgetType())
        return new EpisodeListAccessible(static_cast<EpisodeListView *>(object));
    return nullptr;
}
} // namespace

EpisodeListView::EpisodeListView(QWidget *parent) : QAbstractScrollArea(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(listAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(p);
}

void EpisodeListView::setRows(QList<EpisodeItemData> rows) {
    _rows = std::move(rows);
    // Every built row shows another entry now.
    for (EpisodeItemWidget *row : std::as_const(_built)) {
        row->hide();
        _spare << row;
    }
    _built.clear();
    _measuredWidth = -1;
    _measure();
    _layoutRows();
}

void EpisodeListView::setHeader(QWidget *header, bool pinned) {
    delete _header;
    _header = header;
    _headerPinned = pinned;
    if (_header) {
        _header->setParent(pinned ? static_cast<QWidget *>(this) : viewport());
        _header->show();
    }
    _placeFrame();
    _layoutRows();
}

void EpisodeListView::setFooter(QWidget *footer) {
    delete _footer;
    _footer = footer;
    if (_footer) {
        _footer->setParent(viewport());
        _footer->show();
    }
    _placeFrame();
    _layoutRows();
}

void EpisodeListView::setPlayingEpisodeId(std::optional<QString> episodeId) {
    _playingEpisodeId = std::move(episodeId);
    for (auto it = _built.cbegin(); it != _built.cend(); ++it) {
        EpisodeItemData entry = _entry(it.key());
        if (entry.isPlaying != it.value()->data().isPlaying)
            it.value()->bind(std::move(entry));
    }
}

EpisodeItemData EpisodeListView::_entry(int index) const {
    EpisodeItemData entry = _rows[index];
    if (_playingEpisodeId) {
        const QString id = EpisodeItemValues::resolve(entry).episodeId;
        entry.isPlaying = !id.isEmpty() && id == *_playingEpisodeId;
    }
    return entry;
}

bool EpisodeListView::_landscape() const {
    const QWidget *top = window();
    return top && top->width() > top->height();
}

void EpisodeListView::_measure() {
    const int width = viewport()->width();
    const bool landscape = _landscape();
    if (width == _measuredWidth && landscape == _measuredLandscape && _tops.size() == _rows.size() + 1)
        return;
    _measuredWidth = width;
    _measuredLandscape = landscape;
    // Read through a const view: the caller usually still shares the list, and a non-const access would copy
    // every row.
    const QList<EpisodeItemData> &rows = _rows;
    _tops.resize(rows.size() + 1);
    int top = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        _tops[i] = top;
        top += EpisodeItemWidget::rowHeight(rows[i], width, landscape);
    }
    _tops[rows.size()] = top;
    // Rows built at another width or orientation are laid out again by their own resize.
}

int EpisodeListView::rowTop(int index) const {
    const int headerSpace = _header && !_headerPinned ? frameHeight(_header) : 0;
    return headerSpace + (index >= 0 && index < _tops.size() ? _tops[index] : 0);
}

int EpisodeListView::contentHeight() const {
    const int headerSpace = _header && !_headerPinned ? frameHeight(_header) : 0;
    const int footerSpace = frameHeight(_footer);
    return headerSpace + (_tops.isEmpty() ? 0 : _tops.last()) + footerSpace;
}

void EpisodeListView::scrollToRow(int index) {
    verticalScrollBar()->setValue(rowTop(index));
}

QList<EpisodeItemWidget *> EpisodeListView::builtRows() const {
    QList<int> indexes = _built.keys();
    std::sort(indexes.begin(), indexes.end());
    QList<EpisodeItemWidget *> rows;
    for (int index : indexes)
        rows << _built.value(index);
    return rows;
}

int EpisodeListView::builtIndexOf(const EpisodeItemWidget *row) const {
    for (auto it = _built.cbegin(); it != _built.cend(); ++it) {
        if (it.value() == row)
            return it.key();
    }
    return -1;
}

void EpisodeListView::_placeFrame() {
    const int pinned = _header && _headerPinned ? frameHeight(_header) : 0;
    setViewportMargins(0, pinned, 0, 0);
    if (_header && _headerPinned)
        _header->setGeometry(0, frameWidth(), width(), pinned);
}

void EpisodeListView::_layoutRows() {
    _measure();
    const int viewHeight = viewport()->height();
    const int width = viewport()->width();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewHeight);
    bar->setRange(0, qMax(0, contentHeight() - viewHeight));
    const int offset = bar->value();
    const int headerSpace = _header && !_headerPinned ? frameHeight(_header) : 0;
    if (_header && !_headerPinned)
        _header->setGeometry(0, -offset, width, headerSpace);
    if (_footer)
        _footer->setGeometry(0, headerSpace + _tops.last() - offset, width, frameHeight(_footer));

    // The rows that meet [offset - margin, offset + height + margin] within the rows block.
    const int from = offset - headerSpace - kBuildMargin;
    const int to = offset - headerSpace + viewHeight + kBuildMargin;
    int first = int(std::upper_bound(_tops.begin(), _tops.end() - 1, from) - _tops.begin()) - 1;
    first = qMax(0, first);
    int last = int(std::lower_bound(_tops.begin(), _tops.end() - 1, to) - _tops.begin()) - 1;
    last = qMin(int(_rows.size()) - 1, last);

    for (auto it = _built.begin(); it != _built.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            _spare << it.value();
            it = _built.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last && !_rows.isEmpty(); ++i) {
        EpisodeItemWidget *row = _built.value(i);
        if (!row) {
            if (!_spare.isEmpty()) {
                row = _spare.takeLast();
                row->bind(_entry(i));
            } else {
                row = new EpisodeItemWidget(_entry(i), viewport());
            }
            _built.insert(i, row);
        }
        row->setGeometry(0, headerSpace + _tops[i] - offset, width, _tops[i + 1] - _tops[i]);
        row->show();
    }
}

void EpisodeListView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    _placeFrame();
    _layoutRows();
}

void EpisodeListView::scrollContentsBy(int dx, int dy) {
    // Moves the rows, header and footer already on the viewport by copying its pixels, so that a small scroll
    // paints only the strip it uncovers; the layout then builds and places the rows that came into reach.
    viewport()->scroll(dx, dy);
    _layoutRows();
}

bool EpisodeListView::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::LayoutRequest)
        _layoutRows();
    return QAbstractScrollArea::viewportEvent(event);
}

void EpisodeListView::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        if (_watchedWindow && _watchedWindow != this)
            _watchedWindow->installEventFilter(this);
    }
    _placeFrame();
    _layoutRows();
}

bool EpisodeListView::eventFilter(QObject *watched, QEvent *event) {
    // Timeline rows change height with the window's orientation.
    if (watched == _watchedWindow && event->type() == QEvent::Resize && _landscape() != _measuredLandscape)
        _layoutRows();
    return QAbstractScrollArea::eventFilter(watched, event);
}
