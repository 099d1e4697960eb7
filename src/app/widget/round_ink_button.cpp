#include "widget/round_ink_button.h"

#include "utils/app_utils.h"
#include "widget/line_icons.h"

#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {
// Paints its own round ink (black at 20/255 under the pointer, 36/255 while pressed), a thin ring while it has the
// focus, and then its icon, or its text when it shows text only. Every page's bar has a few of these: without a
// style sheet, each costs no more to build than a plain tool button.
class RoundInkToolButton : public QToolButton {
public:
    explicit RoundInkToolButton(QWidget *parent) : QToolButton(parent) { setAttribute(Qt::WA_Hover); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF round = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = std::min(round.width(), round.height()) / 2;
        const int ink = isDown() ? 36 : (isEnabled() && underMouse() ? 20 : 0);
        if (ink > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, ink));
            painter.drawRoundedRect(round, radius, radius);
        }
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(round.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        }
        if (toolButtonStyle() == Qt::ToolButtonTextOnly || icon().isNull()) {
            painter.setFont(font());
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
            painter.drawText(rect(), Qt::AlignCenter, text());
            return;
        }
        QRect place(QPoint(), iconSize());
        place.moveCenter(rect().center());
        icon().paint(&painter, place, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};
} // namespace

namespace RoundInkButton {

QToolButton *create(const QString &tip, const QString &name, QWidget *parent) {
    auto *button = new RoundInkToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFixedSize(48, 48);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(24, 24));
    return button;
}

QToolButton *createBack(QWidget *parent) {
    QToolButton *back = create(QStringLiteral("返回"), QStringLiteral("backButton"), parent);
    back->setIcon(LineIcons::icon(LineIcons::Shape::backArrow, 24, AppUtils::textColor(parent)));
    return back;
}

} // namespace RoundInkButton
