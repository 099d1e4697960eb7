#pragma once

#include "vm/login/verification_code_countdown.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

class QWidget;

// The e-mail change: the new address and the code as typed, and the send-code countdown, which needs a typed
// address, starts before its request and runs whatever the answer. Nothing here is stored on the device.
class EditEmailViewModel : public QObject {
    Q_OBJECT
public:
    explicit EditEmailViewModel(QObject *parent = nullptr);

    QString newEmail;
    QString code;

    VerificationCodeCountdown &countdown() { return *_countdown; }
    const VerificationCodeCountdown &countdown() const { return *_countdown; }

    // A tap on the send-code control: ignored while no address is typed; "邮箱规则不匹配" for one that does not
    // match; otherwise the countdown starts and the code is mailed to the typed address, with a toast of the
    // answer.
    QCoro::Task<> startTimer(QWidget *context);
    QCoro::Task<> requestVerificationCode(QWidget *context);
    // "下一步": sends the address and the code exactly as typed, without checks of its own (the server judges
    // both). When the server accepts them the page closes, then "修改成功"; otherwise the page stays, silent.
    QCoro::Task<> changeEmailToService(QWidget *context);

signals:
    void changed();

private:
    VerificationCodeCountdown *_countdown;
};
