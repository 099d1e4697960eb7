/*
 * Builds and paints the parts of the podcast page: a header with blurred banner, info card and tab
 * row, hand-painted buttons, and the livestream row. ProgramDetailsClasses::forSize() turns a page
 * size into measures, which reach the header through setClasses(), while setState() brings the
 * data; both end in _relayout(), which places the children and fixes the header's height. Clicks
 * leave the header as signals, and what it shows follows the next setState(). When ImageUtils
 * reports a picture ready, the header and the livestream rows that show it repaint. Blurred
 * banners, card backgrounds and icons are kept in caches, because these widgets repaint often.
 */
#include "screen/program/program_details_parts.h"

#include "design/my_theme.h"
#include "utils/image_utils.h"
#include "widget/accessible_widget_list.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"
#include "widget/rounded_picture.h"
#include "widget/text_lines.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCache>
#include <QImageReader>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
const QColor kProgramGreyPill(0xF0, 0xF0, 0xF0);
const QColor kProgramPillBorder(0xBD, 0xBD, 0xBD);
const QColor kProgramDarkGrey(0x61, 0x61, 0x61);
const QColor kProgramSummaryGrey(0x75, 0x75, 0x75);
const QColor kProgramDescriptionGrey(0x9E, 0x9E, 0x9E);
const QColor kProgramLiveRed(0xE5, 0x39, 0x35);
// Serves both as the margin inside the card and as the gap between the cover and the text column.
constexpr int kProgramCardPadding = 12;
constexpr int kProgramSubscribeHeight = 28;

// Starts from the theme's body font, so the family follows the theme while size and weight are set
// here. The size must be above zero, since Qt rejects other pixel sizes; callers whose size can be
// 0 clamp it to 1 first.
QFont programFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// One-dimensional Gaussian weights for sigma, summing to 1.
std::vector<double> programGaussKernel(double sigma) {
    // Beyond three sigma the weights are close to nothing, so the kernel stops there. A sigma of 5
    // gives a radius of 15 and 31 weights.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> weights(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        weights[std::size_t(i + radius)] = w;
        sum += w;
    }
    // Cutting off the tails leaves a sum that isn't 1; dividing by it keeps a plain area at its
    // own brightness instead of darkening or lightening it.
    for (double &w : weights)
        w /= sum;
    return weights;
}

// A separable Gaussian blur with clamped edges, on premultiplied pixels.
QImage programGaussBlur(const QImage &source, double sigma) {
    // Averaging premultiplied channels weights each colour by its alpha, so transparent pixels
    // don't bleed their colour into their neighbours.
    const QImage in = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = in.width();
    const int h = in.height();
    const std::vector<double> kernel = programGaussKernel(sigma);
    const int radius = int(kernel.size() / 2);
    // The horizontal pass is kept as doubles, four for each pixel in the order alpha, red, green,
    // blue, so that rounding happens once, at the end of the vertical pass.
    std::vector<double> pass(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(in.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int k = -radius; k <= radius; ++k) {
                // Samples past either end of the row reuse the edge pixel. With a radius of 15,
                // the pixel at x = 0 reads column 0 for its 15 left neighbours too, which avoids
                // both reading outside the row and a dark rim.
                const QRgb p = line[std::clamp(x + k, 0, w - 1)];
                const double wk = kernel[std::size_t(k + radius)];
                a += qAlpha(p) * wk;
                r += qRed(p) * wk;
                g += qGreen(p) * wk;
                b += qBlue(p) * wk;
            }
            double *out = &pass[(std::size_t(y) * w + x) * 4];
            out[0] = a, out[1] = r, out[2] = g, out[3] = b;
        }
    }
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < w; ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int k = -radius; k <= radius; ++k) {
                // Runs down the column over the already blurred rows. Two passes cost 2 × 31
                // samples a pixel at sigma 5, where a square kernel would cost 31 × 31.
                const double *p = &pass[(std::size_t(std::clamp(y + k, 0, h - 1)) * w + x) * 4];
                const double wk = kernel[std::size_t(k + radius)];
                a += p[0] * wk;
                r += p[1] * wk;
                g += p[2] * wk;
                b += p[3] * wk;
            }
            line[x] = qRgba(int(std::lround(r)), int(std::lround(g)), int(std::lround(b)), int(std::lround(a)));
        }
    }
    return result;
}

// Counts the blurs that were really computed; programBannerBlur() leaves it alone when the cache
// has the answer.
int g_programBlurCount = 0;

// How far the header card's shadow reaches out of the card: its layers grow by one pixel a side and sit two lower.
constexpr int kProgramCardShadowLeft = 6;
// The outermost layer is 6 px larger on each side and shifted down by 2, so it reaches 6 - 2 = 4
// px above the card and 6 + 2 = 8 px below. These margins must change together with the loop in
// programCardPicture(), or the shadow is cut off.
constexpr int kProgramCardShadowTop = 4;
constexpr int kProgramCardShadowBottom = 8;

