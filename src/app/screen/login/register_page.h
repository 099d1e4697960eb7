#pragma once

#include <QWidget>

class PasswordField;
class QAbstractButton;
class QLineEdit;
class QPushButton;
class QToolButton;
class RegisterViewModel;

// The registration page ("/login/register"): name, e-mail with its send-code control, code, password and its
// confirmation, the register button and the agreement line with its two links. On success the new account is
// signed in and the onboarding follows on top of this page.
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    explicit RegisterPage(QWidget *parent = nullptr);
    ~RegisterPage() override;

    RegisterViewModel *viewModel() const { return _viewModel; }
    QToolButton *closeButton() const { return _close; }
    QLineEdit *userNameField() const { return _userName; }
    QLineEdit *emailField() const { return _email; }
    QLineEdit *codeField() const { return _code; }
    QAbstractButton *sendCodeButton() const { return _sendCode; }
    PasswordField *passwordField() const { return _password; }
    PasswordField *confirmationField() const { return _confirmation; }
    QPushButton *registerButton() const { return _register; }
    QAbstractButton *agreementCheck() const { return _agreement; }
    QPushButton *userAgreementLink() const { return _userAgreementLink; }
    QPushButton *privacyPolicyLink() const { return _privacyLink; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildContent();
    // Brings the eye buttons, the check mark and the send-code control in line with the view model.
    void render();

    RegisterViewModel *_viewModel;
    QToolButton *_close = nullptr;
    QLineEdit *_userName = nullptr;
    QLineEdit *_email = nullptr;
    QLineEdit *_code = nullptr;
    QAbstractButton *_sendCode = nullptr;
    PasswordField *_password = nullptr;
    PasswordField *_confirmation = nullptr;
    QPushButton *_register = nullptr;
    QAbstractButton *_agreement = nullptr;
    QPushButton *_userAgreementLink = nullptr;
    QPushButton *_privacyLink = nullptr;
    QWidget *_content = nullptr;
    bool _shownOnce = false;
};
