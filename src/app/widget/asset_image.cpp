#include "widget/asset_image.h"

#include <QPainter>

AssetImage::AssetImage(const QString &path, QSize size, QWidget *parent) : QWidget(parent), _path(path), _image(path) {
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AssetImage::paintEvent(QPaintEvent *) {
    if (_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), _image);
}