// The header card with its shadow, drawn once for each size and kept in the pixmap cache: blending six layers as
// wide as the page costs about a millisecond, and the header repaints while the page loads and as it scrolls.
// Drawn over the header in one go, it gives what drawing the layers there would (source-over composes in either
// grouping).
QPixmap programCardPicture(QSizeF card, double radius, qreal dpr) {
    // Each value that affects the pixels is part of the key, the device pixel ratio included,
    // because the cached pixmap carries that ratio with it.
    const QString key =
        QStringLiteral("programCard|%1x%2|%3|%4").arg(card.width()).arg(card.height()).arg(radius).arg(dpr);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    // A card of 390 × 170 needs 402 × 182 with its shadow, which at a device pixel ratio of 2
    // becomes an image of 804 × 364 pixels.
    const QSizeF whole(card.width() + 2 * kProgramCardShadowLeft,
                       card.height() + kProgramCardShadowTop + kProgramCardShadowBottom);
    QImage image((whole * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before the painter opens, the drawing below can use logical coordinates.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The card sits inside the image by the shadow margins; paintEvent() of the header subtracts
    // the same margins when it places the pixmap.
    const QRectF place(QPointF(kProgramCardShadowLeft, kProgramCardShadowTop), card);
    // Each layer is nearly transparent. All six overlap near the card and only the largest reaches
    // the rim, so the shadow fades outwards. The radius grows with the layer to keep the corners
    // concentric.
    for (int i = 1; i <= 6; ++i) {
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(place.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
    }
    painter.setBrush(QColor(255, 255, 255, 245));
    painter.drawRoundedRect(place, radius, radius);
    // The painter has to let go of the image before the image is moved into the pixmap.
    painter.end();
    picture = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, picture);
    return picture;
}

// The picture is drawn from its file once for each size and tint and then kept in the pixmap cache: the bar's
// buttons repaint as the page scrolls.
void drawProgramSvg(QPainter &painter, const QString &path, const QRectF &rect, const QColor &tint) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The key uses device pixels, so 24 logical pixels at ratio 2 and 48 at ratio 1 share one
    // cached picture.
    const QSize pixels = (rect.size() * dpr).toSize();
    const QString key = QStringLiteral("programSvg|%1|%2x%3|%4")
                            .arg(path)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(tint.isValid() ? tint.name(QColor::HexArgb) : QString());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImageReader reader(path);
        reader.setScaledSize(pixels);
        QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // An unreadable picture draws nothing and isn't cached, so the next repaint tries the file
        // again.
        if (image.isNull())
            return;
        // SourceIn keeps the picture's alpha and replaces its colour, turning the icon into a
        // stencil filled with the tint. An invalid tint leaves the file's own colours.
        if (tint.isValid()) {
            QPainter p(&image);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), tint);
        }
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, pixmap);
    }
    // Set after the lookup because the cached pixmap doesn't depend on the ratio. Changing it
    // detaches this copy, so the cache entry stays as it was.
    pixmap.setDevicePixelRatio(dpr);
    painter.drawPixmap(rect.topLeft(), pixmap);
}

// The outline circle with a check or a plus inside.
void drawProgramCircleGlyph(QPainter &painter, const QRectF &rect, const QColor &color, bool check) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything scales with the rectangle: at 16 px the pen is about 1.3 px wide, the circle 12.8
    // px across, and the arms of the mark reach s = 3.2 px from the centre.
    QPen pen(color, rect.width() / 12.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF circle =
        rect.adjusted(rect.width() * 0.1, rect.height() * 0.1, -rect.width() * 0.1, -rect.height() * 0.1);
    painter.drawEllipse(circle);
    const QPointF c = circle.center();
    const double s = circle.width() / 4;
    if (check) {
        QPainterPath path;
        path.moveTo(c.x() - s, c.y());
        path.lineTo(c.x() - s / 3, c.y() + s * 0.7);
        path.lineTo(c.x() + s, c.y() - s * 0.6);
        painter.drawPath(path);
    } else {
        painter.drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() + s, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - s), QPointF(c.x(), c.y() + s));
    }
    painter.restore();
}

// Draws two strokes that meet in the middle. The sign of dy picks the direction: in a 12 px box s
// is 3, and for up dy is -1.5, so the outer ends lie 1.5 px below the centre and the tip 1.5 px
// above it.
void drawProgramChevron(QPainter &painter, const QRectF &rect, const QColor &color, bool up) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QPointF c = rect.center();
    const double s = rect.width() / 4;
    const double dy = up ? -s / 2 : s / 2;
    painter.drawLine(QPointF(c.x() - s, c.y() - dy), QPointF(c.x(), c.y() + dy));
    painter.drawLine(QPointF(c.x(), c.y() + dy), QPointF(c.x() + s, c.y() - dy));
    painter.restore();
}

// Sets no brush of its own, so the lens is filled with the one the painter holds; in the search
// pill that is the pill's background colour.
void drawProgramSearchGlyph(QPainter &painter, const QRectF &rect, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double r = rect.width() * 0.3;
    const QPointF c(rect.left() + rect.width() * 0.42, rect.top() + rect.height() * 0.42);
    painter.drawEllipse(c, r, r);
    // On a 45° diagonal the circle's edge lies at about 0.707 of the radius in each direction, so
    // a start at 0.72 makes the handle join the rim without poking into the lens.
    painter.drawLine(c + QPointF(r * 0.72, r * 0.72),
                     rect.bottomRight() - QPointF(rect.width() * 0.12, rect.height() * 0.12));
    painter.restore();
}

// A tab to assistive technology: a button that says whether it is the selected one.
class ProgramTabAccessible : public QAccessibleWidget {
public:
    // Naming clicked(bool) as the controlling signal lets Qt tie the press action to the button's
    // own signal.
    explicit ProgramTabAccessible(ProgramTabButton *tab) : QAccessibleWidget(tab, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    ProgramTabButton *tab() const { return static_cast<ProgramTabButton *>(widget()); }
    // Reads the selection from the tab at each query, so there is no second copy to keep in step.
    // ProgramTabButton::setSelected() sends the matching change event.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = tab()->isSelected();
        s.focusable = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return tab()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    // Goes through click(), so a press by assistive technology takes the same path as the mouse
    // and ends in the header's tabClicked signal.
    void doAction(const QString &name) override {
        if (name == QAccessibleActionInterface::pressAction())
            tab()->click();
    }
};

// Qt passes the class name of the object and of its base classes in turn. The casts rely on that
// name, so renaming either class means changing its string here. Null for other objects leaves
// them to Qt's other factories.
QAccessibleInterface *programAccessibleFactory(const QString &className, QObject *object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("ProgramTabButton"))
        return new ProgramTabAccessible(static_cast<ProgramTabButton *>(object));
    if (className == QLatin1String("LivestreamRowWidget"))
        return new AccessiblePressableRow<LivestreamRowWidget>(static_cast<LivestreamRowWidget *>(object));
    return nullptr;
}

