#pragma once

#include <QObject>
#include <QString>

// The system clipboard, plain text only.
class IClipboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IClipboard() override;

    // Throws std::runtime_error when the text cannot be placed on the clipboard.
    virtual void setText(const QString &text) = 0;
    // The clipboard's plain text; "" when it holds none.
    virtual QString text() const = 0;
};
