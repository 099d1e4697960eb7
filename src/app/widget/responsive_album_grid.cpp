#include "widget/responsive_album_grid.h"

#include "widget/album_item_widget.h"

#include <QEvent>

#include <cmath>

ResponsiveAlbumGrid::ResponsiveAlbumGrid(QList<AlbumBean> albums, int limit, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("responsiveAlbumGrid"));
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

int ResponsiveAlbumGrid::columnsFor(int windowWidth) {
    return AlbumItemWidget::responsiveColumns(windowWidth);
}

double ResponsiveAlbumGrid::cellWidthFor(int windowWidth) {
    const int columns = columnsFor(windowWidth);
    return qMax(0.0, (windowWidth - kOuterPadding - (columns - 1) * kSpacing) / columns);
}

int ResponsiveAlbumGrid::_windowWidth() const {
    const QWidget *top = window();
    return top && top != this ? top->width() : width();
}

int ResponsiveAlbumGrid::_contentHeight(int windowWidth) const {
    if (_tiles.isEmpty())
        return 0;
    const int columns = columnsFor(windowWidth);
    const int rows = (int(_tiles.size()) + columns - 1) / columns;
    const double tile = cellWidthFor(windowWidth) + kTileExtra;
    return int(std::ceil(rows * tile + (rows - 1) * kSpacing));
}

QSize ResponsiveAlbumGrid::sizeHint() const {
    const int window = _windowWidth();
    return {int(std::ceil(window - kOuterPadding)), _contentHeight(window)};
}

int ResponsiveAlbumGrid::heightForWidth(int) const {
    return _contentHeight(_windowWidth());
}

void ResponsiveAlbumGrid::_place() {
    const int window = _windowWidth();
    const int columns = columnsFor(window);
    const double cell = cellWidthFor(window);
    const double tileHeight = cell + kTileExtra;
    for (int i = 0; i < _tiles.size(); ++i) {
        AlbumItemWidget *tile = _tiles[i];
        AlbumItemData data = tile->data();
        if (data.imageSize != cell) {
            data.imageSize = cell;
            tile->bind(std::move(data));
        }
        const int row = i / columns;
        const int column = i % columns;
        const double x = column * (cell + kSpacing);
        const double y = row * (tileHeight + kSpacing);
        tile->setGeometry(QRectF(x, y, cell, tileHeight).toRect());
    }
    if (_placedFor != window) {
        _placedFor = window;
        updateGeometry();
    }
}

void ResponsiveAlbumGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

void ResponsiveAlbumGrid::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        if (_watchedWindow && _watchedWindow != this)
            _watchedWindow->installEventFilter(this);
    }
    _place();
}

bool ResponsiveAlbumGrid::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _watchedWindow && event->type() == QEvent::Resize)
        _place();
    return QWidget::eventFilter(watched, event);
}
