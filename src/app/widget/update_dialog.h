#pragma once

#include "bean/update_version_bean.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Tells the listener that a newer version exists, shows its release notes and offers to update, to postpone or,
// for an optional update, to ignore that version. Whether a version is newer is decided by the caller.
class UpdateDialog {
public:
    static UpdateDialog &instance();

    // Completes when the dialog has closed. Only its buttons close it: a press beside it, Escape and a close
    // request are ignored. With onClosed given, closing ends in exactly one onClosed call, after the pressed
    // button's own callback. A context that is gone (null) counts as a dialog closed at once. Throws RouterError
    // when no router reaches the context.
    QCoro::Task<> showUpdateDialog(QWidget *context, std::optional<UpdateVersionBean> record,
                                   std::function<void()> onClosed = {}, std::function<void()> onDismiss = {},
                                   std::function<void()> onIgnore = {}, bool showIgnoreOption = false);

private:
    UpdateDialog() = default;

    // The cached version; else the package's, which is then cached; else a fixed fallback.
    static QCoro::Task<QString> _runningVersion();
};
