/*
 * Builds the paged history query and runs the two deletions against the play history repository.
 * Each deletion turns an error into false and emits changed() only when the server confirmed it
 * and the model still exists.
 */
#include "vm/mine/recently_play_view_model.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

RecentlyPlayViewModel::RecentlyPlayViewModel(QObject *parent) : QObject(parent) {}

qy::ordered_json RecentlyPlayViewModel::historyQuery(int pageKey) {
    // SkipCount counts entries, not pages: pageKey 0 skips none and pageKey 2 skips 20, so page
    // keys have to start at 0.
    qy::ordered_json query = {{"MaxResultCount", kPageSize}, {"SkipCount", pageKey * kPageSize}};
    const QString userId = UserData::instance().getStringValue(PrefKeys::id);
    const QString deviceId = UserData::instance().getStringValue(PrefKeys::myDefId);
    // The device id is added only for a guest; a signed-in user's query leaves it out even when
    // one is stored.
    if (userId.isEmpty() && !deviceId.isEmpty())
        query["deviceId"] = deviceId.toStdString();
    return query;
}

QCoro::Task<bool> RecentlyPlayViewModel::deleteOnePlayHistory(QString id) {
    // An empty id never reaches the server and emits nothing.
    if (id.isEmpty())
        co_return false;
    const QPointer<RecentlyPlayViewModel> self(this);
    bool deleted = false;
    try {
        QCoro::Task<bool> deleting = _repository.deleteOnePlayHistory(id);
        deleted = co_await std::move(deleting);
    } catch (...) {
        debugPrint(QStringLiteral("RecentlyPlayViewModel deleteOnePlayHistory error: ") +
                   LogUtils::errorText(std::current_exception()));
        deleted = false;
    }
    if (deleted && self)
        emit self->changed();
    // The caller still gets the true result if the model was destroyed during the wait; only the
    // signal is dropped.
    co_return deleted;
}

QCoro::Task<bool> RecentlyPlayViewModel::cleanAllPlayHistory() {
    const QPointer<RecentlyPlayViewModel> self(this);
    bool cleaned = false;
    try {
        QCoro::Task<bool> cleaning = _repository.deleteUserAllPlayHistory();
        cleaned = co_await std::move(cleaning);
    } catch (...) {
        debugPrint(QStringLiteral("RecentlyPlayViewModel cleanAllPlayHistory error: ") +
                   LogUtils::errorText(std::current_exception()));
        cleaned = false;
    }
    if (cleaned && self)
        emit self->changed();
    co_return cleaned;
}
