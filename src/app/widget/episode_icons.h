#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The small icons of the episode rows and their menu: our own SVG drawings, rasterised once per shape, size,
// colour and pixel ratio and kept for the process, so painting a row never parses SVG again.
namespace EpisodeIcons {
enum class Shape {
    videoCamera,
    article,
    file,
    picture,
    checkCircle,
    document,
    moreVertical,
    speaker,
    share,
    deleteOutline,
};

QPixmap pixmap(Shape shape, int size, const QColor &color, qreal devicePixelRatio);
QIcon icon(Shape shape, int size, const QColor &color);

// A picture of the app's resources that is an SVG drawing (the detail row's listener, save and timer
// pictures), drawn in its own colours at size x size logical pixels.
QPixmap asset(const QString &path, int size, qreal devicePixelRatio);
} // namespace EpisodeIcons
