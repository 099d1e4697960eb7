#pragma once

#include <QVariantMap>
#include <QWidget>

class FindPwdViewModel;
class PageTitleBar;
class PasswordField;
class QAbstractButton;
class QLineEdit;
class QPushButton;
class QToolButton;

// The second step of password recovery ("/login/findPwd" {"displayId"}): the account name the first step found,
// the e-mail with the send-code control, the code, the new password twice and "确认", which resets the password
// and leaves the sign-in page as the only page.
class FindPwdPage : public QWidget {
    Q_OBJECT
public:
    explicit FindPwdPage(const QVariantMap &arguments = {}, QWidget *parent = nullptr);
    ~FindPwdPage() override;

    FindPwdViewModel *viewModel() const { return _viewModel; }
    QToolButton *closeButton() const;
    // The account row: one accessible element, "用户名," and the name.
    QWidget *accountRow() const { return _accountRow; }
    QLineEdit *emailField() const { return _email; }
    QLineEdit *codeField() const { return _code; }
    QAbstractButton *sendCodeButton() const { return _sendCode; }
    PasswordField *newPasswordField() const { return _newPassword; }
    PasswordField *confirmationField() const { return _confirmation; }
    QPushButton *confirmButton() const { return _confirm; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildContent();
    // Brings the account row, the eye buttons and the send-code control in line with the view model.
    void render();

    QVariantMap _arguments;
    FindPwdViewModel *_viewModel;
    PageTitleBar *_bar = nullptr;
    QWidget *_accountRow = nullptr;
    QLineEdit *_email = nullptr;
    QLineEdit *_code = nullptr;
    QAbstractButton *_sendCode = nullptr;
    PasswordField *_newPassword = nullptr;
    PasswordField *_confirmation = nullptr;
    QPushButton *_confirm = nullptr;
    bool _shownOnce = false;
};
