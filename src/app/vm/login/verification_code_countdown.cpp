/*
 * Sends verification codes by e-mail and runs the wait before the next one, for four screens whose
 * differences are held as data in VerificationCodeScreen. A tap passes the guard and the address
 * checks, then requestCode sends and toasts the outcome. Depending on the screen, the one-second
 * timer starts before the request or after a reported success. Each tick rewrites the label and
 * emits changed(). The form checks at the end of a screen's input are shared here too.
 */
#include "vm/login/verification_code_countdown.h"

#include "generated/l10n.h"
#include "repository/account_repository.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <chrono>
#include <exception>

using namespace std::chrono_literals;

namespace {
const QString kCodeSentToMailbox = QStringLiteral("验证码已发送至邮箱，如未收到请检查垃圾箱");
const QString kCodeNotSent = QStringLiteral("验证码发送失败，请尝试更换邮箱");
const QString kEmailEmpty = QStringLiteral("邮箱不能为空");
const QString kEmailMismatch = QStringLiteral("邮箱不匹配");
const QString kEmailRuleMismatch = QStringLiteral("邮箱规则不匹配");

// Looked up at each call instead of being held as a constant like the texts above, so it follows
// the localizations in force at that moment.
QString restingCodeLabel() {
    return IntlUtils::localizations()->getVerificationCodeStr();
}

QString againCodeLabel() {
    return IntlUtils::localizations()->reacquireVerificationCode();
}

// The screen's request; true when the server reports the code sent. A record the parser rejects counts as not
// sent; its text names keys and types, never the address.
QCoro::Task<bool> sendCodeRequest(VerificationCodeScreen::Request request, QWidget *context, QString name,
                                  QString email) {
    AccountRepository accounts;
    try {
        // Each case awaits inside the try, so an exception from the request is caught here;
        // handing the task on unawaited would let it escape. The name is used by the password
        // reset request alone.
        switch (request) {
        case VerificationCodeScreen::Request::registerCode: {
            QCoro::Task<VerificationBean> sending = accounts.sendRegisterVerificationCodeToEmail(context, email);
            co_return (co_await std::move(sending)).succeed;
        }
        case VerificationCodeScreen::Request::passwordResetCode: {
            QCoro::Task<VerificationBean> sending = accounts.findPwdSendVerificationToEmail(context, name, email);
            co_return (co_await std::move(sending)).succeed;
        }
        case VerificationCodeScreen::Request::changeEmailCode: {
            QCoro::Task<bool> sending = accounts.sendVerificationCodeByChangeEmailAddress(context, email);
            co_return co_await std::move(sending);
        }
        }
    } catch (...) {
        debugPrint(QStringLiteral("sending the verification code failed: ") +
                   LogUtils::errorText(std::current_exception()));
    }
    co_return false;
}
} // namespace

// The four screens are built on their first call from the text constants above, so they must not
// be asked for during static initialization. This one counts after a reported send, so a failed
// request starts no wait, and requestCode checks the address again.
const VerificationCodeScreen &VerificationCodeScreen::registration() {
    static const VerificationCodeScreen screen{
        false, kEmailMismatch, CountdownStart::afterSent, Request::registerCode, kCodeSentToMailbox, kCodeNotSent, true,
        true};
    return screen;
}

// Counts from the tap, so a failed request does not shorten the wait; the toast tells of the
// failure.
const VerificationCodeScreen &VerificationCodeScreen::recovery() {
    static const VerificationCodeScreen screen{false,
                                               kEmailMismatch,
                                               CountdownStart::beforeRequest,
                                               Request::passwordResetCode,
                                               kCodeSentToMailbox,
                                               kCodeNotSent,
                                               false,
                                               true};
    return screen;
}

// Both outcome texts are empty, which makes requestCode silent. With tapNeedsEmail set, a tap
// without an address is dropped without a toast.
const VerificationCodeScreen &VerificationCodeScreen::passwordChange() {
    static const VerificationCodeScreen screen{true,
                                               kEmailRuleMismatch,
                                               CountdownStart::beforeRequest,
                                               Request::passwordResetCode,
                                               QString(),
                                               QString(),
                                               false,
                                               false};
    return screen;
}

// Its request takes the address alone, so the name given to tap() has no effect here.
const VerificationCodeScreen &VerificationCodeScreen::emailChange() {
    static const VerificationCodeScreen screen{true,
                                               kEmailRuleMismatch,
                                               CountdownStart::beforeRequest,
                                               Request::changeEmailCode,
                                               QStringLiteral("验证码已发送，如未收到请检查垃圾箱"),
                                               kCodeNotSent,
                                               false,
                                               false};
    return screen;
}

