#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

// The settings page's operations: clearing the caches, and the wipe that signing out and the password change
// share. It holds no state; the page rebuilds when it notifies, which none of its operations does.
class SettingViewModel : public QObject {
    Q_OBJECT
public:
    explicit SettingViewModel(QObject *parent = nullptr);

    // Empties the app's cache folders, waits 2 s, closes the progress dialog on top, and 100 ms later says
    // "缓存清理成功"; any failure closes the dialog the same way and says "缓存清理失败: " + the error. Never throws.
    QCoro::Task<> cleanCacheFile();

    // Back to a guest: every preference outside the keep-set is removed, the bearer header is emptied, and a
    // scanned API route ends (started before the wipe, awaited after it). Errors reach the caller.
    static QCoro::Task<> resetLocalSession();
    // The keys resetLocalSession keeps, with or without a scanned API route.
    static QSet<QString> keysToKeepOnReset(bool apiOverrideActive);
    // A write the store could not keep is a failure of the sign-out, not something to go on after: throws
    // PreferencesStoreError("无法保存 " + key) when stored is false.
    static void requireStored(bool stored, const QString &key);

signals:
    void changed();
};
