/*
 * Draws line icons as vector strokes and hands them out as pixmaps or a QIcon. icon() asks
 * pixmap() for two pixel densities; pixmap() looks in the shared pixmap cache first and, on a
 * miss, prepares a transparent pixmap and calls draw(). The coordinates in draw() lie on a 24 by
 * 24 grid with y growing downwards, and pixmap() scales that grid to the requested size. It also
 * sets a round-capped pen 2 units wide and no brush, which the shapes count on, so a shape needing
 * a fill sets its own brush.
 */
#include "widget/line_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace LineIcons {
namespace {
// A page with its top right corner folded over.
void drawFilePage(QPainter &p) {
    // The slanted edge from (14, 2.5) to (19, 7.5) is the cut corner, and the polyline after it
    // draws the flap. Marks placed on the page should keep within x 5.5 to 19 and, to clear the
    // flap, below y 7.5.
    p.drawPolygon(
        QPolygonF({QPointF(5.5, 2.5), QPointF(14, 2.5), QPointF(19, 7.5), QPointF(19, 21.5), QPointF(5.5, 21.5)}));
    p.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(14, 7.5), QPointF(19, 7.5)}));
}

// Small capitals centred in the page's lower part.
void drawFileLetters(QPainter &p, const QString &letters) {
    QFont font;
    font.setPixelSize(6);
    font.setBold(true);
    p.save();
    p.setFont(font);
    // The box starts at the page's left edge and is as wide as the page, 13.5 units, so the
    // letters are centred on it.
    p.drawText(QRectF(5.5, 11, 13.5, 8), Qt::AlignCenter, letters);
    p.restore();
}