VerificationCodeCountdown::VerificationCodeCountdown(const VerificationCodeScreen &screen, QObject *parent)
    : QObject(parent), _screen(screen), _emailPattern(emailPattern()), _label(restingCodeLabel()) {
    connect(&_timer, &QTimer::timeout, this, &VerificationCodeCountdown::_tick);
}

QRegularExpression VerificationCodeCountdown::emailPattern() {
    // Anchored at the very end: "$" would also accept a final line break.
    return QRegularExpression(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}")));
}

QString VerificationCodeCountdown::accessibleLabel() const {
    if (!_screen.hasAccessibleLabel)
        return QString();
    // _tick() puts the counter back to kSeconds when a run ends, so this value stands for rest. At
    // counter 5 the text below is "验证码已发送,", "5s" with the again text, then "后可重发".
    if (_counter == kSeconds)
        return restingCodeLabel();
    return QStringLiteral("验证码已发送,") + _label + QStringLiteral("后可重发");
}

// Returns the text instead of toasting it, so callers can put their own checks before and after.
// All four fields are tested for emptiness before any format, so a half-filled form is told what
// is missing first.
QString VerificationCodeCountdown::firstFailedFormCheck(const QString &email, const QString &code,
                                                       const QString &password, const QString &confirmation,
                                                       const QString &mismatch) const {
    if (email.isEmpty())
        return QStringLiteral("邮箱不能为空");
    if (code.isEmpty())
        return QStringLiteral("验证码不能为空");
    if (password.isEmpty())
        return QStringLiteral("密码不能为空");
    if (confirmation.isEmpty())
        return QStringLiteral("确认密码不能为空");
    if (!matchesEmail(email))
        return QStringLiteral("邮箱不匹配");
    // Length is the sole test, so letters pass here and the server judges the code itself.
    if (code.size() != kCodeLength)
        return QStringLiteral("不是6位验证码");
    // The wording comes from the caller because the screens phrase this differently.
    if (password != confirmation)
        return mismatch;
    return QString();
}

// Toasts the reason itself, so a caller that gets false just stops.
bool VerificationCodeCountdown::checkEmail(const QString &email) const {
    if (email.isEmpty()) {
        AppUtils::instance().showToast(kEmailEmpty);
        return false;
    }
    if (!matchesEmail(email)) {
        AppUtils::instance().showToast(_screen.patternMessage);
        return false;
    }
    return true;
}

QCoro::Task<> VerificationCodeCountdown::tap(QWidget *context, QString name, QString email) {
    if (!acceptsTap())
        co_return;
    // Must come before checkEmail(), which would toast for an empty address.
    if (_screen.tapNeedsEmail && email.isEmpty())
        co_return;
    if (!checkEmail(email))
        co_return;
    // Started before the await, so the count runs while the request is still out.
    if (_screen.countdownStart == VerificationCodeScreen::CountdownStart::beforeRequest)
        start();
    QCoro::Task<bool> requesting = requestCode(context, std::move(name), std::move(email));
    co_await std::move(requesting);
}

QCoro::Task<bool> VerificationCodeCountdown::requestCode(QWidget *context, QString name, QString email) {
    // Matters for a direct call; after tap() the same address has just passed.
    if (_screen.requestChecksEmail && !checkEmail(email))
        co_return false;
    // The page, and this with it, may be closed while the request runs: its answer then changes nothing.
    const QPointer<VerificationCodeCountdown> self(this);
    const VerificationCodeScreen &screen = _screen;
    QCoro::Task<bool> sending = sendCodeRequest(screen.request, context, std::move(name), std::move(email));
    const bool sent = co_await std::move(sending);
    // From here on members are touched, so a destroyed object must leave now; the caller still
    // gets the result.
    if (!self)
        co_return sent;
    if (sent && screen.countdownStart == VerificationCodeScreen::CountdownStart::afterSent)
        start();
    const QString &toast = sent ? screen.sentToast : screen.notSentToast;
    if (!toast.isEmpty())
        AppUtils::instance().showToast(toast);
    co_return sent;
}

// A start during a run is ignored, so the remaining seconds are not reset. The label stays as it
// was until the first tick, one second later.
void VerificationCodeCountdown::start() {
    if (_timer.isActive())
        return;
    _counter = kSeconds;
    AppClock::instance().start(_timer, 1s);
}

// From counter 2, one tick shows "1s" with the again text; the next reaches 0, shows the again
// text alone, restores kSeconds and stops the timer. "0s" is therefore not shown, and a run lasts
// kSeconds ticks.
void VerificationCodeCountdown::_tick() {
    --_counter;
    if (_counter <= 0) {
        _label = againCodeLabel();
        _counter = kSeconds;
        _timer.stop();
    } else {
        _label = QString::number(_counter) + QStringLiteral("s") + againCodeLabel();
    }
    // Emitted last, so listeners read a label and counter that belong together.
    emit changed();
}
