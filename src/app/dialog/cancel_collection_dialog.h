#pragma once

#include "dialog/clean_tips_dialog.h"

#include <QCoroTask>
#include <QVariant>

// The question before a favourite is removed: "确认取消收藏吗？" over "取消" and "确认", in a box 80 % as wide as the
// window. Closes through the navigation facade with false for "取消" and true for "确认"; Esc or a press beside
// it closes it with no answer, which callers take as "取消".
class CancelCollectionDialog : public CleanTipsDialog {
    Q_OBJECT
public:
    static const QString questionText;

    explicit CancelCollectionDialog(QWidget *parent = nullptr);

    // Shows a new dialog through the router of the context; completes with its answer once it is gone.
    static QCoro::Task<QVariant> show(QWidget *context);

protected:
    int boxWidth(int areaWidth) const override;
};
