#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractButton;

// The picture area of the feedback forms: a grid of three columns of square cells, one per entry of pictures in
// order; a path is a picture cell (the file cropped to fill the cell, with a delete button), an empty entry the
// add tile. The grid keeps no list of its own: the form hands it the list and is told of additions and deletions.
// It is as tall as its rows and does not scroll; its cells follow its width up to kMaxCellSide.
class FeedbackImageWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kSpacing = 15;
    static constexpr int kRadius = 8;
    static constexpr int kDeleteButtonSize = 22;
    // A cell is never wider than on a phone-wide form: a wide window keeps three thumbnail-sized cells at the
    // left instead of squares a third of the window wide.
    static constexpr int kMaxCellSide = 120;

    using PathCallback = std::function<void(const QString &path)>;

    FeedbackImageWidget(QStringList pictures, PathCallback onPictureAdded, PathCallback onPictureDeleted,
                        QWidget *parent = nullptr);

    const QStringList &pictures() const { return _pictures; }
    // The form's new list; the cells are made anew, the decoded pictures kept.
    void setPictures(const QStringList &pictures);

    // The add tile, when the list holds one.
    QAbstractButton *addTile() const;
    // The delete button of the picture cell showing path, if any.
    QAbstractButton *deleteButtonOf(const QString &path) const;
    // The cells in list order.
    const QList<QWidget *> &cells() const { return _cells; }
    int cellSide() const { return cellSideFor(width()); }
    // How many times a file was read and decoded (once per path and cell size).
    int decodeCount() const { return _decodes; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height the widget takes at a width; it holds that height fixed as its width changes.
    int heightForWidth(int width) const override;

    // The file at path, cropped to fill a square of side pixels; a null image when it cannot be decoded.
    static QImage coverSquare(const QString &path, int side);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class FeedbackPictureCell;
    static int cellSideFor(int width);
    void rebuild();
    void placeCells();
    void fitHeight();
    void showImageSelector();
    QImage pictureFor(const QString &path, int side);

    QStringList _pictures;
    PathCallback _onPictureAdded;
    PathCallback _onPictureDeleted;
    QList<QWidget *> _cells;
    struct DecodedPicture {
        int side = 0; // device pixels
        QImage image;
    };
    QHash<QString, DecodedPicture> _decoded; // by path, at the size it was last decoded at
    int _decodes = 0;
    bool _selecting = false;
};
