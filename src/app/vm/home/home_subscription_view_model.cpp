/*
 * Keeps the strip of subscribed podcasts and a selection held twice, as an index into the strip
 * and as a podcast id. A load uses the id to find the podcast's place in the new list, because
 * positions may shift between loads. A tap on the strip sets both from the index. Episode pages
 * depend on the id alone, and whether anyone is signed in is read from the stored token.
 */
#include "vm/home/home_subscription_view_model.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "repository/episode_repository.h"
#include "repository/subscription_repository.h"

#include <QPointer>

#include <stdexcept>

namespace {
constexpr int kSubscriptionStripSize = 20;
} // namespace

const QString HomeSubscriptionViewModel::episodesFailedText = QStringLiteral("加载节目列表失败，请重试");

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
    // A guest has no subscriptions to read, and asking without a token would only earn a 401, which sends the
    // listener to the login page.
    if (UserData::instance().getStringValue(PrefKeys::token).isEmpty())
        co_return;
    const QString noted = checkedPodcastId;
    isLoading = true;
    emit changed();
    subList.clear();
    // Guards the members after the await: the view model may be gone by the time the answer
    // arrives.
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
    // Reached after a failure too, since the catch above absorbs it; otherwise the loading state
    // would never end.
    isLoading = false;
    if (!answer.isEmpty()) {
        subList = answer;
        // With "b" noted, an answer of a, b, c gives index 1; an answer of a, c leaves -1 and the
        // selection moves to index 0 with id "a".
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

void HomeSubscriptionViewModel::changeSubIndexValue(int index) {
    if (index == checkSubIndex)
        return;
    // Must run before the index is overwritten. The range check matters because a load may have
    // emptied or shortened the strip since the last selection.
    if (checkSubIndex >= 0 && checkSubIndex < subList.size())
        subList[checkSubIndex].episodeRecentUpdatedCount = 0;
    checkSubIndex = index;
    // An index outside the strip, or an entry without an id, leaves the id empty, and
    // fetchEpisodesByPage then answers with an empty page.
    checkedPodcastId = index >= 0 && index < subList.size() ? subList[index].podcastId.value_or(QString()) : QString();
    emit changed();
}

QCoro::Task<QList<AudioBean>> HomeSubscriptionViewModel::fetchEpisodesByPage(int skipCount) {
    if (checkedPodcastId.isEmpty())
        co_return {};
    qy::ordered_json query = qy::ordered_json::object();
    query["PodcastId"] = checkedPodcastId.toStdString();
    query["MaxResultCount"] = kEpisodePageSize;
    // Counts episodes, not pages: with pages of 10, the third page starts at 20.
    query["SkipCount"] = skipCount;
    // From here on only locals and static members are used, so no check that the view model still
    // lives is needed after the await.
    bool failed = false;
    QList<AudioBean> episodes;
    try {
        QCoro::Task<QList<AudioBean>> reading = EpisodeRepository().queryPodcastAllEpisodeList(std::move(query));
        episodes = co_await std::move(reading);
    } catch (...) {
        failed = true;
    }
    if (failed)
        throw std::runtime_error(episodesFailedText.toStdString());
    co_return episodes;
}
