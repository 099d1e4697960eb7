#pragma once

#include <QString>

class QToolButton;
class QWidget;

// The buttons of a page's top bar: 48 px with a 24 px icon, and a round ink on hover instead of the style's
// raised frame.
namespace RoundInkButton {

// A bar button with its tooltip and accessible name (tip) and its object name; the caller sets the icon.
QToolButton *create(const QString &tip, const QString &name, QWidget *parent);
// The "返回" button ("backButton") with the back arrow in the page's text colour; the caller connects it.
QToolButton *createBack(QWidget *parent);

} // namespace RoundInkButton
