#pragma once

#include <QKeyEvent>

// A button that Enter and Return click, as Space does: rows, chips and tabs painted as buttons take the keyboard
// the way a list's rows do.
template <class Button> class EnterClicks : public Button {
public:
    using Button::Button;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            this->click();
            return;
        }
        Button::keyPressEvent(event);
    }
};
