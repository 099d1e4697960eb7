/*
 * Shows a favourite star whose state comes in solely through setState. That method brings the
 * name, tooltip, enabled flag, size and spinner into line and asks for a repaint, and paintEvent
 * then draws from the stored flags. While busy, the star gives way to a child spinner and the
 * button is disabled. A click alone leaves the star as it is until the owner calls setState with
 * the outcome.
 */
#include "widget/collect_star_button.h"

#include "design/my_theme.h"
#include "utils/app_utils.h"
#include "widget/accessible_leaf_button.h"
#include "widget/circular_progress_indicator.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kStarButtonSide = 48;
constexpr int kStarSpinnerSide = 20;

// A five-pointed star around centre, its points at outer from it.
QPainterPath collectStarPath(QPointF centre, double outer) {
    constexpr double kPi = 3.14159265358979323846;
    const double inner = outer * 0.45;
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Even steps lie on the outer radius and odd ones on the inner, 36 degrees apart: with
        // outer 11 the notches sit at 4.95. Y grows downwards, so starting at -90 degrees puts the
        // first point at the top.
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = -kPi / 2 + i * kPi / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}
} // namespace

CollectStarButton::CollectStarButton(Look look, QWidget *parent) : QAbstractButton(parent), _look(std::move(look)) {
    setObjectName(QStringLiteral("favoriteButton"));
    setFixedSize(kStarButtonSide, kStarButtonSide);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Has to come before setState, because setChecked does nothing on a button that is not
    // checkable.
    setCheckable(_look.toggled);
    _spinner = new CircularProgressIndicator(lightPrimary(), 2, this);
    _spinner->setFixedSize(kStarSpinnerSide, kStarSpinnerSide);
    _spinner->hide();
    makeAccessibleLeafButton(this);
    setState(false, false);
}

QSize CollectStarButton::sizeHint() const {
    const int side = _busy ? _look.busySide : kStarButtonSide;
    return {side, side};
}

void CollectStarButton::setState(bool collected, bool busy) {
    // Compared before setChecked below overwrites the old value, so a repeated call with the same
    // state announces nothing.
    const bool toggledChanged = _look.toggled && collected != isChecked();
    _collected = collected;
    _busy = busy;
    const QString label = collected ? QStringLiteral("已收藏,点击取消") : QStringLiteral("未收藏,点击收藏");
    setAccessibleName(label);
    setToolTip(label);
    setEnabled(!busy);
    if (_look.toggled)
        setChecked(collected);
    const int side = busy ? _look.busySide : kStarButtonSide;
    if (size() != QSize(side, side))
        setFixedSize(side, side);
    // Centred anew for the current side: at 48 px the spinner starts 14 px in.
    _spinner->move((side - kStarSpinnerSide) / 2, (side - kStarSpinnerSide) / 2);
    _spinner->setVisible(busy);
    if (toggledChanged) {
        QAccessible::State changed;
        // The event carries which flags changed, not their new values, so checked is set here for
        // unchecking too.
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void CollectStarButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() && !_busy) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, isDown() ? 36 : 20));
        painter.drawEllipse(rect());
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    if (_busy)
        return;
    const QPainterPath star = collectStarPath(QRectF(rect()).center(), 11);
    if (_collected) {
        const QColor fill = _look.collectedColor.value_or(AppUtils::textColor(this, true));
        painter.setPen(QPen(fill, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(fill);
    } else {
        painter.setPen(QPen(AppUtils::textColor(this), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(star);
}