// The constructors of the painted buttons and of the livestream row call this, so the factory is
// in place once such a widget exists. The static local makes the lambda run once, however many
// widgets are built.
void installProgramAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(programAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

// Picks one of three sets of measures: portrait, tall landscape, and landscape under 600 px high.
// A square counts as portrait, since landscape needs width greater than height. A size of 420 ×
// 800 gives a 140 px banner, a 48 px cover and a 16 px name; 800 × 420 gives 80, 40 and 14.
ProgramDetailsClasses ProgramDetailsClasses::forSize(QSize size) {
    ProgramDetailsClasses c;
    c.landscape = size.width() > size.height();
    c.shortHeight = size.height() < 600;
    c.wide = size.width() > 600;
    if (!c.landscape) {
        c.bannerHeight = 140;
        c.overlap = 70;
        c.spaceUnderBanner = c.overlap + 15;
        c.tabRowHeight = 50;
        c.cardRadius = 16;
        c.cover = c.wide ? 50 : 48;
        c.nameFont = c.wide ? 18 : 16;
        c.nameLines = 4;
        c.summaryFont = c.wide ? 15 : 14;
        c.descriptionFont = c.wide ? 12 : 11;
        c.showIntro = true;
        // No value means no limit on lines; setClasses() passes it on as 0, which
        // ProgramLinesLabel reads as unlimited.
        c.descriptionLines.reset();
    } else if (!c.shortHeight) {
        c.bannerHeight = 100;
        c.overlap = 50;
        c.spaceUnderBanner = c.overlap + 8;
        c.tabRowHeight = 42;
        c.cardRadius = 12;
        c.cover = 48;
        c.nameFont = 16;
        c.nameLines = 2;
        c.summaryFont = 13;
        c.descriptionFont = 10;
        c.showIntro = true;
        c.descriptionLines = 4;
    } else {
        c.bannerHeight = 80;
        c.overlap = 40;
        c.spaceUnderBanner = c.overlap + 8;
        c.tabRowHeight = 42;
        c.cardRadius = 12;
        c.cover = 40;
        c.nameFont = 14;
        c.nameLines = 2;
        c.summaryFont = 12;
        // A size of 0 goes with the hidden introduction. Code that builds a font from it clamps it
        // to 1 first, even though the text isn't shown.
        c.descriptionFont = 0;
        c.showIntro = false;
        c.descriptionLines = 4;
    }
    return c;
}

// Returns a null image for a missing picture or an empty size, which the header paints as plain
// grey. The cache has no lock, so calls must stay on one thread.
QImage programBannerBlur(const QImage &picture, QSize size) {
    if (picture.isNull() || size.isEmpty())
        return {};
    static QCache<QString, QImage> cache(24);
    // cacheKey() identifies the pixel data, so a newly loaded picture gets a fresh blur even when
    // its address is the same. The size is part of the key because the crop depends on it.
    const QString key = QStringLiteral("%1/%2x%3").arg(picture.cacheKey()).arg(size.width()).arg(size.height());
    if (const QImage *hit = cache.object(key))
        return *hit;
    ++g_programBlurCount;
    // Blurred at half size with half the sigma, then scaled up: the same picture for a quarter of the work.
    const QSize small(qMax(1, size.width() / 2), qMax(1, size.height() / 2));
    // The scaled picture covers the small size in both directions, and the surplus is then cut
    // evenly from both sides. For a 420 × 140 banner the small size is 210 × 70; a square picture
    // becomes 210 × 210 and the crop starts at y = 70.
    const QImage covering = picture.scaled(small, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage cropped = covering.copy((covering.width() - small.width()) / 2,
                                         (covering.height() - small.height()) / 2, small.width(), small.height());
    const QImage blurred = programGaussBlur(cropped, 5.0).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The cache owns this object and may delete it on a later insert, so callers get a QImage by
    // value, which shares the pixels cheaply.
    cache.insert(key, new QImage(blurred));
    return blurred;
}

int programBannerBlurCount() {
    return g_programBlurCount;
}

// ---- buttons ----

ProgramPaintedButton::ProgramPaintedButton(QWidget *parent) : QAbstractButton(parent) {
    installProgramAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// QAbstractButton already reacts to Space; this adds Return and Enter. Holding the key down clicks
// once, as repeats go to the base class, and accepting the event keeps it from also acting on a
// parent.
void ProgramPaintedButton::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        if (isEnabled())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ProgramPaintedButton::enterEvent(QEnterEvent *event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ProgramPaintedButton::leaveEvent(QEvent *event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The label serves as both accessible name and tooltip, since the button shows only an icon. The
// 24 px icon starts at 12, which centres it in the 48 px button.
ProgramBarButton::ProgramBarButton(Glyph glyph, const QString &label, const QString &name, QWidget *parent)
    : ProgramPaintedButton(parent), _glyph(glyph) {
    setObjectName(name);
    setAccessibleName(label);
    setToolTip(label);
    setFixedSize(48, 48);
}

// Dark means black ink with no disc behind it; otherwise the icon is white on a translucent black
// disc. An unchanged value causes no repaint.
void ProgramBarButton::setDark(bool dark) {
    if (dark == _dark)
        return;
    _dark = dark;
    update();
}

void ProgramBarButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!_dark) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 77));
        painter.drawEllipse(rect());
    }
    if (_hovered || hasFocus()) {
        painter.setPen(Qt::NoPen);
        // The highlight takes the colour of the ink, black or white at low alpha, so it shows in
        // either mode. Keyboard focus gets the same mark as hovering.
        painter.setBrush(QColor(_dark ? 0 : 255, _dark ? 0 : 255, _dark ? 0 : 255, 40));
        painter.drawEllipse(rect());
    }
    const QColor ink = _dark ? QColor(Qt::black) : QColor(Qt::white);
    const QRectF icon(12, 12, 24, 24);
    switch (_glyph) {
    case Glyph::back:
        painter.drawPixmap(icon.topLeft(),
                           LineIcons::pixmap(LineIcons::Shape::backArrow, 24, ink, devicePixelRatioF()));
        break;
    case Glyph::share:
        // The share icon has a separate file for each ink and is drawn untinted, whereas the
        // comment icon is one file tinted with the ink.
        drawProgramSvg(painter,
                       _dark ? QStringLiteral(":/images/support/ic_share_b.webp")
                             : QStringLiteral(":/images/support/ic_share_w.webp"),
                       icon, QColor());
        break;
    case Glyph::comment:
        drawProgramSvg(painter, QStringLiteral(":/images/support/ic_comment.webp"), icon, ink);
        break;
    }
}

