#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

// A picture of the app's resources (":/images/..."), drawn scaled into a fixed logical size so that it stays
// smooth at any device pixel ratio.
class AssetImage : public QWidget {
    Q_OBJECT
public:
    AssetImage(const QString &path, QSize size, QWidget *parent = nullptr);

    const QString &path() const { return _path; }
    bool isNull() const { return _image.isNull(); }

    // An icon over the picture as its file gives it (a null icon for a missing file). The picture is read once and
    // kept in the pixmap cache, so the icons of one file share the scaled copies Qt keeps for them there: an icon
    // read from the file anew for every page would leave a new set of copies behind for every page.
    static QIcon sharedIcon(const QString &path);
    // The picture at path read at pixels (a drawing drawn at that size, a bitmap scaled to it; an empty size reads
    // it as its file gives it). Each path and size is read once and kept, so painting never reads the file again.
    static QImage sharedPicture(const QString &path, QSize pixels = QSize());

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _path;
    QPixmap _image;
};
