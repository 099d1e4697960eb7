#pragma once

#include "bean/album_bean.h"
#include "utils/shared_record.h"
#include "widget/album_more_menu_button.h"

#include "widget/painted_item_layout.h"
#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QStaticText>
#include <QString>

#include <QWidget>

#include <optional>
#include <vector>

struct ThemeData;
class KeyboardFocus;
class ViewWidth;

// How an album shows: grid and responsiveGrid draw a tile with a large cover, list a row with a small one.
enum class AlbumItemStyle { grid, list, responsiveGrid };
QString toString(AlbumItemStyle style);

// Everything a list hands one album row or tile. Rows of a virtual list are re-bound to other values as they
// scroll, so this is a plain value; the record and a caller's menu are shared, not copied, by its copies.
struct AlbumItemData {
    SharedRecord<AlbumBean> album;
    AlbumItemStyle style = AlbumItemStyle::list;
    // A caller's menu, replacing the default one in the row (tiles have none of it).
    SharedRecord<AlbumMoreMenuButtonParams> moreMenuButton;
    // The tile's cover side; the default grid side when none.
    std::optional<double> imageSize;
    bool showMoreMenu = false;
    // The last row of its list: no divider under it.
    bool isLast = false;
};

// What a row or tile shows, read from its album; missing texts are empty, a missing play count "0".
struct AlbumItemValues {
    QString id;
    QString name;
    QString cover;
    QString podcastName;
    QString podcastIcon;
    QString playedCount;
    qint64 episodeCount = 0;

    static AlbumItemValues resolve(const AlbumItemData &data);
};

// The item's accessibility label: its parts joined by "，".
QString albumItemLabel(const AlbumItemValues &values);

// One painted piece of a row or tile, in widget coordinates.
struct AlbumItemPiece {
    enum class Kind {
        cover,
        name,
        podcastIcon,
        podcastName,
        countText,    // the row's "共N节"
        listenerIcon, // the row's
        playedText,   // the row's play count
        countBadge,   // the tile's "共N节" over the cover
        playedBadge,  // the tile's listener icon and play count over the cover
        menuButton,   // the default menu
        callerMenuButton,
        divider,
    };
    Kind kind;
    QRectF rect;
    QString text;
    QColor color;
    QFont font;
    int lines = 1;
    double radius = 0;
    bool centred = false; // text lines centred in the rect's width
};

// A row's or tile's computed layout.
using AlbumItemLayout = PaintedItemLayout<AlbumItemPiece>;

// The one row and tile of every album list. It paints itself from one computed layout; its only child widget
// is the menu button shown. A tap, Enter or Space opens the album page. To assistive technology it is one
// button whose name is the joined label and whose only child is the menu button. Tiles size their cover from
// the width of the view they lie in (ViewWidth), and follow it as the view is resized.
class AlbumItemWidget : public QWidget {
    Q_OBJECT
public:
    static const QString albumRoute;

    explicit AlbumItemWidget(AlbumItemData data = {}, QWidget *parent = nullptr);
    ~AlbumItemWidget() override;

    void bind(AlbumItemData data);
    const AlbumItemData &data() const { return _data; }
    const AlbumItemValues &values() const { return _values; }
    const AlbumItemLayout &itemLayout() const { return _layout; }
    QString accessibleLabel() const;

    // Tiles: the columns of the responsive grid at a view width, and the cover side at it.
    static int responsiveColumns(int viewWidth);
    static double tileSide(const AlbumItemData &data, int viewWidth);
    // The item's height at a view width, from its style and present lines only (never from laying out text).
    static int itemHeight(const AlbumItemData &data, int viewWidth);
    static AlbumItemLayout computeLayout(const AlbumItemData &data, const AlbumItemValues &values, int width,
                                         int viewWidth, const ThemeData &theme);
    // The width of the view the item lies in: its scroll area's viewport, else its window (its own when it is one).
    int viewWidth() const;

    // The default menu or the caller's; null or hidden when the layout has none.
    AlbumMoreMenuButton *menuButton() const { return _menuButton; }
    AlbumMoreMenuButton *callerMenuButton() const { return _callerMenuButton; }
    // The buttons shown, in order: what assistive technology sees inside the item.
    QList<QWidget *> shownButtons() const;

    // Opens the album page, as a tap on the item does.
    void tap();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _relayout();
    void _placeChildren();
    void _prepareTexts();
    void _followView();
    bool _isTile() const;

    // One line of a text piece as painted, shaped once after each layout.
    struct PaintedLine {
        QStaticText text;
        QPointF at;
    };

    AlbumItemData _data;
    AlbumItemValues _values;
    AlbumItemLayout _layout;
    int _laidOutViewWidth = -1;
    bool _pressed = false;
    AlbumMoreMenuButton *_menuButton = nullptr;
    AlbumMoreMenuButton *_callerMenuButton = nullptr;
    ViewWidth *_viewWidth;
    std::vector<std::vector<PaintedLine>> _texts;
    bool _textsReady = false;
    KeyboardFocus *_keyboardFocus = nullptr;
};
