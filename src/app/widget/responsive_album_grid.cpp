/*
 * Creates its tiles once and afterwards only resizes and moves them. _place does this on show, on
 * resize and from the callback handed to ViewWidth. Placement and height hints derive from the
 * same column and cell functions, so the height asked for fits the rows laid out.
 */
#include "widget/responsive_album_grid.h"

#include "widget/album_item_widget.h"
#include "widget/view_width.h"

#include <cmath>

ResponsiveAlbumGrid::ResponsiveAlbumGrid(QList<AlbumBean> albums, int limit, QWidget *parent)
    : QWidget(parent), _viewWidth(new ViewWidth(this, [this] { _place(); })) {
    setObjectName(QStringLiteral("responsiveAlbumGrid"));
    // A negative limit shows nothing, and a limit of 10 with 4 albums shows 4.
    const int shown = qBound(0, limit, int(albums.size()));
    for (int i = 0; i < shown; ++i) {
        AlbumItemData data;
        data.album = albums[i];
        data.style = AlbumItemStyle::grid;
        data.showMoreMenu = false;
        _tiles << new AlbumItemWidget(std::move(data), this);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ResponsiveAlbumGrid::columnsFor(int viewWidth) {
    return AlbumItemWidget::responsiveColumns(viewWidth);
}

double ResponsiveAlbumGrid::cellWidthFor(int viewWidth) {
    const int columns = columnsFor(viewWidth);
    // With 3 columns at 360 px: (360 − 30 − 24) / 3 = 102. A view narrower than its padding and
    // gaps gives 0, not a negative width.
    return qMax(0.0, (viewWidth - kOuterPadding - (columns - 1) * kSpacing) / columns);
}

int ResponsiveAlbumGrid::columns() const {
    return columnsFor(_viewWidth->width());
}

double ResponsiveAlbumGrid::cellWidth() const {
    return cellWidthFor(_viewWidth->width());
}

int ResponsiveAlbumGrid::_contentHeight(int viewWidth) const {
    if (_tiles.isEmpty())
        return 0;
    const int columns = columnsFor(viewWidth);
    // Rounds up: 7 tiles in 3 columns make 3 rows. With 102 px cells that is 3 × 152 + 2 × 12 =
    // 480 px.
    const int rows = (int(_tiles.size()) + columns - 1) / columns;
    const double tile = cellWidthFor(viewWidth) + kTileExtra;
    return int(std::ceil(rows * tile + (rows - 1) * kSpacing));
}

QSize ResponsiveAlbumGrid::sizeHint() const {
    const int view = _viewWidth->width();
    return {int(std::ceil(view - kOuterPadding)), _contentHeight(view)};
}

int ResponsiveAlbumGrid::heightForWidth(int) const {
    // The offered width is ignored because the columns follow the view's width, not the grid's.
    return _contentHeight(_viewWidth->width());
}

void ResponsiveAlbumGrid::_place() {
    const int view = _viewWidth->width();
    const int columns = columnsFor(view);
    const double cell = cellWidthFor(view);
    const double tileHeight = cell + kTileExtra;
    for (int i = 0; i < _tiles.size(); ++i) {
        AlbumItemWidget *tile = _tiles[i];
        AlbumItemData data = tile->data();
        // Binds again only when the cell size changed, so repeated placements just move tiles.
        if (data.imageSize != cell) {
            data.imageSize = cell;
            tile->bind(std::move(data));
        }
        const int row = i / columns;
        const int column = i % columns;
        // With 3 columns and 102 px cells, tile 4 is in row 1, column 1, at x = 114 and y = 164.
        const double x = column * (cell + kSpacing);
        const double y = row * (tileHeight + kSpacing);
        tile->setGeometry(QRectF(x, y, cell, tileHeight).toRect());
    }
    // updateGeometry can make the parent resize the grid and so call _place again; remembering the
    // view width stops that from repeating. The initial −1 lets the first placement through.
    if (_placedFor != view) {
        _placedFor = view;
        updateGeometry();
    }
}

void ResponsiveAlbumGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

void ResponsiveAlbumGrid::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Comes before _place() so that the tiles are laid out with the width read after it.
    _viewWidth->follow();
    _place();
}
