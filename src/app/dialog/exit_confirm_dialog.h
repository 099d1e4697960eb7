#pragma once

#include "utils/login_check_utils.h"

#include <QCoroTask>
#include <QString>

// The back guard's question when a feedback form holds unsaved content: "退出确认", which a press beside it does
// not close. "继续编辑" answers false; "确认退出" puts the typed text (when there is any) on the clipboard with the
// toast "内容已复制到剪贴板" and answers true. Pictures are not kept.
class ExitConfirmDialog : public AlertDialogCard {
    Q_OBJECT
public:
    static inline const QString kCopiedToast = QStringLiteral("内容已复制到剪贴板");

    explicit ExitConfirmDialog(QString text, QWidget *parent = nullptr);

    QAbstractButton *keepEditingButton() const { return _keepEditing; }
    QAbstractButton *confirmButton() const { return _confirm; }

    // Asks over the context's window; true when the person confirmed leaving. No answer (the dialog removed some
    // other way, or no navigator to show it on) counts as false.
    static QCoro::Task<bool> ask(QWidget *context, QString text);

private:
    void closeWith(bool leave);

    QString _text;
    QAbstractButton *_keepEditing;
    QAbstractButton *_confirm;
};
