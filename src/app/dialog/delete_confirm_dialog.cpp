#include "dialog/delete_confirm_dialog.h"

#include "navigate/navigate_utils.h"
#include "route/router.h"

#include <QLabel>
#include <QPushButton>

const QString DeleteConfirmDialog::questionText = QStringLiteral("是否确定删除?");

DeleteConfirmDialog::DeleteConfirmDialog(QWidget *parent) : CleanTipsDialog(parent) {
    setObjectName(QStringLiteral("DeleteConfirmDialog"));
    setAccessibleName(questionText);
    question()->setText(questionText);
    // The same box as the emptying question; only the way it closes differs: through the shared facade, as
    // every caller's other navigation does.
    for (QPushButton *button : {cancelButton(), confirmButton()})
        disconnect(button, &QPushButton::clicked, this, nullptr);
    connect(cancelButton(), &QPushButton::clicked, this, [] { NavigatorProxy::instance().pop(false); });
    connect(confirmButton(), &QPushButton::clicked, this, [] { NavigatorProxy::instance().pop(true); });
}

QCoro::Task<QVariant> DeleteConfirmDialog::show(QWidget *context) {
    Router *router = Router::of(context);
    if (!router)
        throw RouterError("no router to show the dialog with");
    co_return co_await router->showDialog(new DeleteConfirmDialog);
}
