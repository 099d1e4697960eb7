/*
 * Shows a list of picture paths as a grid of square cells and reports the user's wishes to add or
 * delete through two callbacks. Neither action changes the list here: the owner alters its own
 * list and passes it to setPictures, which runs rebuild to replace the cells, place them and fix
 * the height. Picture cells ask the grid for their image when they paint, and the grid keeps one
 * decoded image per path, so new cells reuse what earlier ones decoded. Sizes follow from the
 * width alone, through cellSideFor.
 */
#include "widget/feedback_image_widget.h"

#include "design/my_theme.h"
#include "dialog/carme_gallery_dialog.h"
#include "utils/guarded_context.h"
#include "widget/accessible_leaf_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {
const QColor kPictureBorder(0xE6, 0xE6, 0xE6);
const QColor kTileBorder(0xDD, 0xDD, 0xDD);
const QColor kTileDimmed(0xB0, 0xB0, 0xB0);
const QColor kDeleteCircle(0, 0, 0, 0x8C);
const QString kAddPictureText = QStringLiteral("添加图片");

// A picture frame with a small plus at its lower right: the add-picture icon, drawn on a 24-unit grid.
void paintAddPictureIcon(QPainter &painter, const QRectF &box, const QColor &color) {
    // The painter is scaled so that the path can use the 24-unit grid, and the pen scales with it:
    // a 20 pixel box gives a factor of 0.83 and a stroke of 1.5 pixels. Without the restore at the
    // end, the caller's text would be scaled too.
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath frame;
    frame.moveTo(14, 4);
    frame.lineTo(5, 4);
    frame.quadTo(3, 4, 3, 6);
    frame.lineTo(3, 19);
    frame.quadTo(3, 21, 5, 21);
    frame.lineTo(18, 21);
    frame.quadTo(20, 21, 20, 19);
    frame.lineTo(20, 11);
    painter.drawPath(frame);
    // A mountain and a sun inside the frame.
    painter.drawPolyline(
        QPolygonF({QPointF(5.5, 18), QPointF(10, 12.5), QPointF(13, 16), QPointF(15, 14), QPointF(17.5, 18)}));
    painter.drawEllipse(QPointF(8.5, 8.5), 1.4, 1.4);
    // The plus.
    painter.drawLine(QPointF(19, 2), QPointF(19, 8));
    painter.drawLine(QPointF(16, 5), QPointF(22, 5));
    painter.restore();
}

