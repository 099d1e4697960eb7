#include "widget/asset_image.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

namespace {
// The picture of a resource, read once and kept in the pixmap cache: rendering a drawing from its file costs far
// more than building the widget that shows it, and a page shows the same few pictures every time it opens.
QPixmap cachedAssetPicture(const QString &path) {
    const QString key = QStringLiteral("assetImage|") + path;
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(path);
        if (!picture.isNull())
            QPixmapCache::insert(key, picture);
    }
    return picture;
}
} // namespace

AssetImage::AssetImage(const QString &path, QSize size, QWidget *parent)
    : QWidget(parent), _path(path), _image(cachedAssetPicture(path)) {
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AssetImage::paintEvent(QPaintEvent *) {
    if (_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(rect()), _image, QRectF(_image.rect()));
}

QIcon AssetImage::sharedIcon(const QString &path) {
    const QString key = QStringLiteral("assetIcon|") + path;
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QPixmap(path);
        if (picture.isNull())
            return QIcon();
        QPixmapCache::insert(key, picture);
    }
    return QIcon(picture);
}

QImage AssetImage::sharedPicture(const QString &path, QSize pixels) {
    // The app's pictures at the few sizes it shows them: the set stays small.
    static QHash<QString, QImage> read;
    const QString key =
        path + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x') + QString::number(pixels.height());
    auto it = read.constFind(key);
    if (it == read.constEnd()) {
        QImageReader reader(path);
        if (!pixels.isEmpty())
            reader.setScaledSize(pixels);
        it = read.insert(key, reader.read());
    }
    return *it;
}
