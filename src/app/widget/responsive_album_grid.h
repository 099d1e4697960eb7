#pragma once

#include "bean/album_bean.h"

#include <QList>
#include <QWidget>

class AlbumItemWidget;
class ViewWidth;

// Albums as a grid of tiles whose columns follow the width w of the view it lies in (not the grid's own): the
// viewport of its scroll area, which a shown scroll bar narrows, else the window. 3 columns, then 4, 5, 6 and 7
// from 600, 800, 1000 and 1200 px. A cell is (w − 30 − (columns − 1) × 12) / columns wide, a tile the cell's width
// and 50 px more high, with 12 px between columns and rows; the grid shows the first limit albums. It has no
// padding and no scrolling of its own: it sits in its parent's scroll area at the height of its rows, and follows
// the view as it is resized.
class ResponsiveAlbumGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSpacing = 12;
    static constexpr double kOuterPadding = 30;
    static constexpr double kTileExtra = 50;

    ResponsiveAlbumGrid(QList<AlbumBean> albums, int limit, QWidget *parent = nullptr);

    static int columnsFor(int viewWidth);
    static double cellWidthFor(int viewWidth);

    int columns() const;
    double cellWidth() const;
    QList<AlbumItemWidget *> tiles() const { return _tiles; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int _contentHeight(int viewWidth) const;
    void _place();

    QList<AlbumItemWidget *> _tiles;
    ViewWidth *_viewWidth;
    int _placedFor = -1;
};