// The switch has no default, so a shape without a case leaves the pixmap fully transparent. Cases
// that change the brush, the font or the transform do so between save and restore, so that later
// strokes in the same icon are not affected.
void draw(QPainter &p, Shape shape) {
    switch (shape) {
    case Shape::backArrow:
        p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 5.5), QPointF(4.5, 12), QPointF(11, 18.5)}));
        break;
    case Shape::share: {
        const QPointF top(17.5, 5.5), middle(6.5, 12), bottom(17.5, 18.5);
        const qreal r = 2.6;
        for (const QPointF &centre : {top, middle, bottom})
            p.drawEllipse(centre, r, r);
        // The lines stop at the rings and not at their centres, since the rings are not filled and
        // would show them. From (6.5, 12) towards (17.5, 5.5), 2.6 units along is about (8.7,
        // 10.7), where this line starts.
        p.drawLine(QPointF(8.8, 10.7), QPointF(15.2, 6.9));
        p.drawLine(QPointF(8.8, 13.3), QPointF(15.2, 17.1));
        break;
    }
    case Shape::openInNew: {
        QPainterPath frame;
        // The frame is an open path from (11, 4.5) round to (19.5, 13), which leaves the top right
        // corner free for the arrow. The quadTo calls round the other three corners by 2 units.
        frame.moveTo(11, 4.5);
        frame.lineTo(6.5, 4.5);
        frame.quadTo(4.5, 4.5, 4.5, 6.5);
        frame.lineTo(4.5, 17.5);
        frame.quadTo(4.5, 19.5, 6.5, 19.5);
        frame.lineTo(17.5, 19.5);
        frame.quadTo(19.5, 19.5, 19.5, 17.5);
        frame.lineTo(19.5, 13);
        p.drawPath(frame);
        p.drawPolyline(QPolygonF({QPointF(14, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 10)}));
        p.drawLine(QPointF(19.5, 4.5), QPointF(11, 13));
        break;
    }
    case Shape::email:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.8, 7), QPointF(12, 12.8), QPointF(20.2, 7)}));
        break;
    case Shape::copy: {
        p.drawRoundedRect(QRectF(9, 8, 11, 13), 2, 2);
        // Only the left and top edges of the rear sheet are drawn. Nothing is filled, so a whole
        // rectangle would show through the front sheet.
        QPainterPath back;
        back.moveTo(5, 16);
        back.lineTo(5, 5);
        back.quadTo(5, 3.5, 6.5, 3.5);
        back.lineTo(15, 3.5);
        p.drawPath(back);
        break;
    }
    case Shape::check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(9.8, 17.3), QPointF(19.5, 7)}));
        break;
    case Shape::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Shape::playlist:
        p.drawLine(QPointF(3.5, 6), QPointF(15, 6));
        p.drawLine(QPointF(3.5, 11), QPointF(15, 11));
        p.drawLine(QPointF(3.5, 16), QPointF(10, 16));
        p.save();
        // Takes the fill from the pen, so the triangle has the icon's colour; restore then returns
        // to no brush.
        p.setBrush(p.pen().color());
        p.drawPolygon(QPolygonF({QPointF(14, 14), QPointF(14, 20), QPointF(19.5, 17)}));
        p.restore();
        break;
    case Shape::home:
        // A roof over a house with its door.
        p.drawPolyline(QPolygonF({QPointF(3, 11.5), QPointF(12, 3.5), QPointF(21, 11.5)}));
        p.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(5.5, 20.5), QPointF(18.5, 20.5), QPointF(18.5, 9.5)}));
        p.drawPolyline(QPolygonF({QPointF(10, 20.5), QPointF(10, 14.5), QPointF(14, 14.5), QPointF(14, 20.5)}));
        break;
    case Shape::menu:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawLine(QPointF(4, 17.5), QPointF(20, 17.5));
        break;
    case Shape::playCircle:
        // With half the pen's width added, a radius of 9.5 reaches 10.5 units from the centre,
        // from 1.5 to 22.5, and so stays inside the grid. The other circled icons use the same
        // circle and line up with this one.
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.save();
        p.setBrush(p.pen().color());
        // The outline adds half its width around the filled triangle: 0.6 units here, where the 2
        // unit pen would add 1 and make the mark look heavy.
        p.setPen(QPen(p.pen().color(), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(QPolygonF({QPointF(10, 8), QPointF(10, 16), QPointF(16, 12)}));
        p.restore();
        break;
    case Shape::pauseCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(10, 8.5), QPointF(10, 15.5));
        p.drawLine(QPointF(14, 8.5), QPointF(14, 15.5));
        break;
    case Shape::replay10:
    case Shape::forward10: {
        const bool back = shape == Shape::replay10;
        // An almost closed circle whose open end carries an arrow head, with "10" inside.
        p.save();
        if (!back) {
            // Mirrors the drawing: a point is first scaled to -x and then moved by 24, so the
            // arrow tip at 8.5 ends up at 15.5. The digits are drawn after the restore, or they
            // would be mirrored too.
            p.translate(24, 0);
            p.scale(-1, 1);
        }
        // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock, and
        // a negative span runs clockwise. Starting at 100 degrees and running 300 clockwise ends
        // at 160, which leaves a 60 degree gap at the upper left for the arrow head.
        p.drawArc(QRectF(3, 3.5, 18, 18), 100 * 16, -300 * 16);
        p.drawPolyline(QPolygonF({QPointF(11.5, 0.8), QPointF(8.5, 3.8), QPointF(11.5, 6.8)}));
        p.restore();
        QFont font;
        font.setPixelSize(7);
        font.setBold(true);
        p.save();
        p.setFont(font);
        p.setPen(QPen(p.pen().color()));
        p.drawText(QRectF(5, 8, 14, 10), Qt::AlignCenter, QStringLiteral("10"));
        p.restore();
        break;
    }
    case Shape::errorCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        // A single point drawn with the round-capped pen comes out as a dot as wide as the stroke,
        // 2 units.
        p.drawPoint(QPointF(12, 16.5));
        break;
    case Shape::history:
        // Runs 320 degrees clockwise from 200 to 240, leaving a gap of 40 degrees at the lower
        // left. The arc starts near (4, 15.1), and the arrow head's tip at (4, 13.3) sits just
        // above that.
        p.drawArc(QRectF(3.5, 3, 18, 18), 200 * 16, -320 * 16);
        p.drawPolyline(QPolygonF({QPointF(2, 10), QPointF(4, 13.3), QPointF(7, 11)}));
        p.drawPolyline(QPolygonF({QPointF(12.5, 7.5), QPointF(12.5, 12), QPointF(15.5, 14)}));
        break;
    case Shape::folderOpen:
        // The folder's back with its tab, and its front flap tipped open.
        p.drawPolyline(QPolygonF({QPointF(4.5, 18.5), QPointF(3, 18.5), QPointF(3, 5.5), QPointF(9, 5.5),
                                  QPointF(11, 7.5), QPointF(18.5, 7.5), QPointF(18.5, 10.5)}));
        p.drawPolygon(QPolygonF({QPointF(3, 18.5), QPointF(6.5, 10.5), QPointF(21.5, 10.5), QPointF(18, 18.5)}));
        break;
    case Shape::trash:
        p.drawLine(QPointF(3.5, 6.5), QPointF(20.5, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9, 3.5), QPointF(15, 3.5), QPointF(15, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(5.5, 6.5), QPointF(6.8, 20.5), QPointF(17.2, 20.5), QPointF(18.5, 6.5)}));
        p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
        break;
    case Shape::inbox:
        p.drawPolyline(QPolygonF({QPointF(3, 13), QPointF(6, 4.5), QPointF(18, 4.5), QPointF(21, 13)}));
        p.drawRoundedRect(QRectF(3, 13, 18, 7), 1.5, 1.5);
        // The line dips in the middle to form the tray's opening, and its ends meet the sloping
        // sides at (3, 13) and (21, 13).
        p.drawPolyline(QPolygonF({QPointF(3, 13), QPointF(8.5, 13), QPointF(10, 15.5), QPointF(14, 15.5),
                                  QPointF(15.5, 13), QPointF(21, 13)}));
        break;
    case Shape::add:
        p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
        p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
        break;
    case Shape::image:
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        p.drawEllipse(QPointF(9, 9.5), 1.6, 1.6);
        p.drawPolyline(
            QPolygonF({QPointF(4, 17.5), QPointF(9.5, 12.5), QPointF(13, 15.5), QPointF(16, 13), QPointF(20, 16.5)}));
        break;
    case Shape::chatBubble: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3.5, 4, 17, 12.5), 3, 3);
        p.drawPath(bubble);
        p.drawPolyline(QPolygonF({QPointF(8, 16.5), QPointF(7, 20.5), QPointF(12, 16.5)}));
        break;
    }
    case Shape::folder:
        // The tab uses the same points as the back of folderOpen, so swapping the two icons does
        // not make the tab jump.
        p.drawPolygon(QPolygonF({QPointF(3, 5.5), QPointF(9, 5.5), QPointF(11, 7.5), QPointF(21, 7.5),
                                 QPointF(21, 18.5), QPointF(3, 18.5)}));
        break;
    case Shape::chevronDown:
        p.drawPolyline(QPolygonF({QPointF(6.5, 9.5), QPointF(12, 15), QPointF(17.5, 9.5)}));
        break;
    case Shape::chevronUp:
        // This is chevronDown mirrored about y 12 (9.5 becomes 14.5 and 15 becomes 9), so toggling
        // between them causes no shift.
        p.drawPolyline(QPolygonF({QPointF(6.5, 14.5), QPointF(12, 9), QPointF(17.5, 14.5)}));
        break;
    case Shape::document:
        drawFilePage(p);
        p.drawLine(QPointF(9, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(9, 15.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(9, 19), QPointF(13, 19));
        break;
    case Shape::pdfFile:
        drawFilePage(p);
        drawFileLetters(p, QStringLiteral("PDF"));
        break;
    case Shape::textFile:
        drawFilePage(p);
        drawFileLetters(p, QStringLiteral("W"));
        break;
    case Shape::tableFile:
        drawFilePage(p);
        p.drawRect(QRectF(8.5, 11, 7.5, 7.5));
        // Both lines cross at the middle of the 7.5 unit square: 8.5 + 3.75 = 12.25 and 11 + 3.75
        // = 14.75.
        p.drawLine(QPointF(8.5, 14.75), QPointF(16, 14.75));
        p.drawLine(QPointF(12.25, 11), QPointF(12.25, 18.5));
        break;
    case Shape::slidesFile:
        drawFilePage(p);
        p.drawRect(QRectF(8.5, 11.5, 7.5, 5));
        p.drawLine(QPointF(12.25, 16.5), QPointF(12.25, 19));
        break;
    case Shape::audioFile:
        drawFilePage(p);
        p.drawPolyline(QPolygonF({QPointF(11, 18), QPointF(11, 11), QPointF(15.5, 10), QPointF(15.5, 16.5)}));
        p.drawEllipse(QPointF(9.8, 18), 1.3, 1.3);
        p.drawEllipse(QPointF(14.3, 16.5), 1.3, 1.3);
        break;
    case Shape::videoFile:
        drawFilePage(p);
        p.save();
        p.setBrush(p.pen().color());
        p.setPen(QPen(p.pen().color(), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(QPolygonF({QPointF(10, 11), QPointF(10, 18.5), QPointF(16, 14.75)}));
        p.restore();
        break;
    case Shape::zipFile:
        drawFilePage(p);
        // The teeth alternate about x 12: those on the left at y 5, 9 and 13, those on the right
        // at 7, 11 and 15, one every 2 units. The slider below starts at 16.5, clear of the last
        // tooth.
        for (double y : {5.0, 9.0, 13.0})
            p.drawLine(QPointF(10.5, y), QPointF(12, y));
        for (double y : {7.0, 11.0, 15.0})
            p.drawLine(QPointF(12, y), QPointF(13.5, y));
        p.drawRoundedRect(QRectF(10.5, 16.5, 3, 3), 0.8, 0.8);
        break;
    case Shape::genericFile:
        drawFilePage(p);
        break;
    case Shape::warning:
        p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(21.5, 20), QPointF(2.5, 20)}));
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
        break;
    case Shape::download:
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7, 10.5), QPointF(12, 15.5), QPointF(17, 10.5)}));
        p.drawPolyline(QPolygonF({QPointF(4, 15.5), QPointF(4, 20), QPointF(20, 20), QPointF(20, 15.5)}));
        break;
    case Shape::hourglass:
        p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
        p.drawLine(QPointF(6, 20.5), QPointF(18, 20.5));
        // One polygon passes through the waist at (12, 12) twice, so it outlines both bulbs
        // without a line across the middle.
        p.drawPolygon(QPolygonF({QPointF(7.5, 3.5), QPointF(16.5, 3.5), QPointF(12, 12), QPointF(16.5, 20.5),
                                 QPointF(7.5, 20.5), QPointF(12, 12)}));
        break;
    case Shape::link:
        p.save();
        // Moving the origin to the grid's centre first makes the rotation turn about that point.
        // The two links are then laid out flat, overlapping from -0.5 to 0.5, and the -45 degrees
        // tilt them up to the right.
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-9.5, -3.5, 10, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(-0.5, -3.5, 10, 7), 3.5, 3.5);
        p.restore();
        break;
    case Shape::info:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7.5));
        break;
    case Shape::lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        // The upper half of an ellipse in a box 11 high ends at 4 + 5.5 = 9.5, so the two short
        // lines carry the shackle down to the body at 10.5.
        p.drawArc(QRectF(8, 4, 8, 11), 0, 180 * 16);
        p.drawLine(QPointF(8, 9.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 9.5), QPointF(16, 10.5));
        break;
    case Shape::checkCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.3), QPointF(10.6, 15.4), QPointF(16.5, 9.2)}));
        break;
    case Shape::cancelCircle:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
        break;
    case Shape::clock:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawPolyline(QPolygonF({QPointF(12, 6.5), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case Shape::qrCode:
        // Three squares fill three corners, and the four dots stand in the remaining one at the
        // lower right.
        for (const QPointF &corner : {QPointF(3.5, 3.5), QPointF(14, 3.5), QPointF(3.5, 14)})
            p.drawRect(QRectF(corner, QSizeF(6.5, 6.5)));
        p.drawPoint(QPointF(15, 15));
        p.drawPoint(QPointF(19.5, 15));
        p.drawPoint(QPointF(15, 19.5));
        p.drawPoint(QPointF(19.5, 19.5));
        break;
    case Shape::refresh:
        // Runs 300 degrees anticlockwise from 60 to 360, leaving the gap at the upper right. With
        // radius 8 the 60 degree end lies at about (16, 5.1), the corner point of the arrow head,
        // so changing the arc means moving the head as well.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(15.1, 1.7), QPointF(16, 5.1), QPointF(12.6, 6)}));
        break;
    case Shape::podcast:
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        // From 180 degrees, 180 anticlockwise passes through the bottom, which gives the lower
        // half as a cup under the microphone. Its lowest point is 6 + 11.5 = 17.5, where the stand
        // begins.
        p.drawArc(QRectF(5.5, 6, 13, 11.5), 180 * 16, 180 * 16);
        p.drawLine(QPointF(12, 17.5), QPointF(12, 21));
        p.drawLine(QPointF(8.5, 21), QPointF(15.5, 21));
        break;
    case Shape::subscriptions:
        // A stack of cards, the front one holding a play mark.
        p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
        p.drawLine(QPointF(4.5, 7), QPointF(19.5, 7));
        p.drawRoundedRect(QRectF(3, 10.5, 18, 10.5), 2, 2);
        p.save();
        p.setBrush(p.pen().color());
        // With no outline the triangle keeps its exact size inside a card only 10.5 units high.
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(10, 13), QPointF(10, 18.5), QPointF(15, 15.75)}));
        p.restore();
        break;
    case Shape::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
        break;
    case Shape::searchOff:
        // The magnifier with a slash through it: nothing was found, or nothing was asked yet.
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
        // The slash lies on the same diagonal as the handle and overlaps it from 15.5 to 17.5, so
        // the two join into one stroke.
        p.drawLine(QPointF(3.5, 3.5), QPointF(17.5, 17.5));
        break;
    case Shape::chevronRight:
        p.drawPolyline(QPolygonF({QPointF(9, 5.5), QPointF(15.5, 12), QPointF(9, 18.5)}));
        break;
    case Shape::visibility:
    case Shape::visibilityOff: {
        // An open eye: the lids as two arcs meeting at the corners, and the iris; crossed out when the text shows.
        QPainterPath lids;
        lids.moveTo(2.5, 12);
        // A quadratic curve reaches only halfway to its control point, so a control at y 1.5 puts
        // the top of the lid at 6.75, and the lower lid mirrors it at 17.25.
        lids.quadTo(12, 1.5, 21.5, 12);
        lids.quadTo(12, 22.5, 2.5, 12);
        p.drawPath(lids);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (shape == Shape::visibilityOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    }
}
} // namespace

