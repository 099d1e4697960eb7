#include "vm/login/edit_pwd_view_model.h"

#include "bean/result_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "repository/account_repository.h"
#include "route/page_mount.h"
#include "service/finished_episodes_service.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"
#include "vm/mine/setting_view_model.h"

#include <exception>
#include <optional>

namespace {
// Raises the flag for as long as it lives.
class PasswordChangeRunning {
public:
    explicit PasswordChangeRunning(std::shared_ptr<bool> flag) : _flag(std::move(flag)) { *_flag = true; }
    ~PasswordChangeRunning() { *_flag = false; }
    PasswordChangeRunning(const PasswordChangeRunning &) = delete;
    PasswordChangeRunning &operator=(const PasswordChangeRunning &) = delete;

private:
    std::shared_ptr<bool> _flag;
};

// Back to a guest on this device after the server took the new password: the shared wipe, the finished-episodes
// cache on the identity now stored, the consent kept as given, and the sign-in page alone. Each step after an
// await goes on only while the page is still shown. Errors reach the caller.
QCoro::Task<> signOutAfterPasswordChange(PageMount mount) {
    QCoro::Task<> resetting = SettingViewModel::resetLocalSession();
    co_await std::move(resetting);
    if (!mount.isShown())
        co_return;
    FinishedEpisodesService::instance()._syncIdentity();
    QCoro::Task<std::optional<bool>> consenting = UserData::instance().setBoolValue(PrefKeys::agreeProtocol, true);
    SettingViewModel::requireStored((co_await std::move(consenting)).value_or(false), PrefKeys::agreeProtocol);
    if (!mount.isShown())
        co_return;
    QCoro::Task<> leaving = NavigatorProxy::instance().pushNamedAndRemoveUntil(QStringLiteral("/login/main"));
    co_await std::move(leaving);
}
} // namespace

EditPwdViewModel::EditPwdViewModel(QObject *parent)
    : QObject(parent), _countdown(new VerificationCodeCountdown(VerificationCodeScreen::passwordChange(), this)) {
    connect(_countdown, &VerificationCodeCountdown::changed, this, &EditPwdViewModel::changed);
}

void EditPwdViewModel::loadStoredEmail() {
    storedEmail = UserData::instance().getStringValue(PrefKeys::email);
    emit changed();
}

QCoro::Task<> EditPwdViewModel::startTimer(QWidget *context) {
    const UserData &data = UserData::instance();
    QCoro::Task<> tapping =
        _countdown->tap(context, data.getStringValue(PrefKeys::displayId), data.getStringValue(PrefKeys::email));
    co_await std::move(tapping);
}

QCoro::Task<> EditPwdViewModel::requestVerificationCode(QWidget *context) {
    const UserData &data = UserData::instance();
    QCoro::Task<bool> requesting = _countdown->requestCode(context, data.getStringValue(PrefKeys::displayId),
                                                           data.getStringValue(PrefKeys::email));
    co_await std::move(requesting);
}

QString EditPwdViewModel::firstFailedCheck() const {
    return _countdown->firstFailedFormCheck(storedEmail, code, newPassword, confirmation,
                                            QStringLiteral("两次输入的密码不一致"));
}

QCoro::Task<> EditPwdViewModel::changePwd(QWidget *context) {
    // A second tap during the reset or the sign-out after it would reset and wipe twice.
    if (*_changing)
        co_return;
    const QString failed = firstFailedCheck();
    if (!failed.isEmpty()) {
        AppUtils::instance().showToast(failed);
        co_return;
    }
    const PasswordChangeRunning running(_changing);
    const PageMount mount = PageMount::of(context);
    bool succeeded = false;
    try {
        AccountRepository accounts;
        // The confirmation equals the new password by now.
        QCoro::Task<ResultBean> resetting = accounts.resetPwdForAccount(
            context, UserData::instance().getStringValue(PrefKeys::displayId), storedEmail, code, confirmation);
        succeeded = (co_await std::move(resetting)).succeed;
    } catch (...) {
        // An answer the records reject reads as not succeeded; its text names keys and types, never values.
        debugPrint(QStringLiteral("resetPwdForAccount failed: ") + LogUtils::errorText(std::current_exception()));
    }
    if (succeeded)
        AppUtils::instance().showToast(QStringLiteral("修改密码成功"));
    // A page the listener closed takes no sign-out, yet the server's new password was told all the same. One that
    // is only covered goes on.
    if (!mount.isShown())
        co_return;
    if (!succeeded) {
        AppUtils::instance().showToast(QStringLiteral("修改密码失败"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<> signingOut = signOutAfterPasswordChange(mount);
        co_await std::move(signingOut);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing is put back: keys already removed stay removed. The page stays, as the sign-out's would.
    if (failure)
        AppUtils::instance().showToast(QStringLiteral("退出登录失败: ") + LogUtils::errorText(failure));
}

void EditPwdViewModel::changeNewPasswordHideValue() {
    newPasswordHidden = !newPasswordHidden;
    emit changed();
}

void EditPwdViewModel::changeConfirmPasswordHideValue() {
    confirmationHidden = !confirmationHidden;
    emit changed();
}
