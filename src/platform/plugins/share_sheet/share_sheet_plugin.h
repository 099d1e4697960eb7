#pragma once

#include "interfaces/share_sheet.h"

#include <QPointer>
#include <QWidget>

// The desktop has no system share sheet. This stands in for one: a small modal card over the active window
// that shows the subject and the text to share (which the app has already put on the clipboard) with a close
// button. share() completes when the card closes: by its button, Escape, a press beside it, or the window
// going away.
class ShareSheetPlugin : public IShareSheet {
    Q_OBJECT
public:
    using IShareSheet::IShareSheet;

    QCoro::Task<> share(ShareRequest request) override;

    // The card on show, if any (the layer that covers the window).
    QWidget *currentSheet() const { return _current; }

private:
    QPointer<QWidget> _current;
};