QPixmap pixmap(Shape shape, int size, const QColor &color, qreal devicePixelRatio) {
    // Drawn once for each shape, size, colour and ratio, then taken from the pixmap cache: rows and cards paint
    // their icons on every repaint.
    const QString key = QStringLiteral("lineIcon|%1|%2|%3|%4")
                            .arg(int(shape))
                            .arg(size)
                            .arg(color.name(QColor::HexArgb))
                            .arg(devicePixelRatio);
    QPixmap result;
    if (QPixmapCache::find(key, &result))
        return result;
    // The size is in logical pixels and the pixmap in device pixels: size 24 at ratio 1.5 gives 36
    // by 36. The lower bound of 1 keeps the pixmap from being null, which QPainter could not paint
    // on.
    result = QPixmap(qMax(1, qRound(size * devicePixelRatio)), qMax(1, qRound(size * devicePixelRatio)));
    // Must be set before the painter is opened, so that it works in logical pixels and the scale
    // below only has to map the grid to the size.
    result.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined until it is filled.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // For size 16 at ratio 2 a grid unit becomes 16 / 24 * 2 = 1.33 device pixels. The pen width
    // scales along, so strokes keep their proportion at each size.
    painter.scale(size / 24.0, size / 24.0);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter, shape);
    // The painter has to let go of the pixmap before it is shared with the cache and the caller.
    painter.end();
    // The cache may refuse or later drop the entry; the result is returned regardless and would
    // simply be drawn again next time.
    QPixmapCache::insert(key, result);
    return result;
}

// Holds the icon at ratios 1 and 2, so QIcon can choose the one that suits the screen instead of
// enlarging a small pixmap.
QIcon icon(Shape shape, int size, const QColor &color) {
    QIcon result;
    result.addPixmap(pixmap(shape, size, color, 1.0));
    result.addPixmap(pixmap(shape, size, color, 2.0));
    return result;
}
} // namespace LineIcons
