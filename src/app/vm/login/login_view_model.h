#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;
struct UserBean;

// The sign-in page's state: the name and the password exactly as typed. The fields write them on every edit;
// nothing here notifies, so typing never rebuilds the page.
class LoginViewModel : public QObject {
    Q_OBJECT
public:
    explicit LoginViewModel(QObject *parent = nullptr);

    QString userName;
    QString password;

    // Signs in with the typed name and password from the page that holds context; returns when done and never
    // throws. On success the session is stored, the page closes with true, "登录成功" follows 100 ms later, the
    // sign-in is announced and the player reloads the listener's history. While one runs, another call does
    // nothing. A page closed before the answer came ends it there: nothing is stored and nothing closes. A page
    // that is only covered signs in all the same and closes its own route, leaving what covers it.
    QCoro::Task<> loginApp(QWidget *context);
    bool isLoggingIn() const { return *_loggingIn; }

    // What a sign-in answer with a user record installs: the bearer header when the token is not empty, then the
    // token (or "") and the profile in the preferences.
    static QCoro::Task<> storeSession(UserBean answer);

private:
    // Shared with a running sign-in, which clears it at its end even when this view model is gone by then.
    std::shared_ptr<bool> _loggingIn = std::make_shared<bool>(false);
};
