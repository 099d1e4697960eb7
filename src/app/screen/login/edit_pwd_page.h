#pragma once

#include <QWidget>

class EditPwdViewModel;
class PageTitleBar;
class PasswordField;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

// The password change of a signed-in listener ("/login/editPwd"): the stored e-mail, the code with the send-code
// control, the new password twice and "确认". A change the server accepts signs the listener out on this device
// and leaves the sign-in page as the only page.
class EditPwdPage : public QWidget {
    Q_OBJECT
public:
    explicit EditPwdPage(QWidget *parent = nullptr);
    ~EditPwdPage() override;

    EditPwdViewModel *viewModel() const { return _viewModel; }
    PageTitleBar *titleBar() const { return _bar; }
    QLabel *emailLabel() const { return _email; }
    QLineEdit *codeField() const { return _code; }
    QAbstractButton *sendCodeButton() const { return _sendCode; }
    PasswordField *newPasswordField() const { return _newPassword; }
    PasswordField *confirmationField() const { return _confirmation; }
    QPushButton *confirmButton() const { return _confirm; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildContent();
    void render();

    EditPwdViewModel *_viewModel;
    PageTitleBar *_bar = nullptr;
    QLabel *_email = nullptr;
    QLineEdit *_code = nullptr;
    QAbstractButton *_sendCode = nullptr;
    PasswordField *_newPassword = nullptr;
    PasswordField *_confirmation = nullptr;
    QPushButton *_confirm = nullptr;
    bool _shownOnce = false;
};