// Enter and Return press a focused cell button as Space does.
bool feedbackCellActivates(QKeyEvent *event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// The dimmed add tile: a bordered box with the icon and "添加图片" below it.
class FeedbackAddTile : public QAbstractButton {
public:
    explicit FeedbackAddTile(QWidget *parent) : QAbstractButton(parent) {
        // Before anything names the button, or its accessible node is made without the leaf's rules.
        makeAccessibleLeafButton(this);
        setObjectName(QStringLiteral("feedbackAddPicture"));
        setText(kAddPictureText);
        setAccessibleName(kAddPictureText);
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab; a click does not leave a focus ring behind.
        setFocusPolicy(Qt::TabFocus);
        // Makes the tile repaint when the pointer enters or leaves; the brush in paintEvent
        // depends on underMouse().
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in from the edge, a one pixel outline falls on whole pixels and is not cut
        // off at the widget's border.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(hasFocus() ? lightTheme().color(ColorRole::primary) : kTileBorder, hasFocus() ? 2 : 1));
        painter.setBrush(isDown() ? QColor(0, 0, 0, 12) : underMouse() ? QColor(0, 0, 0, 6) : QColor(Qt::white));
        painter.drawRoundedRect(box, FeedbackImageWidget::kRadius, FeedbackImageWidget::kRadius);

        QFont font = lightTheme().font(TextRole::bodySmall);
        font.setPixelSize(12);
        const int textHeight = QFontMetrics(font).height();
        // The icon is 16% of the width, held between 20 and 44 pixels. A 120 pixel tile gives
        // 19.2, so the icon is 20 pixels.
        const qreal icon = std::clamp(width() * 0.16, 20.0, 44.0);
        // Centres the icon, a gap of 6 and the text as one block. With a height of 120, an icon of
        // 20 and a text height of 16, the block starts at (120 - 20 - 6 - 16) / 2 = 39.
        const qreal top = (height() - icon - 6 - textHeight) / 2.0;
        paintAddPictureIcon(painter, QRectF((width() - icon) / 2.0, top, icon, icon), kTileDimmed);
        painter.setFont(font);
        painter.setPen(kTileDimmed);
        painter.drawText(QRectF(0, top + icon + 6, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, text());
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (feedbackCellActivates(event)) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};

// The white close on a dark translucent circle at a picture's top right corner.
class FeedbackDeleteButton : public QAbstractButton {
public:
    explicit FeedbackDeleteButton(QWidget *parent) : QAbstractButton(parent) {
        makeAccessibleLeafButton(this);
        setObjectName(QStringLiteral("feedbackDeletePicture"));
        setAccessibleName(QStringLiteral("删除图片"));
        setToolTip(QStringLiteral("删除图片"));
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab; a click does not leave a focus ring behind.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(FeedbackImageWidget::kDeleteButtonSize, FeedbackImageWidget::kDeleteButtonSize);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // One pixel of room on each side holds the outer half of the two pixel focus ring.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(hasFocus() ? QPen(lightTheme().color(ColorRole::primary), 2) : Qt::NoPen);
        painter.setBrush(isDown() ? QColor(0, 0, 0, 0xC0) : kDeleteCircle);
        painter.drawEllipse(circle);
        // The cross keeps clear of the circle: at 22 pixels the inset is about 7, so its strokes
        // run from 7 to 15.
        const qreal inset = width() * 0.32;
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(inset, inset), QPointF(width() - inset, height() - inset));
        painter.drawLine(QPointF(width() - inset, inset), QPointF(inset, height() - inset));
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (feedbackCellActivates(event)) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
};
} // namespace

// One picture: the decoded file in a rounded frame with a thin border, and its delete button over the corner.
class FeedbackPictureCell : public QWidget {
public:
    FeedbackPictureCell(const QString &path, FeedbackImageWidget *grid) : QWidget(grid), _path(path), _grid(grid) {
        setObjectName(QStringLiteral("feedbackPicture"));
        _delete = new FeedbackDeleteButton(this);
        // Only the path is reported; this cell stays until the owner hands over a list without it.
        // The path is captured by value, and the grid is the cell's parent, so it outlives the
        // connection.
        connect(_delete, &QAbstractButton::clicked, this, [grid, path] {
            if (grid->_onPictureDeleted)
                grid->_onPictureDeleted(path);
        });
    }
    const QString &path() const { return _path; }
    QAbstractButton *deleteButton() const { return _delete; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        _delete->move(width() - _delete->width() - 4, 4);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath clip;
        clip.addRoundedRect(frame, FeedbackImageWidget::kRadius, FeedbackImageWidget::kRadius);
        // The file is read here, on the first paint at a given size, not when the cell is made. A
        // null image means it could not be decoded and leaves a plain grey cell.
        const QImage picture = _grid->pictureFor(_path, width());
        painter.save();
        painter.setClipPath(clip);
        if (picture.isNull())
            painter.fillRect(rect(), QColor(0xF2, 0xF2, 0xF2));
        else
            painter.drawImage(QRectF(rect()), picture);
        painter.restore();
        // Drawn after the clip is lifted, since the clip runs along the middle of this line and
        // would cut away its outer half.
        painter.setPen(QPen(kPictureBorder, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(clip);
    }

private:
    QString _path;
    FeedbackImageWidget *_grid;
    QAbstractButton *_delete;
};

FeedbackImageWidget::FeedbackImageWidget(QStringList pictures, PathCallback onPictureAdded,
                                         PathCallback onPictureDeleted, QWidget *parent)
    : QWidget(parent), _pictures(std::move(pictures)), _onPictureAdded(std::move(onPictureAdded)),
      _onPictureDeleted(std::move(onPictureDeleted)) {
    setObjectName(QStringLiteral("feedbackImageWidget"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rebuild();
}

// Makes all cells anew even when the list is unchanged. This is the only way the grid's content
// changes after construction.
void FeedbackImageWidget::setPictures(const QStringList &pictures) {
    _pictures = pictures;
    rebuild();
}

void FeedbackImageWidget::rebuild() {
    // Focus inside a cell that goes away moves on to the add tile or the grid's next neighbour.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    // Hidden at once so that old and new cells are not seen together, but deleted later: a delete
    // callback may call setPictures while the clicked cell is still handling its own signal.
    for (QWidget *cell : std::as_const(_cells)) {
        cell->hide();
        cell->deleteLater();
    }
    _cells.clear();
    // Forgets the images of paths that left the list, so the store does not outgrow it. A path
    // that is removed and added again is decoded afresh.
    for (auto it = _decoded.begin(); it != _decoded.end();) {
        if (_pictures.contains(it.key()))
            ++it;
        else
            it = _decoded.erase(it);
    }
    for (const QString &entry : std::as_const(_pictures)) {
        if (entry.isEmpty()) {
            auto *tile = new FeedbackAddTile(this);
            connect(tile, &QAbstractButton::clicked, this, &FeedbackImageWidget::showImageSelector);
            _cells << tile;
        } else {
            _cells << new FeedbackPictureCell(entry, this);
        }
    }
    // Cells get their places before they are shown, so none appears at a default position. The
    // explicit show is needed because children added to a visible widget start hidden.
    placeCells();
    for (QWidget *cell : std::as_const(_cells))
        cell->show();
    fitHeight();
    // The add tile is preferred. Without one, each cell is a picture cell, which is what makes the
    // static_cast below valid. An empty list leaves nothing in the grid to focus.
    if (hadFocus) {
        if (QAbstractButton *tile = addTile())
            tile->setFocus(Qt::OtherFocusReason);
        else if (!_cells.isEmpty())
            static_cast<FeedbackPictureCell *>(_cells.first())->deleteButton()->setFocus(Qt::OtherFocusReason);
    }
}

int FeedbackImageWidget::cellSideFor(int width) {
    // Takes the two gaps off and shares the rest by three. A width of 360 gives (360 - 30) / 3 =
    // 110; a width of 500 gives 156, cut to 120; a width below 30 gives 0, not a negative side.
    return std::clamp((width - (kColumns - 1) * kSpacing) / kColumns, 0, kMaxCellSide);
}

int FeedbackImageWidget::heightForWidth(int width) const {
    // Rounds up, so a partly filled row counts in full: four entries give (4 + 2) / 3 = 2 rows. At
    // a width of 360 that is 2 * 110 + 15 = 235 pixels.
    const int rows = int((_pictures.size() + kColumns - 1) / kColumns);
    if (rows == 0)
        return 0;
    return rows * cellSideFor(width) + (rows - 1) * kSpacing;
}

QSize FeedbackImageWidget::sizeHint() const {
    // The width at which cells just reach their largest side: 3 * 120 + 2 * 15 = 390.
    const int width = kColumns * kMaxCellSide + (kColumns - 1) * kSpacing;
    return {width, heightForWidth(width)};
}

QSize FeedbackImageWidget::minimumSizeHint() const {
    // Wide enough for three cells of 40 pixels, 150 in all. The height is left at zero because
    // fitHeight sets the real one.
    return {3 * 40 + 2 * kSpacing, 0};
}

void FeedbackImageWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Cells depend on the width only, so they can be placed before the height is settled.
    placeCells();
    fitHeight();
}

void FeedbackImageWidget::fitHeight() {
    // The height follows from the width and the rows; held fixed so any layout or scroll area keeps it.
    const int height = heightForWidth(width());
    // fitHeight runs inside resizeEvent, and setting the height can cause another resize. The
    // check ends that round once the height is right.
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

void FeedbackImageWidget::placeCells() {
    // Fills the rows from left to right. With a side of 110, the entry at index 4 is in row 1,
    // column 1, at (125, 125).
    const int side = cellSide();
    for (qsizetype i = 0; i < _cells.size(); ++i) {
        const int row = int(i / kColumns);
        const int column = int(i % kColumns);
        _cells[i]->setGeometry(column * (side + kSpacing), row * (side + kSpacing), side, side);
    }
    // Keyboard order follows the list order.
    QWidget *previous = nullptr;
    for (QWidget *cell : std::as_const(_cells)) {
        QWidget *focusable = cell;
        // A picture cell takes no focus itself; its delete button is the tab stop, so that is what
        // goes into the chain.
        if (auto *picture = dynamic_cast<FeedbackPictureCell *>(cell))
            focusable = picture->deleteButton();
        if (previous)
            setTabOrder(previous, focusable);
        previous = focusable;
    }
}

// Searches the current cells. The pointer is good only until the next rebuild, which replaces the
// tile.
QAbstractButton *FeedbackImageWidget::addTile() const {
    for (QWidget *cell : _cells) {
        if (auto *tile = dynamic_cast<FeedbackAddTile *>(cell))
            return tile;
    }
    return nullptr;
}

QAbstractButton *FeedbackImageWidget::deleteButtonOf(const QString &path) const {
    // If the same path is listed twice, the first cell's button is returned.
    for (QWidget *cell : _cells) {
        if (auto *picture = dynamic_cast<FeedbackPictureCell *>(cell); picture && picture->path() == path)
            return picture->deleteButton();
    }
    return nullptr;
}

QImage FeedbackImageWidget::coverSquare(const QString &path, int side) {
    if (side <= 0)
        return {};
    QImageReader reader(path);
    // Applies the orientation stored in the file before scaling and cropping, so that the crop is
    // taken from the upright picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The shorter edge is scaled to the side and the excess of the longer one is cut equally at
    // both ends: 4000 x 3000 at side 120 becomes 160 x 120, and the copy starts at x = 20.
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

QImage FeedbackImageWidget::pictureFor(const QString &path, int side) {
    // Decoded at the cell's size in device pixels, and again only when that size changes.
    const qreal ratio = devicePixelRatioF();
    // Rounded up so that a fractional ratio does not leave the image short: a side of 110 at 1.25
    // is 137.5, so 138 pixels.
    const int pixels = int(std::ceil(side * ratio));
    const auto found = _decoded.constFind(path);
    // A failed decode is stored as well, as a null image, so an unreadable file is not tried again
    // at each repaint.
    if (found != _decoded.cend() && found->side == pixels)
        return found->image;
    ++_decodes;
    QImage image = coverSquare(path, pixels);
    image.setDevicePixelRatio(ratio);
    // Replaces the entry of another size, so each path holds one image.
    _decoded.insert(path, DecodedPicture{pixels, image});
    return image;
}

void FeedbackImageWidget::showImageSelector() {
    // One sheet at a time, however often the tile is pressed.
    if (_selecting)
        return;
    _selecting = true;
    // The grid comes in as a parameter, not a capture: parameters are copied into the coroutine's
    // frame, while captures would die with this temporary lambda at the first suspension.
    startDetached([](QPointer<FeedbackImageWidget> grid) -> QCoro::Task<> {
        QCoro::Task<QVariant> opened = CarmeGalleryDialog::open(grid);
        const QVariant result = co_await std::move(opened);
        // The grid may have been destroyed while the dialog was open; the QPointer is then null
        // and no member may be touched.
        if (!grid)
            co_return;
        // Cleared for a cancelled dialog too, or the tile would stay dead. It is done before the
        // callback, which may make the owner rebuild the grid.
        grid->_selecting = false;
        if (const std::optional<QString> path = CarmeGalleryDialog::pickedPath(result); path && grid->_onPictureAdded)
            grid->_onPictureAdded(*path);
    }(QPointer<FeedbackImageWidget>(this)));
}
