#pragma once

#include "vm/login/verification_code_countdown.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

// The password change of a signed-in listener: the stored e-mail (read once when the page is first shown, shown
// and never edited), the code and the new password twice as typed, the two hidden flags and the send-code
// countdown. The account name is not held: the requests read the stored one when they go out.
class EditPwdViewModel : public QObject {
    Q_OBJECT
public:
    explicit EditPwdViewModel(QObject *parent = nullptr);

    QString storedEmail;
    QString code;
    QString newPassword;
    QString confirmation;
    bool newPasswordHidden = true;
    bool confirmationHidden = true;

    VerificationCodeCountdown &countdown() { return *_countdown; }
    const VerificationCodeCountdown &countdown() const { return *_countdown; }

    // Reads the stored e-mail and notifies.
    void loadStoredEmail();

    // A tap on the send-code control: ignored while the stored e-mail is empty; "邮箱规则不匹配" for one that does
    // not match; otherwise the countdown starts and the reset code is asked for the stored account name and e-mail
    // of this moment. Its answer is not shown.
    QCoro::Task<> startTimer(QWidget *context);
    QCoro::Task<> requestVerificationCode(QWidget *context);
    // "确认": the checks in order (the first failing one toasts), then the reset with the stored account name,
    // the e-mail, the code and the confirmation. "修改密码成功" and the local sign-out follow when the server
    // accepts it, ending on the sign-in page as the only page; "修改密码失败" keeps the page as it is. A step of the
    // sign-out that fails is told as "退出登录失败: " + its error, and the page stays. A page closed before the
    // answer came takes no sign-out, though an accepted change is still told. A tap while a change runs does
    // nothing.
    QCoro::Task<> changePwd(QWidget *context);
    bool isChanging() const { return *_changing; }

    void changeNewPasswordHideValue();
    void changeConfirmPasswordHideValue();

    // The first failing check's toast, or an empty text when every check passes.
    QString firstFailedCheck() const;

    static constexpr int kCodeLength = VerificationCodeCountdown::kCodeLength;

signals:
    void changed();

private:
    VerificationCodeCountdown *_countdown;
    // Shared with a running change, which clears it at its end even when this view model is gone by then.
    std::shared_ptr<bool> _changing = std::make_shared<bool>(false);
};
