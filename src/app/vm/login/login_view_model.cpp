#include "vm/login/login_view_model.h"

#include "bean/user_bean.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "repository/account_repository.h"
#include "route/page_mount.h"
#include "service/playback_engine.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/event_bus.h"
#include "utils/log_utils.h"

#include <QCoreApplication>

#include <chrono>
#include <exception>

using namespace std::chrono_literals;

namespace {
// Raises the flag for as long as it lives.
class SignInRunning {
public:
    explicit SignInRunning(std::shared_ptr<bool> flag) : _flag(std::move(flag)) { *_flag = true; }
    ~SignInRunning() { *_flag = false; }
    SignInRunning(const SignInRunning &) = delete;
    SignInRunning &operator=(const SignInRunning &) = delete;

private:
    std::shared_ptr<bool> _flag;
};
} // namespace

LoginViewModel::LoginViewModel(QObject *parent) : QObject(parent) {}

QCoro::Task<> LoginViewModel::loginApp(QWidget *context) {
    // A second tap while a sign-in runs would send the request again and close a second page with its answer.
    if (*_loggingIn)
        co_return;
    if (userName.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("未输入账号"));
        co_return;
    }
    if (password.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("未输入密码"));
        co_return;
    }
    const SignInRunning running(_loggingIn);
    // Everything the steps after the request need is taken now: once it has answered, neither the page nor this
    // view model may be there any more.
    const PageMount mount = PageMount::of(context);
    qy::ordered_json body = qy::ordered_json::object();
    body["name"] = userName.toStdString();
    body["password"] = password.toStdString();

    UserBean answer;
    AccountRepository accounts;
    try {
        QCoro::Task<UserBean> request = accounts.loginApp(context, std::move(body));
        answer = co_await std::move(request);
    } catch (...) {
        // An answer the records reject; its text names keys and types, never values.
        debugPrint(QStringLiteral("loginApp failed: ") + LogUtils::errorText(std::current_exception()));
        co_return;
    }
    // An answer for a page the listener closed meanwhile is dropped: it must not sign in behind their back. A page
    // that is only covered (the update offer, the registration opened from it) still signs in.
    if (!mount.isShown())
        co_return;
    if (!answer.podcastUser)
        co_return;
    QCoro::Task<> storing = storeSession(answer);
    co_await std::move(storing);

    // Its own route, wherever it lies by now: whatever was opened over it stays.
    NavigatorProxy::instance().popRouteOf(mount.page(), true);
    AppClock::instance().singleShot(100ms, QCoreApplication::instance(),
                                    [] { AppUtils::instance().showToast(QStringLiteral("登录成功")); });
    EventBus::instance().emit_(LoginStateChangedEvent{true});
    if (PlaybackEngine *engine = AppUtils::instance().playerService) {
        std::exception_ptr failure;
        try {
            QCoro::Task<> restoring = engine->restorePlayHistoryAfterLogin();
            co_await std::move(restoring);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            debugPrint(QStringLiteral("Failed to restore play history after login: ") + LogUtils::errorText(failure));
    }
}

QCoro::Task<> LoginViewModel::storeSession(UserBean answer) {
    const QString token = answer.accessToken.value_or(QString());
    if (!token.isEmpty())
        AppNet::instance().addTokenToHead(token);
    QCoro::Task<> saving = AppUtils::instance().saveUserDataToLocal(std::move(answer));
    co_await std::move(saving);
}
