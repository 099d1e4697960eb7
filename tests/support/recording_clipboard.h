#pragma once

#include "interfaces/clipboard.h"

#include <QStringList>

#include <stdexcept>

// The clipboard as a list of what was put on it, in order; it may be told to refuse.
// Without a meta object of its own: the registry finds it as an IClipboard.
class RecordingClipboard : public IClipboard {
public:
    using IClipboard::IClipboard;

    void setText(const QString &text) override {
        if (refuse)
            throw std::runtime_error("the clipboard refused");
        copies << text;
    }
    QString text() const override { return copies.isEmpty() ? QString() : copies.last(); }

    QStringList copies;
    bool refuse = false;
};
