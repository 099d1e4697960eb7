/*
 * Lays a line edit and an eye button out in one row and keeps echo mode, tooltip, accessible name
 * and icon in step through setTextHidden. A click is only passed on as eyeClicked, so nothing
 * changes until the owner answers with setTextHidden.
 */
#include "widget/password_field.h"

#include "widget/line_icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace {
const QColor kEyeColour(0x9E, 0x9E, 0x9E);
constexpr int kEyeIconSize = 20;
} // namespace

PasswordField::PasswordField(QWidget *parent) : QWidget(parent) {
    _field = new QLineEdit(this);
    _field->setMaxLength(kMaxLength);
    _field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
    _eye = new QToolButton(this);
    _eye->setObjectName(QStringLiteral("eyeButton"));
    _eye->setAutoRaise(true);
    _eye->setCursor(Qt::PointingHandCursor);
    _eye->setFixedSize(36, 36);
    _eye->setIconSize(QSize(kEyeIconSize, kEyeIconSize));
    _eye->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: transparent; }"
                                       "QToolButton:hover { background: rgba(0, 0, 0, 14); }"
                                       "QToolButton:pressed { background: rgba(0, 0, 0, 28); }"));
    connect(_eye, &QToolButton::clicked, this, &PasswordField::eyeClicked);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(_field, 1);
    row->addWidget(_eye, 0, Qt::AlignVCenter);
    // Focus given to the whole widget goes to the line edit, so callers need not reach inside for
    // it.
    setFocusProxy(_field);
    // Comes last because it needs both children. _hidden starts false, so the call is not skipped
    // and sets the first icon and tip.
    setTextHidden(true);
}

void PasswordField::setTextHidden(bool hidden) {
    // Comparing the echo mode too lets a call restore it after a direct change through lineEdit().
    if (_hidden == hidden && _field->echoMode() == (hidden ? QLineEdit::Password : QLineEdit::Normal))
        return;
    _hidden = hidden;
    _field->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    const QString tip = hidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码");
    _eye->setToolTip(tip);
    _eye->setAccessibleName(tip);
    _eye->setIcon(LineIcons::icon(hidden ? LineIcons::Shape::visibility : LineIcons::Shape::visibilityOff, kEyeIconSize,
                                  kEyeColour));
}
