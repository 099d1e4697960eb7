#pragma once

#include "bean/album_bean.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AlbumItemWidget;

// Albums as a grid of tiles whose columns follow the window's width (not the grid's own): 3, then 4, 5, 6 and 7
// from 600, 800, 1000 and 1200 px. A cell is (w − 30 − (columns − 1) × 12) / columns wide, a tile the cell's width
// and 50 px more high, with 12 px between columns and rows; the grid shows the first limit albums. It has no
// padding and no scrolling of its own: it sits in its parent's scroll area at the height of its rows, and follows
// the window as it is resized.
class ResponsiveAlbumGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSpacing = 12;
    static constexpr double kOuterPadding = 30;
    static constexpr double kTileExtra = 50;

    ResponsiveAlbumGrid(QList<AlbumBean> albums, int limit, QWidget *parent = nullptr);

    static int columnsFor(int windowWidth);
    static double cellWidthFor(int windowWidth);

    int columns() const { return columnsFor(_windowWidth()); }
    double cellWidth() const { return cellWidthFor(_windowWidth()); }
    QList<AlbumItemWidget *> tiles() const { return _tiles; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int _windowWidth() const;
    int _contentHeight(int windowWidth) const;
    void _place();

    QList<AlbumItemWidget *> _tiles;
    QPointer<QWidget> _watchedWindow;
    int _placedFor = -1;
};
