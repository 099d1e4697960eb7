/*
 * Turns the inherited two-button tips box into a yes/no question by replacing its text and
 * rewiring both buttons to pop with a bool. show() puts a new box on the context's router and
 * hands that answer to the awaiting caller.
 */
#include "dialog/cancel_collection_dialog.h"

#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/router.h"
#include "utils/intl_utils.h"

#include <QLabel>
#include <QPushButton>

const QString CancelCollectionDialog::questionText = QStringLiteral("确认取消收藏吗？");

CancelCollectionDialog::CancelCollectionDialog(QWidget *parent) : CleanTipsDialog(parent) {
    setObjectName(QStringLiteral("CancelCollectionDialog"));
    const QString question = IntlUtils::localizations()->cancelCollectTipsStr();
    setAccessibleName(question);
    this->question()->setText(question);
    // The box sets its own width against the whole window: no inset around it.
    setProperty("dialogInset", 0);
    // Earlier clicked connections to this object go first; otherwise one press would run the old
    // handler as well as the new one.
    for (QPushButton *button : {cancelButton(), confirmButton()})
        disconnect(button, &QPushButton::clicked, this, nullptr);
    connect(cancelButton(), &QPushButton::clicked, this, [] { NavigatorProxy::instance().pop(false); });
    connect(confirmButton(), &QPushButton::clicked, this, [] { NavigatorProxy::instance().pop(true); });
}

QCoro::Task<QVariant> CancelCollectionDialog::show(QWidget *context) {
    Router *router = Router::of(context);
    if (!router)
        throw RouterError("no router to show the dialog with");
    co_return co_await router->showDialog(new CancelCollectionDialog);
}

int CancelCollectionDialog::boxWidth(int areaWidth) const {
    // Multiplying first keeps the integer result: 400 gives 320, while 4 / 5 alone would be 0.
    return areaWidth * 4 / 5;
}
