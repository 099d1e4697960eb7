#include "vm/home/home_subscription_view_model.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "repository/subscription_repository.h"

#include <QPointer>

namespace {
constexpr int kSubscriptionStripSize = 20;
} // namespace

HomeSubscriptionViewModel::HomeSubscriptionViewModel(QObject *parent) : QObject(parent) {}

void HomeSubscriptionViewModel::checkLoginStatus() {
    const UserData &data = UserData::instance();
    if (!data.getStringValue(PrefKeys::token).isEmpty()) {
        userId = data.getStringValue(PrefKeys::id);
    } else {
        userId.clear();
        subList.clear();
    }
    emit changed();
}

QCoro::Task<> HomeSubscriptionViewModel::queryMySubPodcastList() {
    const QString noted = checkedPodcastId;
    isLoading = true;
    emit changed();
    subList.clear();
    const QPointer<HomeSubscriptionViewModel> self(this);
    QList<SubPodcastBean> answer;
    try {
        qy::ordered_json query = qy::ordered_json::object();
        query["SkipCount"] = 0;
        query["MaxResultCount"] = kSubscriptionStripSize;
        QCoro::Task<QList<SubPodcastBean>> reading = SubscriptionRepository().queryMySubscriptionList(query);
        answer = co_await std::move(reading);
    } catch (...) {
        // The repository has logged it (and the network layer shown its toast); the strip stays empty.
        answer.clear();
    }
    if (!self)
        co_return;
    isLoading = false;
    if (!answer.isEmpty()) {
        subList = answer;
        qsizetype found = -1;
        if (!noted.isEmpty()) {
            for (qsizetype i = 0; i < subList.size(); ++i) {
                if (subList[i].podcastId == noted) {
                    found = i;
                    break;
                }
            }
        }
        if (found >= 0) {
            checkSubIndex = int(found);
        } else {
            checkSubIndex = 0;
            checkedPodcastId = subList.first().podcastId.value_or(QString());
        }
    }
    emit changed();
}
