#pragma once

#include "net/state_helper.h"

#include <QWidget>

#include <optional>

class LoginViewModel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The sign-in page ("/login/main"): name and password over the island picture, the sign-in button, and the ways
// on to password recovery and registration. Closes with true after a sign-in, else with no result. From its first
// show until it closes it is entered in StateHelper, so a refused request does not open a second one.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);
    ~LoginPage() override;

    LoginViewModel *viewModel() const { return _viewModel; }
    QToolButton *closeButton() const { return _close; }
    QLineEdit *userNameField() const { return _userName; }
    QLineEdit *passwordField() const { return _password; }
    QPushButton *forgotPasswordButton() const { return _forgotPassword; }
    QPushButton *loginButton() const { return _login; }
    QPushButton *registerButton() const { return _register; }

    static constexpr int kPasswordMaxLength = 20;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildContent();
    QWidget *fieldRow(const QString &icon, const QString &label, QLineEdit *field);

    LoginViewModel *_viewModel;
    QToolButton *_close = nullptr;
    QLineEdit *_userName = nullptr;
    QLineEdit *_password = nullptr;
    QPushButton *_forgotPassword = nullptr;
    QPushButton *_login = nullptr;
    QPushButton *_register = nullptr;
    std::optional<StateEx> _mounted;
    bool _shownOnce = false;
};
