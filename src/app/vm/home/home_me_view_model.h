#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// The "me" tab's state. For now it holds the profile header that the home shell refreshes: the user's id,
// name and avatar. Every change is followed by changed().
class HomeMeViewModel : public QObject {
    Q_OBJECT
public:
    explicit HomeMeViewModel(QObject *parent = nullptr);

    // Empty shows the guest header.
    QString userId;
    QString userName;
    QString userAvatar;

    // Reads the profile from the server and stores it. Without a token, or when the answer has no id, the three
    // fields are cleared and nothing is stored.
    QCoro::Task<> queryUserInfo();
    // The name and avatar as stored ("displayId" holds the name).
    void userProfileInfo();

signals:
    void changed();

private:
    void clearProfile();
};
