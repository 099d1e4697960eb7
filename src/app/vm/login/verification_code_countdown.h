#pragma once

#include <QCoroTask>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTimer>

class QWidget;

// What one of the account screens that mail a code does around the shared send-code control: what a tap needs
// besides the checks, the toast for an address that does not match, whether the countdown starts before the request
// or only once the server reports the code sent, which request goes out and the toasts of its answer.
struct VerificationCodeScreen {
    enum class Request {
        registerCode,      // sendRegisterVerificationCodeToEmail(e-mail)
        passwordResetCode, // findPwdSendVerificationToEmail(account name, e-mail)
        changeEmailCode,   // sendVerificationCodeByChangeEmailAddress(e-mail)
    };
    enum class CountdownStart { afterSent, beforeRequest };

    // A tap without an e-mail is ignored without a message (the checks are not reached).
    bool tapNeedsEmail = false;
    QString patternMessage;
    CountdownStart countdownStart = CountdownStart::beforeRequest;
    Request request = Request::registerCode;
    QString sentToast;    // empty: no toast
    QString notSentToast; // empty: no toast
    // The request checks the e-mail again, with the same toasts, before it sends.
    bool requestChecksEmail = false;
    // The control reads "获取验证码" at rest and "验证码已发送,<label>后可重发" while counting; otherwise it has no
    // label of its own.
    bool hasAccessibleLabel = false;

    static const VerificationCodeScreen &registration();
    static const VerificationCodeScreen &recovery();
    static const VerificationCodeScreen &passwordChange();
    static const VerificationCodeScreen &emailChange();
};

// The send-code control's state, one per page: a counter of 60 seconds (60 also meaning that no countdown runs),
// the one-second timer on the app clock and the control's label, "获取验证码", then "59s重新获取" ... "1s重新获取",
// then "重新获取". A tap does something only at 60 with no timer running, so a tap within the first second after a
// start is ignored too, and one countdown at most runs per page. It lives, and counts, as long as its view model:
// closing the page stops it.
class VerificationCodeCountdown : public QObject {
    Q_OBJECT
public:
    static constexpr int kSeconds = 60;
    static constexpr int kCodeLength = 6;

    explicit VerificationCodeCountdown(const VerificationCodeScreen &screen, QObject *parent = nullptr);

    const VerificationCodeScreen &screen() const { return _screen; }
    int counter() const { return _counter; }
    const QString &label() const { return _label; }
    bool isCounting() const { return _timer.isActive(); }
    // Whether a tap on the control is taken now.
    bool acceptsTap() const { return _counter == kSeconds && !_timer.isActive(); }
    // The control's accessibility label; empty for the screens whose visible text serves.
    QString accessibleLabel() const;

    // The whole text matches the address pattern: letters, digits and ._%+- before the @, letters, digits, dots
    // and hyphens after it, a dot and at least two letters at the end. Tested as typed, without trimming.
    bool matchesEmail(const QString &text) const { return _emailPattern.match(text).hasMatch(); }
    static QRegularExpression emailPattern();
    // "邮箱不能为空" for an empty address, the screen's pattern message for one that does not match; true when it
    // passes.
    bool checkEmail(const QString &email) const;
    // The checks every code form runs on its address, code and two passwords, in this order; the first that fails
    // gives its message, "" when all pass. mismatch is the form's own text for two passwords that differ.
    QString firstFailedFormCheck(const QString &email, const QString &code, const QString &password,
                                 const QString &confirmation, const QString &mismatch) const;

    // A tap on the control: the guard, the checks, then the countdown and the request in the screen's order.
    // name is the account the reset code is for (ignored by the other requests). Completes when the answer has
    // been handled.
    QCoro::Task<> tap(QWidget *context, QString name, QString email);
    // Sends the screen's request and shows the toast of its answer; for a screen that counts after a sent code,
    // starts the countdown then. True when the server reports the code sent.
    QCoro::Task<bool> requestCode(QWidget *context, QString name, QString email);

    // Starts a countdown unless one runs; the label changes with the first tick, a second later.
    void start();

signals:
    void changed();

private:
    void _tick();

    const VerificationCodeScreen &_screen;
    const QRegularExpression _emailPattern;
    int _counter = kSeconds;
    QString _label;
    QTimer _timer;
};
