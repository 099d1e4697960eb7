/*
 * Fills the "me" tab from the server and from locally stored user data. Each query is a coroutine
 * that awaits its request, checks that the view model still exists, writes the public fields and
 * signals changed(). Profile and settings answers pass through local storage first, and the fields
 * shown are then read back from there. The profile and version queries catch their own failures
 * and fall back to a cleared header or to no update mark.
 */
#include "vm/home/home_me_view_model.h"

#include "bean/user_info_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "repository/account_repository.h"
#include "repository/home_repository.h"
#include "repository/setting_repository.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"
#include "widget/update_dialog.h"

#include <QPointer>

#include <exception>
#include <stdexcept>

namespace {
// The temporary repository lives until the end of the full expression, and so across the await.
QCoro::Task<bool> refreshMeSettings() {
    co_return co_await SettingRepository().refreshAndCache();
}
} // namespace

HomeMeViewModel::HomeMeViewModel(QObject *parent) : HomeMeViewModel(refreshMeSettings, parent) {}

// The refresh must be callable: querySettingWebUrlData invokes it without a check, and calling an
// empty std::function throws.
HomeMeViewModel::HomeMeViewModel(SettingsRefresh refresh, QObject *parent)
    : QObject(parent), _refreshSettings(std::move(refresh)) {}

// Clears only the fields on display; stored user data stays as it was.
void HomeMeViewModel::clearProfile() {
    userId.clear();
    userName.clear();
    userAvatar.clear();
    emit changed();
}

// Leaves userId alone and emits nothing, so the caller signals the change, as queryUserInfo does.
void HomeMeViewModel::userProfileInfo() {
    const UserData &data = UserData::instance();
    userName = data.getStringValue(PrefKeys::displayId);
    userAvatar = data.getStringValue(PrefKeys::avatar);
}

QCoro::Task<> HomeMeViewModel::queryUserInfo() {
    // With no token there is no request at all, and the header falls back to the guest form at
    // once.
    if (UserData::instance().getStringValue(PrefKeys::token).isEmpty()) {
        clearProfile();
        co_return;
    }
    const QPointer<HomeMeViewModel> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<UserInfoBean> reading = AccountRepository().queryMeInfo();
        const UserInfoBean info = co_await std::move(reading);
        if (!self)
            co_return;
        if (!info.id || info.id->isEmpty()) {
            clearProfile();
            co_return;
        }
        // Saving has to finish before userProfileInfo runs below, because that call reads the name
        // and avatar back from storage.
        QCoro::Task<> saving = AppUtils::instance().saveUserInfoToLocal(info);
        co_await std::move(saving);
        if (!self)
            co_return;
        userId = *info.id;
        userName = info.name.value_or(QString());
        userAvatar = info.avatarFullUrl.value_or(QString());
        // Replaces the name and avatar just assigned with the stored ones, so storage has the last
        // word; only userId keeps the value taken directly from the answer.
        userProfileInfo();
        emit changed();
    } catch (...) {
        failure = std::current_exception();
    }
    // The view model may have gone while the request was failing, so the profile is cleared only
    // if it still exists.
    if (failure && self) {
        debugPrint(QStringLiteral("HomeMeViewModel queryUserInfo error: ") + LogUtils::errorText(failure));
        clearProfile();
    }
}

QCoro::Task<> HomeMeViewModel::querySettingWebUrlData() {
    const QPointer<HomeMeViewModel> self(this);
    QCoro::Task<bool> refreshing = _refreshSettings();
    // The refresh result is dropped on purpose, as the addresses are read from storage either way.
    // An exception from it is not caught here and reaches whoever awaits this task.
    co_await std::move(refreshing);
    if (!self)
        co_return;
    const UserData &data = UserData::instance();
    aboutUsUrl = data.getStringValue(PrefKeys::aboutUsUrl);
    faqUrl = data.getStringValue(PrefKeys::faqUrl);
    emit changed();
}

QCoro::Task<> HomeMeViewModel::queryAppVersion() {
    const QPointer<HomeMeViewModel> self(this);
    QCoro::Task<QString> reading = AppUtils::instance().platformAppVersion();
    const QString version = co_await std::move(reading);
    if (!self)
        co_return;
    currentVersion = version;
    emit changed();
}

QCoro::Task<bool> HomeMeViewModel::queryNewAppVersion() {
    const QPointer<HomeMeViewModel> self(this);
    std::exception_ptr failure;
    try {
        debugPrint(QStringLiteral("HomeMeViewModel queryNewAppVersion"));
        const qy::ordered_json query{{"platformType", 0}};
        QCoro::Task<QString> reading = AppUtils::instance().platformAppVersion();
        const QString installed = co_await std::move(reading);
        debugPrint(QStringLiteral("package version: ") + installed);
        // The optional form: a failed request must not read as "no newer version".
        QCoro::Task<std::optional<UpdateVersionBean>> asking = HomeRepository().queryNewAppVersionOrNone(query);
        const std::optional<UpdateVersionBean> answer = co_await std::move(asking);
        if (!self)
            co_return false;
        // Throwing sends a missing answer down the same path as a failed request: logged,
        // hasNewVersion cleared, false returned.
        if (!answer)
            throw std::runtime_error("the version request failed");
        debugPrint(QStringLiteral("server versionCode: ") + QString::number(answer->versionCode) +
                   QStringLiteral(", versionNumber: ") + answer->versionNumber.value_or(QStringLiteral("null")));
        // A record with versionCode 0 leaves the earlier latestVersion in place, yet hasNewVersion
        // below is still worked out from the new answer.
        if (answer->versionCode > 0)
            latestVersion = *answer;
        hasNewVersion = answer->isNewerThan(installed);
        emit changed();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    debugPrint(QStringLiteral("HomeMeViewModel queryNewAppVersion error: ") + LogUtils::errorText(failure));
    // Reached only after an exception; without this check, a failure arriving after the view model
    // was destroyed would write to freed memory.
    if (self) {
        hasNewVersion = false;
        emit changed();
    }
    co_return false;
}

QCoro::Task<> HomeMeViewModel::showUpdateDialog(QWidget *context) {
    // latestVersion goes along as it stands, and is empty until a record with a versionCode above
    // 0 has arrived.
    QCoro::Task<> showing = UpdateDialog::instance().showUpdateDialog(context, latestVersion);
    co_await std::move(showing);
}
