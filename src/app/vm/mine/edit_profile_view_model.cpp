/*
 * Loads the profile from the local store and carries edits to the server and back. The public edit
 * methods are thin entries: they hand this and the widget as guarded pointers to static
 * coroutines, which can then outlive both. Gender and age range share one path, from request to
 * store to model, with a busy flag raised at the entry and lowered at its end. An avatar runs
 * through an upload first and then, detached, a change that saves the answered record.
 */
#include "vm/mine/edit_profile_view_model.h"

#include "bean/source_result_bean.h"
#include "bean/user_info_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "repository/account_repository.h"
#include "repository/resource_repository.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include "json/json.h"

#include <QFile>
#include <QWidget>

#include <exception>
#include <stdexcept>

namespace {
const QString kNotSet = QStringLiteral("未设置");

// An answer without an id counts as not accepted: the callers then leave the store and the model
// as they are, with no message.
bool hasId(const UserInfoBean &record) {
    return record.id && !record.id->isEmpty();
}
} // namespace

EditProfileViewModel::EditProfileViewModel(QObject *parent) : QObject(parent) {
    const UserData &stored = UserData::instance();
    gender = int(stored.getIntValue(PrefKeys::gender, 0));
    ageRange = int(stored.getIntValue(PrefKeys::ageRange, 0));
    _updateSelectionLabels();
}

// Fills the four texts without emitting changed, so a caller has to read them afterwards itself.
void EditProfileViewModel::readStoredProfile() {
    const UserData &stored = UserData::instance();
    avatarUrl = stored.getStringValue(PrefKeys::avatar);
    userNameText = stored.getStringValue(PrefKeys::displayId);
    emailText = stored.getStringValue(PrefKeys::email);
    idText = stored.getStringValue(PrefKeys::nickName);
}

// Both texts are derived from the two numbers, so this must run after either changes and before
// changed is emitted.
void EditProfileViewModel::_updateSelectionLabels() {
    genderText = gender == 1 ? QStringLiteral("男") : gender == 2 ? QStringLiteral("女") : kNotSet;
    // The range is checked before at(), which requires a valid index. With six labels, 2 reads
    // index 1, "20-30 岁", while 0 or 7 gives kNotSet.
    ageRangeText = ageRange < 1 || ageRange > ageRangeLabels.size() ? kNotSet : ageRangeLabels.at(ageRange - 1);
}

QCoro::Task<> EditProfileViewModel::editUserGender(QWidget *context, int value) {
    if (genderBusy || value < 0 || value > kMaxGender || value == gender)
        co_return;
    // Raised before the first suspension, so a second tap during the request is turned away above.
    // editValue lowers it again.
    genderBusy = true;
    co_await editValue(this, context, Field::gender, value);
}

QCoro::Task<> EditProfileViewModel::editUserAge(QWidget *context, int value) {
    if (ageRangeBusy || value < 0 || value > ageRangeLabels.size() || value == ageRange)
        co_return;
    ageRangeBusy = true;
    co_await editValue(this, context, Field::ageRange, value);
}

// Static, with its parameters held by value in the coroutine frame: after a co_await the model may
// be gone, so each use of self is preceded by a check.
QCoro::Task<> EditProfileViewModel::editValue(QPointer<EditProfileViewModel> self, QPointer<QWidget> context,
                                              Field field, int value) {
    const bool isGender = field == Field::gender;
    const char *key = isGender ? "gender" : "ageRange";
    qy::ordered_json body = qy::ordered_json::object();
    // "Not set" is no value at all on the server.
    body[key] = value == 0 ? qy::ordered_json(nullptr) : qy::ordered_json(value);
    try {
        AccountRepository accounts;
        QCoro::Task<UserInfoBean> asking = isGender ? accounts.changeUserGender(context, std::move(body))
                                                    : accounts.editUserAgeRange(context, std::move(body));
        const UserInfoBean record = co_await std::move(asking);
        if (hasId(record)) {
            // The server's answer wins over the request: if 2 was asked for and the record says 1,
            // then 1 is stored and shown.
            const qint64 accepted = isGender ? record.gender : record.ageRange;
            QCoro::Task<bool> storing =
                UserData::instance().setIntValueChecked(isGender ? PrefKeys::gender : PrefKeys::ageRange, accepted);
            // A refused write joins the path of a failed request: the model keeps its old value
            // and the failure toast appears.
            if (!co_await std::move(storing))
                throw std::runtime_error("the preferences store refused the value");
            if (self) {
                (isGender ? self->gender : self->ageRange) = int(accepted);
                self->_updateSelectionLabels();
                emit self->changed();
            }
        }
    } catch (...) {
        LogUtils::error((isGender ? QStringLiteral("editUserGender: ") : QStringLiteral("editUserAge: ")) +
                        LogUtils::errorText(std::current_exception()));
        GlobalLoader::instance().hide();
        AppUtils::instance().showToast(isGender ? QStringLiteral("修改性别失败，请稍后重试")
                                                : QStringLiteral("修改年龄失败，请稍后重试"));
    }
    // Reached after success, an answer without id and a caught error alike, so the flag cannot
    // stay raised while the model lives.
    if (self)
        (isGender ? self->genderBusy : self->ageRangeBusy) = false;
}

QCoro::Task<> EditProfileViewModel::uploadFileToService(QWidget *context, QString path) {
    co_await upload(this, context, std::move(path));
}

QCoro::Task<> EditProfileViewModel::upload(QPointer<EditProfileViewModel> self, QPointer<QWidget> context,
                                           QString path) {
    ResourceRepository resources;
    QCoro::Task<SourceResultBean> uploading = resources.uploadFileToService(context, path);
    SourceResultBean uploaded;
    // The compressed copy was made for this upload alone: it goes once the upload ends, however it ends.
    try {
        uploaded = co_await std::move(uploading);
    } catch (...) {
        QFile::remove(path);
        // Upload errors travel on to whoever awaits uploadFileToService; unlike in editValue, they
        // are neither logged nor shown here.
        throw;
    }
    QFile::remove(path);
    // Without an address nothing is stored and no avatar change follows, even if the answer has an
    // id.
    if (!uploaded.fullUrl)
        co_return;
    const QString url = *uploaded.fullUrl;
    // Shown at the next rebuild; the store keeps it even when the page is gone.
    if (self)
        self->avatarUrl = url;
    startDetached(UserData::instance().setStringValue(PrefKeys::avatar, url));
    // The detached task gets its own copies of the guarded pointers and the id, so it does not
    // depend on this frame, which ends right away.
    if (uploaded.id)
        startDetached(changeIcon(self, context, *uploaded.id));
}

QCoro::Task<> EditProfileViewModel::editUserIcon(QWidget *context, QString resourceId) {
    co_await changeIcon(this, context, std::move(resourceId));
}

QCoro::Task<> EditProfileViewModel::changeIcon(QPointer<EditProfileViewModel> self, QPointer<QWidget> context,
                                               QString resourceId) {
    qy::ordered_json body = qy::ordered_json::object();
    body["avatarResourceId"] = resourceId.toStdString();
    AccountRepository accounts;
    QCoro::Task<UserInfoBean> changing = accounts.editUserIcon(context, std::move(body));
    const UserInfoBean record = co_await std::move(changing);
    if (!hasId(record))
        co_return;
    // Saved before self is checked, so the accepted record is stored even when the model is gone.
    co_await AppUtils::instance().saveUserInfoToLocal(record);
    if (!self)
        co_return;
    // Replaces the address set by the upload; a record without one clears the avatar.
    self->avatarUrl = record.avatarFullUrl.value_or(QString());
    emit self->changed();
}
