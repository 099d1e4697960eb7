#include "widget/round_ink_button.h"

#include "utils/app_utils.h"
#include "widget/line_icons.h"

#include <QToolButton>

namespace RoundInkButton {

QToolButton *create(const QString &tip, const QString &name, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFixedSize(48, 48);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(24, 24));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 24px; background: transparent; }"
                                         "QToolButton:hover { background: rgba(0, 0, 0, 20); }"
                                         "QToolButton:pressed { background: rgba(0, 0, 0, 36); }"));
    return button;
}

QToolButton *createBack(QWidget *parent) {
    QToolButton *back = create(QStringLiteral("返回"), QStringLiteral("backButton"), parent);
    back->setIcon(LineIcons::icon(LineIcons::Shape::backArrow, 24, AppUtils::textColor(parent)));
    return back;
}

} // namespace RoundInkButton
