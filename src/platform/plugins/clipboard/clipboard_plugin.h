#pragma once

#include "interfaces/clipboard.h"

// The clipboard of the application's display (QClipboard). Text placed here stays available to other
// programs while the application runs.
class ClipboardPlugin : public IClipboard {
    Q_OBJECT
public:
    using IClipboard::IClipboard;

    void setText(const QString &text) override;
    QString text() const override;
};
