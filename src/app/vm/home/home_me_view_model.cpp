#include "vm/home/home_me_view_model.h"

#include "bean/user_info_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "repository/account_repository.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

HomeMeViewModel::HomeMeViewModel(QObject *parent) : QObject(parent) {}

void HomeMeViewModel::clearProfile() {
    userId.clear();
    userName.clear();
    userAvatar.clear();
    emit changed();
}

void HomeMeViewModel::userProfileInfo() {
    const UserData &data = UserData::instance();
    userName = data.getStringValue(PrefKeys::displayId);
    userAvatar = data.getStringValue(PrefKeys::avatar);
}

QCoro::Task<> HomeMeViewModel::queryUserInfo() {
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
        QCoro::Task<> saving = AppUtils::instance().saveUserInfoToLocal(info);
        co_await std::move(saving);
        if (!self)
            co_return;
        userId = *info.id;
        userName = info.name.value_or(QString());
        userAvatar = info.avatarFullUrl.value_or(QString());
        userProfileInfo();
        emit changed();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        debugPrint(QStringLiteral("HomeMeViewModel queryUserInfo error: ") + LogUtils::errorText(failure));
        clearProfile();
    }
}
