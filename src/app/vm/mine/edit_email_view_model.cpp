/*
 * Passes the typed address and code to the server calls. Sending a code is left wholly to the
 * countdown, whose signal is forwarded as changed, so a page need listen only to this object; the
 * change itself goes out as one JSON body.
 */
#include "vm/mine/edit_email_view_model.h"

#include "navigate/navigate_utils.h"
#include "repository/account_repository.h"
#include "route/page_mount.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"

#include "json/json.h"

#include <exception>

EditEmailViewModel::EditEmailViewModel(QObject *parent)
    : QObject(parent), _countdown(new VerificationCodeCountdown(VerificationCodeScreen::emailChange(), this)) {
    connect(_countdown, &VerificationCodeCountdown::changed, this, &EditEmailViewModel::changed);
}

QCoro::Task<> EditEmailViewModel::startTimer(QWidget *context) {
    QCoro::Task<> tapping = _countdown->tap(context, QString(), newEmail);
    co_await std::move(tapping);
}

QCoro::Task<> EditEmailViewModel::requestVerificationCode(QWidget *context) {
    QCoro::Task<bool> requesting = _countdown->requestCode(context, QString(), newEmail);
    co_await std::move(requesting);
}

QCoro::Task<> EditEmailViewModel::changeEmailToService(QWidget *context) {
    qy::ordered_json body = qy::ordered_json::object();
    body["email"] = newEmail.toStdString();
    body["code"] = code.toStdString();
    // Captured before the co_await, because the widget may be destroyed while the request runs;
    // afterwards only mount is used, not context.
    const PageMount mount = PageMount::of(context);
    bool changed = false;
    try {
        AccountRepository accounts;
        QCoro::Task<bool> changing = accounts.changeEmailAddress(context, std::move(body));
        changed = co_await std::move(changing);
    } catch (...) {
        // An answer the records reject reads as refused; its text names keys and types, never the address.
        debugPrint(QStringLiteral("changeEmailAddress failed: ") + LogUtils::errorText(std::current_exception()));
    }
    // A caught error leaves changed false, so it ends here just as a refusal does. An accepted
    // change ends here too, without pop or toast, when the page is no longer shown.
    if (!changed || !mount.isShown())
        co_return;
    // Its own page, wherever it lies by now: whatever was opened over it stays.
    NavigatorProxy::instance().popRouteOf(mount.page());
    AppUtils::instance().showToast(QStringLiteral("修改成功"));
}