ProgramTabButton::ProgramTabButton(const QString &text, QWidget *parent) : ProgramPaintedButton(parent) {
    setText(text);
    setAccessibleName(text);
    setObjectName(QStringLiteral("tab_") + text);
}

// Sends the accessibility event only on a real change, so repeated setState() calls on the header
// don't announce the same tab again. The new value is stored first, because the event makes
// clients read isSelected().
void ProgramTabButton::setSelected(bool selected) {
    if (selected == _selected)
        return;
    _selected = selected;
    update();
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

// Measures the bold face even though a selected tab is drawn in normal weight, so tabs keep their
// width and place when the selection moves. The minimum of 20 is the width of the underline.
QSize ProgramTabButton::sizeHint() const {
    const QFontMetrics metrics(programFont(16, QFont::Bold));
    return {qMax(20, metrics.horizontalAdvance(text())), 48};
}

void ProgramTabButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = lightPrimary();
    painter.setFont(programFont(16, _selected ? QFont::Normal : QFont::Bold));
    painter.setPen(_selected ? primary : QColor(Qt::black));
    // Leaves 3 px at the bottom for the underline: a 48 px tab has a 45 px label, and a 42 px tab
    // in a lower row has 39.
    const int labelHeight = qMin(45, height() - 3);
    painter.drawText(QRect(0, 0, width(), labelHeight), Qt::AlignCenter, text());
    if (_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(primary);
        painter.drawRoundedRect(QRectF((width() - 20) / 2.0, labelHeight, 20, 3), 1.5, 1.5);
    }
    if (hasFocus()) {
        painter.setPen(QPen(primary, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

ProgramSubscribeButton::ProgramSubscribeButton(QWidget *parent) : ProgramPaintedButton(parent) {
    setObjectName(QStringLiteral("subscribeButton"));
    // The subscribed state lives in isChecked(), which the label, the size and the painting read.
    setCheckable(true);
    _spinner = new CircularProgressIndicator(kProgramDarkGrey, 2, this);
    _spinner->setFixedSize(16, 16);
    _spinner->hide();
    // Comes last because setState() shows, hides and moves the spinner, which must exist by then.
    setState(false, false, false);
}

// Derives the label from the state instead of storing it. QAbstractButton::text() isn't virtual,
// so a call through a base class pointer doesn't reach this one.
QString ProgramSubscribeButton::text() const {
    if (_checking)
        return QStringLiteral("加载中");
    return isChecked() ? QStringLiteral("已订阅") : QStringLiteral("订阅");
}

void ProgramSubscribeButton::setState(bool checking, bool subscribed, bool subscribing) {
    _checking = checking;
    _subscribing = subscribing;
    // setChecked() may emit toggled but never clicked, so applying a state from the view model
    // can't start another subscription request.
    setChecked(subscribed);
    setEnabled(!subscribing);
    setCursor(checking || subscribing ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setAccessibleName(subscribing  ? QStringLiteral("正在处理")
                      : subscribed ? QStringLiteral("已订阅,点击取消")
                                   : QStringLiteral("未订阅,点击订阅"));
    _spinner->setVisible(checking || subscribing);
    // The width depends on text(), so the states must be stored before this call. The header's
    // _relayout() then reads the new sizeHint().
    updateGeometry();
    _place();
    update();
}

QSize ProgramSubscribeButton::sizeHint() const {
    const QFontMetrics metrics(programFont(13, QFont::Medium));
    // Left padding, icon, gap, label and right padding, using the same offsets as paintEvent(). A
    // label 39 px wide gives 12 + 16 + 4 + 39 + 12 = 83.
    return {12 + 16 + 4 + metrics.horizontalAdvance(text()) + 12, kProgramSubscribeHeight};
}

void ProgramSubscribeButton::_place() {
    _spinner->move(12, (height() - 16) / 2);
}

void ProgramSubscribeButton::paintEvent(QPaintEvent *) {
    // The height can change after setState(), when the header sets the geometry, so the spinner is
    // centred again here; moving it to where it already is does nothing.
    _place();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px border on pixel centres, so it stays sharp and inside the
    // widget.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = pill.height() / 2;
    QColor textColor;
    // Checking comes first: until the answer is known, the pill is grey without a border, whatever
    // isChecked() says.
    if (_checking) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kProgramGreyPill);
        textColor = kProgramDarkGrey;
    } else if (isChecked()) {
        painter.setPen(QPen(kProgramPillBorder, 1));
        painter.setBrush(kProgramGreyPill);
        textColor = kProgramDarkGrey;
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(lightPrimary());
        textColor = Qt::white;
    }
    painter.drawRoundedRect(pill, radius, radius);
    const QRectF icon(12, (height() - 16) / 2.0, 16, 16);
    // The spinner occupies the same 16 px square as the glyph, so only one of them may show.
    if (!_checking && !_subscribing)
        drawProgramCircleGlyph(painter, icon, textColor, isChecked());
    painter.setFont(programFont(13, QFont::Medium));
    painter.setPen(textColor);
    painter.drawText(QRectF(icon.right() + 4, 0, width() - icon.right() - 4, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        painter.setPen(QPen(lightPrimary().darker(130), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(pill, radius, radius);
    }
}

ProgramSearchPill::ProgramSearchPill(QWidget *parent) : ProgramPaintedButton(parent) {
    setObjectName(QStringLiteral("searchButton"));
    setAccessibleName(QStringLiteral("搜索本节目"));
    setText(QStringLiteral("搜索相关内容"));
    setFixedSize(120, 26);
}

// The corner radius of 13 is half the fixed height of 26, which makes the ends round. The text
// starts at 27, 4 px after the 14 px glyph that begins at 9.
void ProgramSearchPill::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(hasFocus() ? QPen(lightPrimary(), 1) : QPen(Qt::NoPen));
    painter.setBrush(_hovered ? kProgramGreyPill.darker(105) : kProgramGreyPill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    drawProgramSearchGlyph(painter, QRectF(9, 6, 14, 14), kProgramSummaryGrey);
    painter.setFont(programFont(12));
    painter.setPen(kProgramSummaryGrey);
    painter.drawText(QRectF(27, 0, width() - 31, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

ProgramIntroToggle::ProgramIntroToggle(QWidget *parent) : ProgramPaintedButton(parent) {
    setObjectName(QStringLiteral("introToggle"));
    setExpanded(false, 11);
}

void ProgramIntroToggle::setExpanded(bool expanded, int fontSize) {
    _expanded = expanded;
    // The size is used for the font and for the chevron's box, and the header may pass a class
    // whose description size is 0, hence the lower bound.
    _fontSize = qMax(1, fontSize);
    setAccessibleName(expanded ? QStringLiteral("收起介绍") : QStringLiteral("详细介绍"));
    updateGeometry();
    update();
}

QSize ProgramIntroToggle::sizeHint() const {
    const QFontMetrics metrics(programFont(_fontSize));
    // Text, a 2 px gap, a chevron as wide as the font size, and 2 px at the end; paintEvent() uses
    // the same offsets.
    return {metrics.horizontalAdvance(text()) + 2 + _fontSize + 2, qMax(20, metrics.height() + 4)};
}

void ProgramIntroToggle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(programFont(_fontSize));
    painter.setPen(lightPrimary());
    const QFontMetrics metrics(painter.font());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    drawProgramChevron(painter, QRectF(textWidth + 2, (height() - _fontSize) / 2.0, _fontSize, _fontSize),
                       lightPrimary(), _expanded);
    if (hasFocus()) {
        painter.setPen(QPen(lightPrimary(), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// Plain text keeps Qt from reading markup in a podcast's name or description as formatting.
ProgramLinesLabel::ProgramLinesLabel(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

// A limit of 0 or less means unlimited lines. This only repaints, so whoever changes the limit
// must lay out again, as setClasses() does by ending in _relayout().
void ProgramLinesLabel::setLines(int maxLines, double lineHeightFactor) {
    _maxLines = maxLines;
    _lineHeightFactor = lineHeightFactor;
    update();
}

QStringList ProgramLinesLabel::shownLines() const {
    return TextLines::elidedLines(text(), font(), qMax(1, width()), _maxLines > 0 ? _maxLines : 100000);
}

// Breaks the text with the same font and limit as shownLines(), but for a width that isn't set
// yet, so the height reserved matches what is painted at that width. Empty text still takes one
// line. Three lines of 15 px at a factor of 1.3 give 58.5, rounded up to 59.
int ProgramLinesLabel::heightFor(int width) const {
    if (text().isEmpty())
        return int(std::ceil(TextLines::lineHeight(font()) * _lineHeightFactor));
    const int lines =
        int(TextLines::elidedLines(text(), font(), qMax(1, width), _maxLines > 0 ? _maxLines : 100000).size());
    return int(std::ceil(qMax(1, lines) * TextLines::lineHeight(font()) * _lineHeightFactor));
}

void ProgramLinesLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QColor color = palette().color(QPalette::WindowText);
    const double line = TextLines::lineHeight(font()) * _lineHeightFactor;
    // Half of the extra line spacing goes above the first line: at 15 px and a factor of 1.3 the
    // step is 19.5 and the text starts at 2.25.
    double y = (line - TextLines::lineHeight(font())) / 2;
    for (const QString &text : shownLines()) {
        TextLines::drawLines(painter, QRectF(0, y, width(), line), {text}, font(), color);
        y += line;
    }
}

// ---- header ----

ProgramDetailsHeader::ProgramDetailsHeader(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("programDetailsHeader"));
    // The card is a plain container for its children. Its background, its shadow and the cover are
    // painted by the header's paintEvent(), underneath these widgets.
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("infoCard"));
    _name = new ProgramLinesLabel(_card);
    _name->setObjectName(QStringLiteral("podcastName"));
    _summary = new ProgramLinesLabel(_card);
    _summary->setObjectName(QStringLiteral("podcastSummary"));
    _description = new ProgramLinesLabel(_card);
    _description->setObjectName(QStringLiteral("podcastDescription"));
    QPalette grey = _summary->palette();
    grey.setColor(QPalette::WindowText, kProgramSummaryGrey);
    _summary->setPalette(grey);
    grey.setColor(QPalette::WindowText, kProgramDescriptionGrey);
    _description->setPalette(grey);
    QPalette black = _name->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    _name->setPalette(black);
    _subscribe = new ProgramSubscribeButton(_card);
    _toggle = new ProgramIntroToggle(_card);
    _search = new ProgramSearchPill(this);
    _episodesTab = new ProgramTabButton(QStringLiteral("单集"), this);
    _albumsTab = new ProgramTabButton(QStringLiteral("合集"), this);
    _livestreamsTab = new ProgramTabButton(QStringLiteral("直播"), this);
    // Each pair continues from the one before, so the chain must stay in this order. The search
    // pill is created before the tabs, and without these calls focus would reach it first.
    setTabOrder(_subscribe, _toggle);
    setTabOrder(_toggle, _episodesTab);
    setTabOrder(_episodesTab, _albumsTab);
    setTabOrder(_albumsTab, _livestreamsTab);
    setTabOrder(_livestreamsTab, _search);

    // These numbers must match the ones setState() compares with currentTab. The tab doesn't
    // select itself; it waits for the state to come back.
    connect(_episodesTab, &QAbstractButton::clicked, this, [this] { emit tabClicked(0); });
    connect(_albumsTab, &QAbstractButton::clicked, this, [this] { emit tabClicked(1); });
    connect(_livestreamsTab, &QAbstractButton::clicked, this, [this] { emit tabClicked(2); });
    connect(_subscribe, &QAbstractButton::clicked, this, [this] {
        // The button stays enabled while the subscription is being checked, so this test is what
        // holds the signal back then.
        if (!_state.checkingSubscription && !_state.subscribing)
            emit subscribeClicked();
    });
    connect(_toggle, &QAbstractButton::clicked, this, &ProgramDetailsHeader::introToggled);
    connect(_search, &QAbstractButton::clicked, this, &ProgramDetailsHeader::searchClicked);
    // The banner is a blurred copy and must be built again once the logo arrives, while the cover
    // is drawn straight from the logo and needs only the repaint. Other pictures are ignored.
    connect(&ImageUtils::getInstance(), &ImageUtils::pictureReady, this, [this](const QString &url, QSize) {
        if (!url.isEmpty() && url == _logo()) {
            _refreshBanner();
            update();
        }
    });
    // Gives the children fonts and measures before the page knows its real size. Both calls lay
    // out the children, so they come after the last child is created.
    setClasses(ProgramDetailsClasses::forSize({420, 800}));
    setState({});
}

QString ProgramDetailsHeader::_logo() const {
    return _state.podcast ? _state.podcast->logoFullUrl.value_or(QString()) : QString();
}

// Fonts and line limits are set before _relayout(), which measures the text with them. The banner
// is refreshed as well because its height belongs to the measures.
void ProgramDetailsHeader::setClasses(const ProgramDetailsClasses &classes) {
    _classes = classes;
    _name->setFont(programFont(classes.nameFont, QFont::Bold));
    _name->setLines(classes.nameLines);
    _summary->setFont(programFont(classes.summaryFont, QFont::Medium));
    _summary->setLines(classes.nameLines);
    _description->setFont(programFont(qMax(1, classes.descriptionFont)));
    _description->setLines(classes.descriptionLines.value_or(0), 1.3);
    _toggle->setExpanded(_state.introExpanded, qMax(1, classes.descriptionFont));
    _refreshBanner();
    _relayout();
}

void ProgramDetailsHeader::setState(const ProgramHeaderState &state) {
    // Taken before _state is replaced, because _logo() reads _state; afterwards the old and new
    // logo couldn't be told apart.
    const QString oldLogo = _logo();
    _state = state;
    // Without a podcast an empty one stands in, so the texts are cleared and the description shows
    // its placeholder.
    const PodcastBean podcast = state.podcast.value_or(PodcastBean{});
    _name->setText(podcast.name.value_or(QString()));
    _summary->setText(podcast.oneWord.value_or(QString()));
    const QString description = podcast.description.value_or(QString());
    _description->setText(description.isEmpty() ? QStringLiteral("暂无介绍内容") : description);
    _subscribe->setState(state.checkingSubscription, state.subscribed, state.subscribing);
    _toggle->setExpanded(state.introExpanded, qMax(1, _classes.descriptionFont));
    _episodesTab->setSelected(state.currentTab == 0);
    _albumsTab->setSelected(state.currentTab == 1);
    _livestreamsTab->setSelected(state.currentTab == 2);
    if (_logo() != oldLogo)
        _refreshBanner();
    _relayout();
    // The cover and the card are painted by the header itself, so changing the children isn't
    // enough to refresh them.
    update();
}

// Also runs before the logo has loaded: a null picture gives a null banner, and the pictureReady
// handler calls this again later.
void ProgramDetailsHeader::_refreshBanner() {
    const QString logo = _logo();
    const QSize size(width(), _classes.bannerHeight);
    if (ImageUtils::isBlank(logo) || size.isEmpty()) {
        _banner = QImage();
        return;
    }
    const QImage picture = ImageUtils::getInstance().cachedPicture(logo, ImageUtils::kBannerBounds);
    _banner = programBannerBlur(picture, size);
}

// In header coordinates, and correct only after _relayout() has placed the card.
QRect ProgramDetailsHeader::coverRect() const {
    return QRect(_card->pos() + QPoint(kProgramCardPadding, kProgramCardPadding),
                 QSize(_classes.cover, _classes.cover));
}

// Works from top to bottom: name and subscribe button, summary and toggle, description, then card,
// tab row and total height. Each block moves y down by its own height, so the order matters.
// Widths are clamped to at least 0 or 1, because the header may be laid out before it has a size.
void ProgramDetailsHeader::_relayout() {
    const int w = qMax(0, width());
    const ProgramDetailsClasses &c = _classes;
    // The card starts inside the banner: with a 140 px banner and an overlap of 70, at 140 - 42 =
    // 98.
    const int cardTop = int(std::lround(c.bannerHeight - 0.6 * c.overlap));
    const int cardWidth = qMax(0, w - 30);
    const int columnX = kProgramCardPadding + c.cover + kProgramCardPadding;
    // For a header 420 px wide with a 48 px cover, the card is 390 wide, the column starts at 72
    // and is 390 - 72 - 12 = 306 wide.
    const int columnWidth = qMax(1, cardWidth - columnX - kProgramCardPadding);

    const QSize subscribeSize = _subscribe->sizeHint();
    // The button's width is reserved first, so a long name wraps or is elided rather than pushing
    // the button out. A short name takes only its own width, and the button follows 10 px after
    // it.
    const int nameMax = qMax(1, columnWidth - 10 - subscribeSize.width());
    const int nameWidth = qMin(nameMax, QFontMetrics(_name->font()).horizontalAdvance(_name->text()) + 2);
    const int nameHeight = _name->heightFor(qMax(1, nameWidth));
    const int row1 = qMax(nameHeight, subscribeSize.height());
    int y = kProgramCardPadding;
    _name->setGeometry(columnX, y + (row1 - nameHeight) / 2, qMax(1, nameWidth), nameHeight);
    _subscribe->setGeometry(columnX + nameWidth + 10, y + (row1 - subscribeSize.height()) / 2, subscribeSize.width(),
                            subscribeSize.height());
    y += row1 + 6;

    _toggle->setVisible(c.showIntro);
    const QSize toggleSize = c.showIntro ? _toggle->sizeHint() : QSize(0, 0);
    const int summaryMax = qMax(1, columnWidth - (c.showIntro ? toggleSize.width() + 10 : 0));
    const int summaryWidth = qMin(summaryMax, QFontMetrics(_summary->font()).horizontalAdvance(_summary->text()) + 2);
    const int summaryHeight = _summary->text().isEmpty() ? 0 : _summary->heightFor(summaryWidth);
    const int row2 = qMax(summaryHeight, toggleSize.height());
    _summary->setGeometry(columnX, y + (row2 - summaryHeight) / 2, summaryWidth, summaryHeight);
    _summary->setVisible(summaryHeight > 0);
    // Without a summary the toggle moves to the start of the column.
    if (c.showIntro)
        _toggle->setGeometry(columnX + (summaryHeight > 0 ? summaryWidth + 10 : 0),
                             y + (row2 - toggleSize.height()) / 2, toggleSize.width(), toggleSize.height());
    y += row2;

    const bool showDescription = c.showIntro && _state.introExpanded;
    _description->setVisible(showDescription);
    if (showDescription) {
        y += 8;
        const int descriptionHeight = _description->heightFor(columnWidth);
        _description->setGeometry(columnX, y, columnWidth, descriptionHeight);
        y += descriptionHeight;
    }
    // The card is never lower than the cover plus its padding: 72 px for a 48 px cover.
    const int cardHeight = qMax(kProgramCardPadding * 2 + c.cover, y + kProgramCardPadding);
    _card->setGeometry(15, cardTop, cardWidth, cardHeight);

    // The tab row has a minimum position, and a taller card pushes it down. In the portrait
    // measures that is 140 + 85 = 225; a card at 98 that is 160 high moves it to 98 + 160 + 8 =
    // 266.
    _tabRowTop = qMax(c.bannerHeight + c.spaceUnderBanner, cardTop + cardHeight + 8);
    int x = 15;
    const int tabHeight = qMin(48, c.tabRowHeight);
    const int tabTop = _tabRowTop + (c.tabRowHeight - tabHeight) / 2;
    for (ProgramTabButton *tab : {_episodesTab, _albumsTab, _livestreamsTab}) {
        // Only the livestream tab can be hidden, and it then takes no room.
        const bool shown = tab != _livestreamsTab || _state.showLivestreamTab;
        tab->setVisible(shown);
        if (!shown)
            continue;
        // The gap goes in front of each tab but the first. Tabs 32 px wide start at 15, 67 and
        // 119.
        if (x > 15)
            x += 20;
        const int tabWidth = tab->sizeHint().width();
        tab->setGeometry(x, tabTop, tabWidth, tabHeight);
        x += tabWidth;
    }
    _search->move(w - 15 - _search->width(), _tabRowTop + (c.tabRowHeight - _search->height()) / 2);
    const int height = preferredHeight();
    // Fixing the height resizes the header, and resizeEvent() calls this method again. The height
    // follows from width, measures and state, not from itself, so the repeated pass finds the
    // limits already set and the recursion ends.
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

// Depends on _tabRowTop, so it is up to date only after _relayout().
int ProgramDetailsHeader::preferredHeight() const {
    return _tabRowTop + _classes.tabRowHeight;
}

QSize ProgramDetailsHeader::sizeHint() const {
    return {width(), preferredHeight()};
}

void ProgramDetailsHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The blur depends on the width. When only the height changed, programBannerBlur() can answer
    // from its cache.
    _refreshBanner();
    _relayout();
}

// Paints from back to front: the card overlaps the lower part of the banner, so banner and shade
// must come first, and the cover goes on top of the card.
void ProgramDetailsHeader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    const QRect banner = bannerRect();
    if (!_banner.isNull())
        painter.drawImage(banner, _banner);
    else
        painter.fillRect(banner, QColor(0x9E, 0x9E, 0x9E));
    // The shade darkens from about 30 % at the top to 50 % at the bottom, over the picture and the
    // grey fallback alike.
    QLinearGradient shade(banner.topLeft(), banner.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 77));
    shade.setColorAt(1, QColor(0, 0, 0, 128));
    painter.fillRect(banner, shade);

    // The card: a soft shadow, then white at 96 %.
    const QRectF card = QRectF(_card->geometry());
    // Shifted by the shadow margins, so the white card inside the pixmap lands exactly on the
    // geometry of _card.
    painter.drawPixmap(card.topLeft() - QPointF(kProgramCardShadowLeft, kProgramCardShadowTop),
                       programCardPicture(card.size(), _classes.cardRadius, devicePixelRatioF()));
    RoundedPicture::drawInto(painter, QRectF(coverRect()), 6, _logo(), ImageUtils::kSquareBounds, devicePixelRatioF(),
                             QColor(0xEE, 0xEE, 0xEE));
}

// ---- livestream row ----

LivestreamRowWidget::LivestreamRowWidget(QWidget *parent) : QWidget(parent) {
    installProgramAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The picture is fetched while painting, so a repaint is enough once it has arrived.
    connect(&ImageUtils::getInstance(), &ImageUtils::pictureReady, this, [this](const QString &url, QSize) {
        if (url == _livestream.logoFullUrl.value_or(QString()))
            update();
    });
}

// Can be called again to reuse the row: data, tap handler and accessible name are replaced
// together. The name is built after _livestream is stored, because accessibleLabel() reads it.
void LivestreamRowWidget::bind(const LivestreamBean &livestream, std::function<void()> onTap) {
    _livestream = livestream;
    _onTap = std::move(onTap);
    setAccessibleName(accessibleLabel());
    update();
}

// Empty parts are left out, so no stray separators are read aloud; a stream without name or
// description is just "LIVE".
QString LivestreamRowWidget::accessibleLabel() const {
    QStringList parts{QStringLiteral("LIVE")};
    if (const QString name = _livestream.name.value_or(QString()); !name.isEmpty())
        parts << name;
    if (const QString description = _livestream.description.value_or(QString()); !description.isEmpty())
        parts << description;
    return parts.join(QStringLiteral("，"));
}

// Mouse and keyboard both end here. A row without a handler does nothing.
void LivestreamRowWidget::tap() {
    if (_onTap)
        _onTap();
}

void LivestreamRowWidget::mouseReleaseEvent(QMouseEvent *event) {
    // Counts on release and only inside the row, so dragging off the row before letting go cancels
    // the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void LivestreamRowWidget::keyPressEvent(QKeyEvent *event) {
    // These keys return without the base class, which would ignore the event and pass it on to the
    // parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LivestreamRowWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus())
        painter.fillRect(rect(), QColor(0, 0, 0, 10));
    const QRectF cover(15, (height() - 72) / 2.0, 72, 72);
    RoundedPicture::drawInto(painter, cover, 8, _livestream.logoFullUrl.value_or(QString()), ImageUtils::kSquareBounds,
                             devicePixelRatioF(), QColor(0xEE, 0xEE, 0xEE));
    const double x = cover.right() + 12;
    // The text begins at 15 + 72 + 12 = 99, so a row 420 px wide leaves 306 px. The lower bound of
    // 1 keeps the width valid in a very narrow row.
    const double textWidth = qMax(1.0, width() - x - 15);
    double y = cover.top() + 4;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kProgramLiveRed);
    const QFont live = programFont(11, QFont::Bold);
    // The height of the name's line is also used for the dot and the "LIVE" label, which centres
    // all three on one line despite their different sizes.
    const double lineHeight = TextLines::lineHeight(programFont(15, QFont::Medium));
    painter.drawEllipse(QRectF(x, y + (lineHeight - 8) / 2, 8, 8));
    painter.setFont(live);
    painter.setPen(kProgramLiveRed);
    const int liveWidth = QFontMetrics(live).horizontalAdvance(QStringLiteral("LIVE"));
    painter.drawText(QRectF(x + 12, y, liveWidth + 2, lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("LIVE"));
    const QFont nameFont = programFont(15, QFont::Medium);
    // The name follows the measured "LIVE" label and gets what is left of the line, elided to a
    // single line.
    const double nameX = x + 12 + liveWidth + 6;
    TextLines::drawLines(
        painter, QRectF(nameX, y, qMax(1.0, x + textWidth - nameX), lineHeight),
        TextLines::elidedLines(_livestream.name.value_or(QString()), nameFont, qMax(1.0, x + textWidth - nameX), 1),
        nameFont, Qt::black);
    y += lineHeight + 4;
    const QFont descriptionFont = programFont(13);
    // The description gets two lines at most, in the space left down to the bottom edge of the
    // cover.
    TextLines::drawLines(
        painter, QRectF(x, y, textWidth, cover.bottom() - y),
        TextLines::elidedLines(_livestream.description.value_or(QString()), descriptionFont, textWidth, 2),
        descriptionFont, kProgramSummaryGrey);
}

// ---- the list ----

ProgramDetailsListView::ProgramDetailsListView(QWidget *parent) : DelegateListView(parent) {
    setObjectName(QStringLiteral("programDetailsList"));
}
