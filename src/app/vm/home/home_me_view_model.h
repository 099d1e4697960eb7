#pragma once

#include "bean/update_version_bean.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The "me" tab's state: the profile header, the addresses of "关于我们" and "常见问题", the running version and what
// the server says of the latest one. The home shell owns it for its whole life. Every change is followed by
// changed(); answers land in the order they arrive, without busy flags.
class HomeMeViewModel : public QObject {
    Q_OBJECT
public:
    // The settings refresh the addresses wait for; its result is not looked at.
    using SettingsRefresh = std::function<QCoro::Task<bool>()>;

    explicit HomeMeViewModel(QObject *parent = nullptr);
    // Tests pass a refresh of their own; the default one asks the server's settings.
    HomeMeViewModel(SettingsRefresh refresh, QObject *parent = nullptr);

    // Empty shows the guest header.
    QString userId;
    QString userName;
    QString userAvatar;
    QString aboutUsUrl;
    QString faqUrl;
    // A newer version is known: the red dot, and a tap on the version row opens the update dialog.
    bool hasNewVersion = false;
    // The running app's version, "" until the package information is read.
    QString currentVersion;
    // Replaced only by a record whose versionCode is above 0.
    std::optional<UpdateVersionBean> latestVersion;

    // Reads the profile from the server and stores it. Without a token, or when the answer has no id, the three
    // fields are cleared and nothing is stored.
    QCoro::Task<> queryUserInfo();
    // The name and avatar as stored ("displayId" holds the name).
    void userProfileInfo();
    // Refreshes the server settings, then reads the two addresses as stored (an earlier value serves when the
    // refresh failed).
    QCoro::Task<> querySettingWebUrlData();
    QCoro::Task<> queryAppVersion();
    // Asks the server for the latest version. True when it answered; false when the request or anything after it
    // failed, which also clears hasNewVersion (latestVersion keeps its value).
    QCoro::Task<bool> queryNewAppVersion();
    // The update dialog for latestVersion, without the choice to ignore it.
    QCoro::Task<> showUpdateDialog(QWidget *context);

signals:
    void changed();

private:
    void clearProfile();

    SettingsRefresh _refreshSettings;
};
