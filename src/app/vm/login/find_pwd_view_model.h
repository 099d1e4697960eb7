#pragma once

#include "vm/login/verification_code_countdown.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

class QWidget;

// The second step of password recovery: the account name the first step found (taken from the route when the page
// is first shown), the e-mail, code and the new password twice as typed, the two hidden flags and the send-code
// countdown, which starts before its request and runs whatever the answer.
class FindPwdViewModel : public QObject {
    Q_OBJECT
public:
    explicit FindPwdViewModel(QObject *parent = nullptr);

    QString account;
    QString email;
    QString code;
    QString newPassword;
    QString confirmation;
    bool newPasswordHidden = true;
    bool confirmationHidden = true;

    VerificationCodeCountdown &countdown() { return *_countdown; }
    const VerificationCodeCountdown &countdown() const { return *_countdown; }

    // A tap on the send-code control: the tap guard and the e-mail checks, then the countdown and the request for
    // the account name and the typed e-mail.
    QCoro::Task<> startTimer(QWidget *context);
    QCoro::Task<> requestVerificationCode(QWidget *context);
    // "确认": the checks in order (the first failing one toasts), then the reset; when the server accepts it the
    // sign-in page becomes the only page. Otherwise the page stays as it is, without a word of its own.
    QCoro::Task<> submitNewPwd(QWidget *context);

    void changeNewPasswordHideValue();
    void changeConfirmPasswordHideValue();

    // The first failing check's toast, or an empty text when every check passes.
    QString firstFailedCheck() const;

    static constexpr int kCodeLength = VerificationCodeCountdown::kCodeLength;

signals:
    void changed();

private:
    VerificationCodeCountdown *_countdown;
};
