/*
 * Draws the profile page's rows and its round avatar button. A row is one custom-painted button
 * without child widgets: the label takes its natural width, the arrow a fixed strip, and the value
 * what remains. trailingRect and paintEvent both work out that remainder, the one for presses and
 * the other for drawing, so a change to the layout has to be made in both. The avatar button
 * instead stacks two child widgets, picture below and badge on top, and leaves all presses to
 * itself.
 */
#include "screen/mine/edit_profile_parts.h"

#include "design/my_theme.h"
#include "utils/image_utils.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kArrowWidth = 8;
constexpr int kArrowGap = 8;
constexpr int kLabelValueGap = 16;
const QColor kLabelInk(0x33, 0x33, 0x33);
const QColor kProfileArrowGrey(0xBB, 0xBB, 0xBB);

// The white camera on the primary colour, with a thin white ring.
class CameraBadge : public QWidget {
public:
    explicit CameraBadge(QWidget *parent) : QWidget(parent) {
        setFixedSize(ProfileAvatarButton::kBadgeSide, ProfileAvatarButton::kBadgeSide);
        // Presses on the badge fall through to the avatar button beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the pen's width on each side: the ring is centred on the ellipse's edge, and
        // without the inset its outer half would be cut off at the widget's border.
        const QRectF area = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(lightTheme().color(ColorRole::primary));
        painter.drawEllipse(area);
        // The camera: a body with a bump on top and a round lens.
        const QPointF c = area.center();
        QPainterPath body;
        body.addRoundedRect(QRectF(c.x() - 6, c.y() - 3.5, 12, 8.5), 1.5, 1.5);
        body.addRect(QRectF(c.x() - 2.5, c.y() - 5.5, 5, 2.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // The bump reaches 0.5 down into the body. A painter path fills by the odd-even rule, so
        // the overlap would stay unpainted; simplified() merges both shapes into one outline
        // first.
        painter.drawPath(body.simplified());
        painter.setBrush(lightTheme().color(ColorRole::primary));
        painter.drawEllipse(QPointF(c.x(), c.y() + 0.75), 2.25, 2.25);
    }
};
} // namespace

ProfileRow::ProfileRow(const QString &label, bool boldLabel, const QColor &valueColour, Tap tap, QWidget *parent)
    : QAbstractButton(parent), _label(label), _boldLabel(boldLabel), _valueColour(valueColour), _tap(tap) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (tap == Tap::none) {
        setFocusPolicy(Qt::NoFocus);
    } else {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    setAccessibleName(_label);
}

void ProfileRow::setValue(const QString &value) {
    if (value == _value)
        return;
    _value = value;
    // The row is a single accessible element, so its name has to carry the value too, after a
    // comma; an empty value leaves the label alone.
    setAccessibleName(_value.isEmpty() ? _label : _label + QStringLiteral("，") + _value);
    update();
}

QFont ProfileRow::labelFont() const {
    QFont font = lightTheme().font(TextRole::bodyLarge);
    font.setPixelSize(16);
    font.setWeight(_boldLabel ? QFont::Bold : QFont::Normal);
    return font;
}

QFont ProfileRow::valueFont() const {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(15);
    return font;
}

int ProfileRow::labelWidth() const {
    return QFontMetrics(labelFont()).horizontalAdvance(_label);
}

// For a tappable row 330 wide with a label of 40, the room is 330 - 40 - 16 - 16 = 258. A value of
// 60 gives a rectangle 76 wide from x = 254; one of 300 is cut to 258 and gives 274 from x = 56,
// still 16 clear of the label.
QRect ProfileRow::trailingRect() const {
    const int arrow = _tap == Tap::none ? 0 : kArrowWidth + kArrowGap;
    const int room = std::max(0, width() - labelWidth() - kLabelValueGap - arrow);
    const int valueWidth = std::min(QFontMetrics(valueFont()).horizontalAdvance(_value), room);
    const int w = valueWidth + arrow;
    return QRect(width() - w, 0, w, height());
}

// The base button asks this before it takes a press, so false means that no clicked signal comes
// from that point.
bool ProfileRow::hitButton(const QPoint &pos) const {
    switch (_tap) {
    case Tap::none:
        return false;
    case Tap::wholeRow:
        return rect().contains(pos);
    // With an empty value the target is the arrow's 16 plus these 12, so 28 wide.
    case Tap::trailing:
        // A short value still leaves something to aim at.
        return trailingRect().adjusted(-12, 0, 0, 0).contains(pos);
    }
    return false;
}

void ProfileRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed is darker than focused and wins when both hold. The tint covers the full row, also
    // where only the trailing part takes presses.
    if (_tap != Tap::none && (isDown() || hasFocus()))
        painter.fillRect(rect(), QColor(0, 0, 0, isDown() ? 14 : 8));
    painter.setFont(labelFont());
    painter.setPen(kLabelInk);
    painter.drawText(QRect(0, 0, labelWidth() + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, _label);

    // The same sums as in trailingRect. The value is right-aligned in the whole room and shortened
    // to it, so its visible part ends where the arrow's strip begins.
    const int arrow = _tap == Tap::none ? 0 : kArrowWidth + kArrowGap;
    const int room = std::max(0, width() - labelWidth() - kLabelValueGap - arrow);
    const QFontMetrics metrics(valueFont());
    painter.setFont(valueFont());
    painter.setPen(_valueColour);
    painter.drawText(QRect(width() - arrow - room, 0, room, height()), Qt::AlignRight | Qt::AlignVCenter,
                     metrics.elidedText(_value, Qt::ElideRight, room));
    if (_tap != Tap::none) {
        // The tip lies at x + 5, which is 1.5 short of the right edge and leaves room for half the
        // pen and its round cap.
        const double x = width() - kArrowWidth + 1.5;
        const double y = height() / 2.0;
        painter.setPen(QPen(kProfileArrowGrey, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF{{x, y - 5}, {x + 5, y}, {x, y + 5}});
    }
}

ProfileAvatarButton::ProfileAvatarButton(QWidget *parent) : QAbstractButton(parent), _badge(new CameraBadge(this)) {
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("更换头像"));
    _badge->move(kSide - kBadgeSide, kSide - kBadgeSide);
    // Builds the first picture, for the empty address. The badge must exist by now, because setUrl
    // raises it.
    setUrl(QString());
}

void ProfileAvatarButton::setUrl(const QString &url) {
    // The address alone is not enough: on the first call both are empty, yet no picture has been
    // built. The guarded pointer is also null if the picture was deleted elsewhere.
    if (_picture && url == _url)
        return;
    _url = url;
    delete _picture.data();
    _picture = ImageUtils::getInstance().normalImageWidget(url, kSide, kSide, kSide);
    _picture->setParent(this);
    _picture->setGeometry(0, 0, kSide, kSide);
    _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    _picture->setAccessibleName(QString());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    _picture->show();
    // A new child goes on top of its siblings, so without this each new picture would cover the
    // badge.
    _badge->raise();
}

void ProfileAvatarButton::paintEvent(QPaintEvent *) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(lightTheme().color(ColorRole::primary), 2));
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
}
