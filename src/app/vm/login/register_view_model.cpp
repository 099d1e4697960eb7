#include "vm/login/register_view_model.h"

#include "bean/account_exist_bean.h"
#include "bean/user_bean.h"
#include "navigate/navigate_utils.h"
#include "repository/account_repository.h"
#include "route/page_mount.h"
#include "service/finished_episodes_service.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "vm/login/login_view_model.h"

#include <exception>

namespace {
// Raises the flag for as long as it lives.
class RegistrationRunning {
public:
    explicit RegistrationRunning(std::shared_ptr<bool> flag) : _flag(std::move(flag)) { *_flag = true; }
    ~RegistrationRunning() { *_flag = false; }
    RegistrationRunning(const RegistrationRunning &) = delete;
    RegistrationRunning &operator=(const RegistrationRunning &) = delete;

private:
    std::shared_ptr<bool> _flag;
};

// Told when the server created the account for a page the listener has closed meanwhile, so that the account does
// not come into being unannounced.
const QString kRegisteredToast = QStringLiteral("注册成功");
} // namespace

RegisterViewModel::RegisterViewModel(QObject *parent)
    : QObject(parent), _countdown(new VerificationCodeCountdown(VerificationCodeScreen::registration(), this)) {
    connect(_countdown, &VerificationCodeCountdown::changed, this, &RegisterViewModel::changed);
}

QCoro::Task<> RegisterViewModel::startTimer(QWidget *context) {
    QCoro::Task<> tapping = _countdown->tap(context, QString(), email);
    co_await std::move(tapping);
}

QCoro::Task<> RegisterViewModel::requestVerificationCode(QWidget *context) {
    QCoro::Task<bool> requesting = _countdown->requestCode(context, QString(), email);
    co_await std::move(requesting);
}

QString RegisterViewModel::firstFailedCheck() const {
    if (userName.isEmpty())
        return QStringLiteral("用户名不能为空");
    if (const QString failed =
            _countdown->firstFailedFormCheck(email, code, password, confirmation, QStringLiteral("两次密码不一致"));
        !failed.isEmpty())
        return failed;
    if (!agreementAccepted)
        return QStringLiteral("未同意用户协议");
    return QString();
}

QCoro::Task<> RegisterViewModel::registerAccountToApp(QWidget *context) {
    // A second click while the name check or the registration runs would register twice.
    if (*_registering)
        co_return;
    const QString failed = firstFailedCheck();
    if (!failed.isEmpty()) {
        AppUtils::instance().showToast(failed);
        co_return;
    }
    QCoro::Task<> registering = checkUserAccountExist(context);
    co_await std::move(registering);
}

QCoro::Task<> RegisterViewModel::checkUserAccountExist(QWidget *context) {
    if (*_registering)
        co_return;
    const RegistrationRunning running(_registering);
    // Everything the steps after a request need is taken now: once it has answered, neither the page nor this view
    // model may be there any more.
    const PageMount mount = PageMount::of(context);
    const QString name = userName;
    const QString address = email;
    const QString secret = password;
    const QString typedCode = code;

    AccountRepository accounts;
    UserBean answer;
    try {
        QCoro::Task<AccountExistBean> checking = accounts.checkUserAccountExist(context, name);
        const AccountExistBean exist = co_await std::move(checking);
        if (!mount.isShown())
            co_return;
        if (exist.exist) {
            AppUtils::instance().showToast(QStringLiteral("用户名已存在"));
            co_return;
        }
        // A failed check reads as a free name: the server decides on the registration itself.
        QCoro::Task<UserBean> creating = accounts.registerAccount(context, name, address, secret, typedCode);
        answer = co_await std::move(creating);
    } catch (...) {
        // An answer the records reject; its text names keys and types, never values.
        debugPrint(QStringLiteral("registerAccount failed: ") + LogUtils::errorText(std::current_exception()));
        co_return;
    }
    if (!answer.podcastUser)
        co_return;
    // A page the listener closed takes no session; one that is only covered goes on below.
    if (!mount.isShown()) {
        AppUtils::instance().showToast(kRegisteredToast);
        co_return;
    }
    // The bearer header when the token is not empty, then the token (or "") and the profile, as a sign-in stores
    // them. Unlike a sign-in, nothing is announced: the finished-episodes cache takes up the new identity here.
    QCoro::Task<> storing = LoginViewModel::storeSession(std::move(answer));
    co_await std::move(storing);
    FinishedEpisodesService::instance()._syncIdentity();
    if (mount.isShown())
        startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/login/favoriteTags")));
}

void RegisterViewModel::changeAcceptValue() {
    agreementAccepted = !agreementAccepted;
    emit changed();
}

void RegisterViewModel::changePasswordHidden() {
    passwordHidden = !passwordHidden;
    emit changed();
}

void RegisterViewModel::changeConfirmationHidden() {
    confirmationHidden = !confirmationHidden;
    emit changed();
}
