#include "widget/paged_grid_view.h"

#include <QResizeEvent>

namespace {
// One line of the grid: as many cells as there are columns, placed by the grid's measures; cells past the last
// item are hidden.
class PagedGridLine : public QWidget {
public:
    PagedGridLine(QWidget *parent, const PagedGridMetrics &metrics) : QWidget(parent), _metrics(metrics) {}

    QList<QWidget *> cells;
    int line = 0;

    void place() {
        const int columns = qMax(1, _metrics.columns);
        const int room = width() - 2 * _metrics.sideInset - (columns - 1) * _metrics.spacing;
        const int top = line == 0 ? _metrics.topInset : _metrics.spacing;
        for (int k = 0; k < cells.size(); ++k) {
            // Spread the remainder so the columns end exactly at the right inset.
            const int left = _metrics.sideInset + k * _metrics.spacing + room * k / columns;
            const int right = _metrics.sideInset + k * _metrics.spacing + room * (k + 1) / columns;
            cells[k]->setGeometry(left, top, right - left, _metrics.cellHeight);
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    PagedGridMetrics _metrics;
};
} // namespace

PagedGridView::PagedGridView(QWidget *parent) : PagedListView(parent) {}

void PagedGridView::_attachCells(PagingControllerBase *controller, Cells cells) {
    _cells = std::move(cells);
    disconnect(_linesChanged);
    // The list re-binds rows from the first changed item on; here a line holds several items, so the line of the
    // first changed item (and the one before, which may have been the last) is bound again as well.
    _linesChanged = connect(controller, &PagingControllerBase::changed, this, [this](int firstChangedItem) {
        if (firstChangedItem >= 0)
            rowsChanged(lineOf(firstChangedItem) - 1);
    });
    rowsReplaced();
}

int PagedGridView::_itemCount() const {
    return controller() ? controller()->itemCount() : 0;
}

void PagedGridView::setMetrics(const PagedGridMetrics &metrics) {
    if (metrics == _metrics)
        return;
    _metrics = metrics;
    // Lines of another column count, or placed by other measures: all made anew.
    rowsReplaced();
}

int PagedGridView::rowCount() const {
    const int columns = qMax(1, _metrics.columns);
    return (_itemCount() + columns - 1) / columns;
}

int PagedGridView::measureRow(int index, int, bool) const {
    return _metrics.cellHeight + (index == 0 ? _metrics.topInset : _metrics.spacing);
}

QWidget *PagedGridView::createRow(int index) {
    auto *line = new PagedGridLine(viewport(), _metrics);
    for (int k = 0; k < qMax(1, _metrics.columns); ++k)
        line->cells << (_cells.create ? _cells.create(line) : new QWidget(line));
    bindRow(line, index);
    return line;
}

void PagedGridView::bindRow(QWidget *row, int index) {
    auto *line = static_cast<PagedGridLine *>(row);
    line->line = index;
    const int count = _itemCount();
    for (int k = 0; k < line->cells.size(); ++k) {
        QWidget *cell = line->cells[k];
        const int item = index * qMax(1, _metrics.columns) + k;
        if (item < count && _cells.bind) {
            _cells.bind(cell, item);
            cell->show();
        } else {
            cell->hide();
        }
    }
    line->place();
}

QList<QWidget *> PagedGridView::builtCells() const {
    QList<QWidget *> cells;
    for (QWidget *row : builtRows()) {
        for (QWidget *cell : static_cast<PagedGridLine *>(row)->cells) {
            if (cell->isVisibleTo(row))
                cells << cell;
        }
    }
    return cells;
}

QWidget *PagedGridView::builtCell(int itemIndex) const {
    if (itemIndex < 0 || itemIndex >= _itemCount())
        return nullptr;
    auto *line = static_cast<PagedGridLine *>(builtRow(lineOf(itemIndex)));
    if (!line)
        return nullptr;
    return line->cells.value(itemIndex % qMax(1, _metrics.columns));
}

QList<QWidget *> PagedGridView::accessibleChildren() const {
    QList<QWidget *> children = builtCells();
    if (QWidget *state = shownStateView(); state && state->isVisibleTo(const_cast<PagedGridView *>(this)))
        children << state;
    return children;
}
