#pragma once

#include <QColor>
#include <QObject>
#include <QString>

struct ToastStyle {
    int durationMs = 2000;
    QColor background{0x42, 0x42, 0x42};
    QColor textColor{Qt::white};
    int fontPixelSize = 14;
};

// A short text shown centred over the current page and dismissed by itself.
class IToast : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IToast() override;

    virtual void showToast(const QString &text, const ToastStyle &style) = 0;
};
