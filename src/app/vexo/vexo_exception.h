#pragma once

#include <QString>

#include <stdexcept>

// A failure of the proxy library or of its binding. what() is the text form, "VexoException: <message>".
class VexoException : public std::runtime_error {
public:
    explicit VexoException(const QString &message)
        : std::runtime_error(("VexoException: " + message).toStdString()), _message(message) {}

    QString message() const { return _message; }
    QString toString() const { return QString::fromUtf8(what()); }

    // The library exists only on the mobile platforms.
    static VexoException unsupported() {
        return VexoException(QStringLiteral("unsupported platform: iOS/Android only"));
    }

private:
    QString _message;
};
