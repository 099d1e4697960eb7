#pragma once

#include "bean/account_deletion_bean.h"
#include "bean/account_exist_bean.h"
#include "bean/result_bean.h"
#include "bean/user_bean.h"
#include "bean/user_info_bean.h"
#include "bean/verification_bean.h"

#include <QCoroTask>
#include <QString>

#include "json/json.h"

#include <optional>
#include <stdexcept>

class HttpClientError;
class QWidget;

// A deletion request or cancellation that did not go through. The text is the message the account page
// searches for its toast, so it is kept exactly as it was found.
class AccountDeletionError : public std::runtime_error {
public:
    explicit AccountDeletionError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

// Sign-in, registration, password reset, e-mail change, the profile and its edits, and account deletion.
// Stateless. Nothing here logs a password, a token or the body of a request or answer.
class AccountRepository {
public:
    static const QString loginPath;                 // "/api/podcast-management/account/login-by-name"
    static const QString sendRegisterCodePath;      // ".../account/send-register-code"
    static const QString registerPath;              // ".../account/register"
    static const QString checkNameExistPath;        // ".../account/check-name-exist"
    static const QString sendPasswordResetCodePath; // ".../account/send-password-reset-code"
    static const QString resetPasswordPath;         // ".../account/reset-password"
    static const QString sendChangeEmailCodePath;   // ".../account/send-change-email-code"
    static const QString changeEmailPath;           // ".../account/change-email"
    static const QString mineInfoPath;              // ".../account/get-mine-info"
    static const QString changeGenderPath;          // ".../account/change-gender"
    static const QString changeAgeRangePath;        // ".../account/change-age-range"
    static const QString changeAvatarPath;          // ".../account/change-avatar"
    static const QString deletionRequestPath;       // ".../account-deletion/request"
    static const QString deletionStatusPath;        // ".../account-deletion/status"
    static const QString deletionCancelPath;        // ".../account-deletion/cancel"
    static const QString deletionPreviewPath;       // ".../account-deletion/preview"

    // body {"name", "password"}; the answer is late-tolerant: the box goes after 10 s, the call does not.
    QCoro::Task<UserBean> loginApp(QWidget *context, qy::ordered_json body);
    QCoro::Task<VerificationBean> sendRegisterVerificationCodeToEmail(QWidget *context, QString email);
    QCoro::Task<UserBean> registerAccount(QWidget *context, QString name, QString email, QString password,
                                          QString code);
    QCoro::Task<AccountExistBean> checkUserAccountExist(QWidget *context, QString name);
    QCoro::Task<VerificationBean> findPwdSendVerificationToEmail(QWidget *context, QString name, QString email);
    // Note the order: code before password (the body still sends password first).
    QCoro::Task<ResultBean> resetPwdForAccount(QWidget *context, QString name, QString email, QString code,
                                               QString password);
    QCoro::Task<bool> sendVerificationCodeByChangeEmailAddress(QWidget *context, QString email);
    // body {"email", "code"}
    QCoro::Task<bool> changeEmailAddress(QWidget *context, qy::ordered_json body);
    QCoro::Task<UserInfoBean> queryMeInfo();
    // body {"gender"}
    QCoro::Task<UserInfoBean> changeUserGender(QWidget *context, qy::ordered_json body);
    // body {"ageRange"}
    QCoro::Task<UserInfoBean> editUserAgeRange(QWidget *context, qy::ordered_json body);
    // body {"avatarResourceId"}; the new profile is in the preferences before this returns.
    QCoro::Task<UserInfoBean> editUserIcon(QWidget *context, qy::ordered_json body);

    // Throws AccountDeletionError on every failure.
    QCoro::Task<AccountDeletionRequestBean> requestAccountDeletion(QWidget *context, QString passwordConfirmation,
                                                                   QString deletionReason);
    // None when there is no request, and on a failed request.
    QCoro::Task<std::optional<AccountDeletionRequestBean>> getDeletionStatus();
    // Throws AccountDeletionError for a failed request; a record the parser rejects reaches the caller as is.
    QCoro::Task<AccountDeletionRequestBean> cancelAccountDeletion(QWidget *context, QString passwordConfirmation,
                                                                  QString cancellationReason);
    QCoro::Task<std::optional<DataDeletionPreviewBean>> getDeletionPreview();

    enum class DeletionCall { request, cancel };
    // The message of an HTTP client error that reached a deletion call, read from the error's body the way
    // that call reads it.
    static QString deletionFailureMessage(DeletionCall call, const HttpClientError &error);
};
