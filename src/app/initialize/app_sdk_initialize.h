#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

// The running app's version text, empty until AppSdkInitialize has stored it.
QString &cachedAppVersion();

// Caches the running app's version for the update dialog.
class AppSdkInitialize {
public:
    // A new instance on every call; its initAppSdk() is started without waiting, and the
    // instance lives only as long as that takes.
    static std::shared_ptr<AppSdkInitialize> getInstance();

    QCoro::Task<> initAppSdk();
    QCoro::Task<> getAppVersion();
};
