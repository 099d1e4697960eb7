/*
 * Sets a new password for an account, with a mailed code as proof. The countdown object sends the
 * code and runs the shared form checks; this class adds the account name, passes on the
 * countdown's notifications and submits the form. A submission goes from the checks through the
 * reset request to the sign-in route.
 */
#include "vm/login/find_pwd_view_model.h"

#include "bean/result_bean.h"
#include "navigate/navigate_utils.h"
#include "repository/account_repository.h"
#include "route/page_mount.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

FindPwdViewModel::FindPwdViewModel(QObject *parent)
    : QObject(parent), _countdown(new VerificationCodeCountdown(VerificationCodeScreen::recovery(), this)) {
    connect(_countdown, &VerificationCodeCountdown::changed, this, &FindPwdViewModel::changed);
}

QCoro::Task<> FindPwdViewModel::startTimer(QWidget *context) {
    QCoro::Task<> tapping = _countdown->tap(context, account, email);
    co_await std::move(tapping);
}

QCoro::Task<> FindPwdViewModel::requestVerificationCode(QWidget *context) {
    // Goes past the tap guard and starts no countdown, because this screen counts from the tap.
    QCoro::Task<bool> requesting = _countdown->requestCode(context, account, email);
    co_await std::move(requesting);
}

QString FindPwdViewModel::firstFailedCheck() const {
    // Checked here because the shared checks do not take the account. They test for emptiness
    // before format: e-mail "abc" with no code gives "验证码不能为空", not the mismatch text.
    if (account.isEmpty())
        return QStringLiteral("用户名不能为空");
    return _countdown->firstFailedFormCheck(email, code, newPassword, confirmation,
                                            QStringLiteral("两次输入的密码不一致"));
}

QCoro::Task<> FindPwdViewModel::submitNewPwd(QWidget *context) {
    const QString failed = firstFailedCheck();
    if (!failed.isEmpty()) {
        AppUtils::instance().showToast(failed);
        co_return;
    }
    // Taken before the request, since the page may be gone once it answers; after the await no
    // member of this object is read.
    const PageMount mount = PageMount::of(context);
    bool succeeded = false;
    try {
        AccountRepository accounts;
        QCoro::Task<ResultBean> resetting = accounts.resetPwdForAccount(context, account, email, code, newPassword);
        succeeded = (co_await std::move(resetting)).succeed;
    } catch (...) {
        // An answer the records reject reads as not succeeded; its text names keys and types, never values.
        debugPrint(QStringLiteral("resetPwdForAccount failed: ") + LogUtils::errorText(std::current_exception()));
    }
    if (!succeeded || !mount.isShown())
        co_return;
    // Detached, so this task ends without waiting for the navigation.
    startDetached(NavigatorProxy::instance().pushNamedAndRemoveUntil(QStringLiteral("/login/main")));
}

void FindPwdViewModel::changeNewPasswordHideValue() {
    newPasswordHidden = !newPasswordHidden;
    emit changed();
}

void FindPwdViewModel::changeConfirmPasswordHideValue() {
    confirmationHidden = !confirmationHidden;
    emit changed();
}
