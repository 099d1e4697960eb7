#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

class QWidget;

// The first step of password recovery: the account name as typed and whether the last lookup found no account
// for it. Typing writes the name without notifying, except that the first edit after a failed lookup clears the
// flag and notifies, so the red line goes with it.
class FinderFirstViewModel : public QObject {
    Q_OBJECT
public:
    explicit FinderFirstViewModel(QObject *parent = nullptr);

    const QString &account() const { return _account; }
    bool isNotRegistered() const { return _notRegistered; }

    void inputAccount(const QString &text);
    // "下一步": an empty name is refused with "用户名为空"; otherwise the server is asked whether the account
    // exists. If it does, the second step opens over this page with the name; if not, or if the lookup failed,
    // "该账户未注册，请核对用户名" and the flag.
    QCoro::Task<> checkUserAccountExist(QWidget *context);

signals:
    void changed();

private:
    QString _account;
    bool _notRegistered = false;
};
