#pragma once

#include "vm/login/verification_code_countdown.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

// The registration page's state: what the fields hold, exactly as typed, the two hidden flags, the agreement, the
// send-code countdown and the two addresses of the agreement links. The fields write their text without notifying;
// the eye buttons, the check mark and the countdown notify.
class RegisterViewModel : public QObject {
    Q_OBJECT
public:
    explicit RegisterViewModel(QObject *parent = nullptr);

    QString userName;
    QString email;
    QString password;
    bool passwordHidden = true;
    QString confirmation;
    bool confirmationHidden = true;
    bool agreementAccepted = false;
    QString code;
    QString userAgreementUrl;
    QString privacyPolicyUrl;

    VerificationCodeCountdown &countdown() { return *_countdown; }
    const VerificationCodeCountdown &countdown() const { return *_countdown; }

    // A tap on the send-code control: the tap guard and the e-mail checks, then the request, after whose reported
    // success the countdown starts.
    QCoro::Task<> startTimer(QWidget *context);
    // The send-code request, checking the e-mail again first.
    QCoro::Task<> requestVerificationCode(QWidget *context);
    // A tap on "注册": the checks in order (the first failing one toasts), then the name check, the registration
    // and the way on. A tap while a registration runs does nothing.
    QCoro::Task<> registerAccountToApp(QWidget *context);
    // The name check, the registration, the stored session and the way on to the favourite tags. A page that is
    // only covered goes on; one closed before the answer came stores nothing, though a created account is still
    // told.
    QCoro::Task<> checkUserAccountExist(QWidget *context);
    bool isRegistering() const { return *_registering; }

    void changeAcceptValue();
    void changePasswordHidden();
    void changeConfirmationHidden();

    // The first failing check's toast, or an empty text when every check passes.
    QString firstFailedCheck() const;

    static constexpr int kCodeLength = VerificationCodeCountdown::kCodeLength;

signals:
    void changed();

private:
    VerificationCodeCountdown *_countdown;
    // Shared with a running registration, which clears it at its end even when this view model is gone by then.
    std::shared_ptr<bool> _registering = std::make_shared<bool>(false);
};
