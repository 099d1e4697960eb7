/*
 * Turns SVG drawings into pixmaps of a given logical size and pixel ratio, and keeps each result
 * in a hash so that the same request costs only a lookup afterwards. Built-in shapes get their
 * colour by text replacement before they are parsed, while drawings loaded by path keep their own
 * colours. Both go through render(), which gives a transparent picture instead of a null one when
 * nothing can be read. The hashes are plain function statics holding QPixmaps, so calls belong on
 * the GUI thread, and nothing here removes an entry.
 */
#include "widget/episode_icons.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>

namespace {
// Each drawing is on a 24-unit grid; "currentColor" is replaced by the colour asked for.
const char *svgOf(EpisodeIcons::Shape shape) {
    using S = EpisodeIcons::Shape;
    switch (shape) {
    case S::videoCamera:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="2" y="6" width="13" height="12" rx="2" fill="currentColor"/><path d="M16 10.5l6-3.5v10l-6-3.5z" fill="currentColor"/></svg>)";
    case S::article:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><rect x="4" y="3" width="16" height="18" rx="2"/><path d="M8 8h8M8 12h8M8 16h5"/></svg>)";
    case S::file:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"><path d="M6 2h8l5 5v15H6z"/><path d="M14 2v5h5"/></svg>)";
    case S::picture:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"><rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="10" r="2"/><path d="M4 18l5-5 4 4 3-3 5 5"/></svg>)";
    // Only the disc takes the asked colour. The tick is fixed white, so on a white disc it would
    // not show.
    case S::checkCircle:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M7 12.5l3.2 3.2L17 9" fill="none" stroke="#ffffff" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
    case S::document:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M6 2h8l5 5v15H6z"/><path d="M14 2v5h5"/><path d="M9 13h7M9 17h5"/></svg>)";
    case S::moreVertical:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="currentColor"><circle cx="12" cy="5" r="2"/><circle cx="12" cy="12" r="2"/><circle cx="12" cy="19" r="2"/></svg>)";
    case S::speaker:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M3 9h4l5-4v14l-5-4H3z" fill="currentColor"/><path d="M16 8.5a5 5 0 0 1 0 7M18.5 6a8.5 8.5 0 0 1 0 12" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/></svg>)";
    case S::share:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><circle cx="18" cy="5" r="3"/><circle cx="6" cy="12" r="3"/><circle cx="18" cy="19" r="3"/><path d="M8.6 10.5l6.8-4M8.6 13.5l6.8 4"/></svg>)";
    case S::deleteOutline:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 7h16M9 7V4h6v3M6 7l1 14h10l1-14M10 11v6M14 11v6"/></svg>)";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "";
}

// Drawn by Qt's SVG image plugin, which loads the SVG library with the first drawing rather than with every start.
QPixmap render(const QByteArray &svg, int size, qreal dpr) {
    QBuffer source;
    source.setData(svg);
    source.open(QIODevice::ReadOnly);
    // The format is named because a memory buffer has no file suffix to tell it by.
    QImageReader reader(&source, "svg");
    // Set before read(), so the drawing is rasterised at device resolution instead of being
    // enlarged afterwards: size 18 at ratio 2 gives 36 x 36 pixels.
    reader.setScaledSize(QSize(size, size) * dpr);
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    // A drawing that cannot be read still yields a pixmap of the expected size, so callers can
    // paint and cache the result without a check.
    if (pixmap.isNull()) {
        pixmap = QPixmap(QSize(size, size) * dpr);
        pixmap.fill(Qt::transparent);
    }
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}
} // namespace

namespace EpisodeIcons {
QPixmap pixmap(Shape shape, int size, const QColor &color, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    // HexArgb keeps the alpha in the key, so a faded icon and an opaque one of the same RGB do not
    // share an entry.
    const QString key =
        QStringLiteral("%1/%2/%3/%4").arg(int(shape)).arg(size).arg(color.name(QColor::HexArgb)).arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QByteArray svg(svgOf(shape));
    // The renderer reads an opaque colour; the alpha goes into the painting instead.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QPixmap drawn = render(svg, size, devicePixelRatio);
    if (color.alpha() != 255) {
        QPixmap faded(drawn.size());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(color.alphaF());
        painter.drawPixmap(0, 0, drawn);
        painter.end();
        faded.setDevicePixelRatio(devicePixelRatio);
        drawn = faded;
    }
    cache.insert(key, drawn);
    return drawn;
}

QIcon icon(Shape shape, int size, const QColor &color) {
    QIcon result;
    // Two pixel ratios of one logical size, so that QIcon has a denser pixmap to pick on a
    // high-density screen.
    result.addPixmap(pixmap(shape, size, color, 1.0));
    result.addPixmap(pixmap(shape, size, color, 2.0));
    return result;
}

QPixmap asset(const QString &path, int size, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    // No colour in this key, as the drawing brings its own.
    const QString key = QStringLiteral("%1/%2/%3").arg(path).arg(size).arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QFile file(path);
    QByteArray svg;
    // The suffix of the path plays no part: the bytes are read as SVG even from a path ending in
    // .webp. A file that does not open leaves svg empty, and the transparent result is cached too,
    // so it is not tried again at each paint.
    if (file.open(QIODevice::ReadOnly))
        svg = file.readAll();
    const QPixmap drawn = render(svg, size, devicePixelRatio);
    cache.insert(key, drawn);
    return drawn;
}
} // namespace EpisodeIcons
