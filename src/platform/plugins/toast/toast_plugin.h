#pragma once

#include "interfaces/toast.h"

#include <QPointer>

class QLabel;

// Toasts as a label layered over the active window, centred, removed after their duration.
// A new toast replaces the one still showing.
class ToastPlugin : public IToast {
    Q_OBJECT
public:
    using IToast::IToast;

    void showToast(const QString &text, const ToastStyle &style) override;

private:
    QPointer<QLabel> _current;
};
