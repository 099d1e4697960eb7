#pragma once

#include "dialog/clean_tips_dialog.h"

#include <QCoroTask>
#include <QVariant>

// The one question before anything is deleted: "是否确定删除?", whatever it is. Closes through the navigation
// facade with true for "确认" and false for "取消"; Esc or a press beside it closes it with no result. Callers
// delete only on true.
class DeleteConfirmDialog : public CleanTipsDialog {
    Q_OBJECT
public:
    static const QString questionText;

    explicit DeleteConfirmDialog(QWidget *parent = nullptr);

    // Shows a new dialog through the router of the context; completes with its result once it is gone.
    static QCoro::Task<QVariant> show(QWidget *context);
};
