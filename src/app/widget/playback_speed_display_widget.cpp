/*
 * Shows a playback speed as an icon inside a square button that is active only when a tap callback
 * was given. The callback is fixed at construction and decides cursor, focus, mouse handling,
 * shading and accessible role. Speed, theme and parent changes all end in refresh, which brings
 * icon, colours, text and accessible name up to date together.
 */
#include "widget/playback_speed_display_widget.h"

#include "design/my_theme.h"
#include "widget/accessible_factory.h"
#include "widget/speed_icon_painter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace {
// The finite test matters because infinity equals its own floor and would otherwise reach the
// qint64 casts below, where the conversion is undefined. 2.0 is whole; 1.25 and NaN are not.
bool isWhole(double value) {
    return std::isfinite(value) && value == std::floor(value);
}

// Two decimals with one trailing run of zeros, and the point before it, cut.
QString trimmedSpeed(double speed) {
    static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
    // 0.5 becomes "0.50" and is cut to "0.5"; 0.75 has no trailing zero and stays. 1.999 rounds to
    // "2.00", where the match takes in the point and leaves "2".
    QString text = QString::number(speed, 'f', 2);
    const QRegularExpressionMatch match = trailing.match(text);
    if (match.hasMatch())
        text.remove(match.capturedStart(), match.capturedLength());
    return text;
}

// The chip as one node: a button with a tap action, else a plain label; its icon is not a node of its own.
class SpeedChipAccessible : public QAccessibleWidget {
public:
    // The role is chosen once per node. It cannot go stale, since _onTap is not reassigned after
    // the chip's constructor.
    explicit SpeedChipAccessible(PlaybackSpeedDisplayWidget *chip)
        : QAccessibleWidget(chip, chip->hasTapAction() ? QAccessible::Button : QAccessible::StaticText) {
        if (chip->hasTapAction())
            addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<PlaybackSpeedDisplayWidget *>(widget())->label();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return static_cast<PlaybackSpeedDisplayWidget *>(widget())->hasTapAction() ? QStringList{pressAction()}
                                                                                   : QStringList();
    }
    // Goes through click(), so an assistive press emits clicked and reaches _onTap the same way as
    // a mouse press.
    void doAction(const QString &name) override {
        auto *chip = static_cast<PlaybackSpeedDisplayWidget *>(widget());
        if (name == pressAction() && chip->hasTapAction())
            chip->click();
    }
};
} // namespace

PlaybackSpeedDisplayWidget::PlaybackSpeedDisplayWidget(double speed, std::function<void()> onTap,
                                                       std::optional<QString> semanticLabel, double size,
                                                       QWidget *parent)
    : QAbstractButton(parent), _speed(speed), _onTap(std::move(onTap)), _semanticLabel(std::move(semanticLabel)),
      _size(size) {
    installAccessibleNode<PlaybackSpeedDisplayWidget, SpeedChipAccessible>();
    // The chip is still hidden, so Qt holds the resize event back until it is shown; by then _icon
    // exists for resizeEvent to centre.
    setFixedSize(sizeHint());
    // At the default size of 42 the icon gets 35.7. The empty colours only stand until refresh()
    // at the end of the constructor.
    _icon = new SpeedIconWidget(speed, 0.85 * size, QColor(), QColor(), QFont::Bold, this);
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (_onTap)
                _onTap();
        });
    } else {
        setFocusPolicy(Qt::NoFocus);
        // Without a tap action the mouse events go to the parent, so a chip lying on a clickable
        // row does not block it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    refresh();
}

QString PlaybackSpeedDisplayWidget::getSpeedText(double speed) {
    if (speed == 1.0)
        return QStringLiteral("1x");
    if (isWhole(speed))
        return QString::number(qint64(speed)) + QLatin1Char('x');
    return trimmedSpeed(speed) + QLatin1Char('x');
}

QString PlaybackSpeedDisplayWidget::spokenSpeed(double speed) {
    if (isWhole(speed))
        return QString::number(qint64(speed)) + QStringLiteral("倍速");
    return trimmedSpeed(speed) + QStringLiteral("倍速");
}

void PlaybackSpeedDisplayWidget::setSpeed(double speed) {
    if (speed == _speed)
        return;
    _speed = speed;
    refresh();
}

QString PlaybackSpeedDisplayWidget::label() const {
    // Only the presence of a given label counts: an empty string that was passed in still replaces
    // the spoken speed.
    return _semanticLabel.value_or(spokenSpeed(_speed));
}

QColor PlaybackSpeedDisplayWidget::speedColor() const {
    const ThemeData &theme = MyTheme::getInstance().themeOf(this);
    // At normal speed the colour is a see-through white or black, about 70% opaque on dark and 87%
    // on light.
    if (_speed == 1.0)
        return theme.dark ? QColor(255, 255, 255, 179) : QColor(0, 0, 0, 222);
    return theme.color(ColorRole::primary);
}

QSize PlaybackSpeedDisplayWidget::sizeHint() const {
    const int side = int(std::lround(_size));
    return {side, side};
}

// Needs _icon, so the constructor calls it only after creating the icon.
void PlaybackSpeedDisplayWidget::refresh() {
    const QColor color = speedColor();
    _icon->setSpeed(_speed);
    _icon->setColors(color, color);
    // paintEvent never draws this text; what is seen is the icon.
    setText(getSpeedText(_speed));
    setAccessibleName(label());
    update();
}

void PlaybackSpeedDisplayWidget::paintEvent(QPaintEvent *) {
    // The icon is a child widget and paints itself above this, so returning early still leaves the
    // speed visible.
    if (!_onTap || !(isDown() || hasFocus() || underMouse()))
        return;
    // The touch surface: transparent, shaded only while pressed, hovered or focused.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, isDown() ? 24 : 12));
    // A 42 px chip gets corners of radius 7.
    const double radius = _size / 6;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void PlaybackSpeedDisplayWidget::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    const QSize side = _icon->size();
    // An icon 36 px wide in a 42 px chip would sit at x = 3.
    _icon->move((width() - side.width()) / 2, (height() - side.height()) / 2);
}

void PlaybackSpeedDisplayWidget::changeEvent(QEvent *event) {
    QAbstractButton::changeEvent(event);
    // The null check covers events that arrive before the constructor has made the icon. A new
    // parent counts as well as a new palette, because the theme is looked up for this widget.
    if (_icon && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
        refresh();
}
