/*
 * Loads the lists of a podcast page tab by tab, along with its record and follow state. switchTab
 * loads a list on its first view or when the livestreams are stale, and loadMoreSomething moves a
 * page counter and uses the outcome of the shared page loaders to keep or undo that step.
 * podcastId has to be set before any query, and userId before the follow check. After a wait, a
 * QPointer decides whether members may still be touched.
 */
#include "vm/program/program_details_view_model.h"

#include "repository/album_repository.h"
#include "repository/episode_repository.h"
#include "repository/podcast_repository.h"
#include "utils/app_clock.h"
#include "utils/event_bus.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {
// Reads the exception being handled, so it must be called from inside a catch block.
void logProgramDetailsFailure(const QString &step) {
    debugPrint(QStringLiteral("ProgramDetailsViewModel ") + step + QStringLiteral(" failed: ") +
               LogUtils::errorText(std::current_exception()));
}

// Whether a list of this length ended on a full page.
bool endsOnFullPage(qsizetype count, int pageSize) {
    // With pages of 10, 20 rows give true and 23 give false. A list that happens to end on a full
    // page also gives true; the next load then comes back empty and settles it.
    return count > 0 && count % pageSize == 0;
}
} // namespace

QString toString(PodcastDetailTab tab) {
    switch (tab) {
    case PodcastDetailTab::episodes:
        return QStringLiteral("PodcastDetailTab.episodes");
    case PodcastDetailTab::albums:
        return QStringLiteral("PodcastDetailTab.albums");
    case PodcastDetailTab::livestreams:
        return QStringLiteral("PodcastDetailTab.livestreams");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new tab is not handled above.
    return {};
}

ProgramDetailsViewModel::ProgramDetailsViewModel(QObject *parent) : QObject(parent) {}

bool ProgramDetailsViewModel::canMore() const {
    switch (currentTab) {
    case PodcastDetailTab::episodes:
        return canMoreEpisodes;
    case PodcastDetailTab::albums:
        return canMoreAlbums;
    case PodcastDetailTab::livestreams:
        // Livestreams come as a single batch, so no further page exists for them.
        break;
    }
    return false;
}

bool ProgramDetailsViewModel::livestreamsNeedRefresh() const {
    // An empty list asks again on each visit, however recent the last request was.
    if (livestreams.isEmpty() || !livestreamsFetchedAt)
        return true;
    // The limit itself counts as old: a list fetched at 12:00:00 is reused until just before
    // 12:05:00.
    return AppClock::instance().now() >= livestreamsFetchedAt->addSecs(kLivestreamReuse.count());
}

QCoro::Task<ProgramDetailsViewModel::PageOutcome> ProgramDetailsViewModel::_loadEpisodePage() {
    // A refused call reports empty, the same as a page without rows, so it can't be taken for a
    // loaded page.
    if (isLoadingEpisodes)
        co_return PageOutcome::empty;
    isLoadingEpisodes = true;
    // Only the first page announces the busy flag; later pages stay silent until their result is
    // in.
    if (episodePage == 0)
        emit changed();
    const QPointer<ProgramDetailsViewModel> self(this);
    PageOutcome outcome = PageOutcome::empty;
    try {
        // The counter starts at 0, so page 0 skips nothing and page 2 skips 20 episodes. Callers
        // set the counter before calling.
        const qy::ordered_json query = {{"PodcastId", podcastId.toStdString()},
                                        {"MaxResultCount", kEpisodePageSize},
                                        {"SkipCount", episodePage * kEpisodePageSize}};
        QCoro::Task<QList<AudioBean>> request = EpisodeRepository().queryPodcastAllEpisodeList(query);
        const QList<AudioBean> page = co_await std::move(request);
        if (!self)
            co_return PageOutcome::failed;
        if (page.isEmpty()) {
            canMoreEpisodes = false;
        } else {
            // A short page ends the list: 7 of 10 episodes clear the flag, a full 10 keep it set.
            canMoreEpisodes = page.size() >= kEpisodePageSize;
            // Rows are appended and never replaced, so loading page 0 again over a filled list
            // would double its rows. switchTab therefore resets the counter only while the list is
            // empty.
            episodes.append(page);
            outcome = PageOutcome::appended;
        }
    } catch (...) {
        if (!self)
            co_return PageOutcome::failed;
        // An error stops further paging for now; switchTab's recount can set the flag again.
        canMoreEpisodes = false;
        outcome = PageOutcome::failed;
        logProgramDetailsFailure(QStringLiteral("queryAllEpisodeByPodcast"));
    }
    // Cleared before the signal, so listeners see the finished state.
    isLoadingEpisodes = false;
    emit changed();
    co_return outcome;
}

// Takes the same steps as _loadEpisodePage, but with its own busy flag, counter and page size of
// 30, so both lists can load at the same time.
QCoro::Task<ProgramDetailsViewModel::PageOutcome> ProgramDetailsViewModel::_loadAlbumPage() {
    if (isLoadingAlbums)
        co_return PageOutcome::empty;
    isLoadingAlbums = true;
    if (albumPage == 0)
        emit changed();
    const QPointer<ProgramDetailsViewModel> self(this);
    PageOutcome outcome = PageOutcome::empty;
    try {
        const qy::ordered_json query = {{"PodcastId", podcastId.toStdString()},
                                        {"MaxResultCount", kAlbumPageSize},
                                        {"SkipCount", albumPage * kAlbumPageSize}};
        QCoro::Task<QList<AlbumBean>> request = AlbumRepository().queryAllAlbumByPodcast(query);
        const QList<AlbumBean> page = co_await std::move(request);
        if (!self)
            co_return PageOutcome::failed;
        if (page.isEmpty()) {
            canMoreAlbums = false;
        } else {
            canMoreAlbums = page.size() >= kAlbumPageSize;
            albums.append(page);
            outcome = PageOutcome::appended;
        }
    } catch (...) {
        if (!self)
            co_return PageOutcome::failed;
        canMoreAlbums = false;
        outcome = PageOutcome::failed;
        logProgramDetailsFailure(QStringLiteral("queryAllAlbumByPodcast"));
    }
    isLoadingAlbums = false;
    emit changed();
    co_return outcome;
}

QCoro::Task<> ProgramDetailsViewModel::queryAllEpisodeByPodcast() {
    // The outcome is dropped, because the counter was not advanced for this load and there is
    // nothing to undo.
    co_await _loadEpisodePage();
}

QCoro::Task<> ProgramDetailsViewModel::queryAllAlbumByPodcast() {
    co_await _loadAlbumPage();
}

QCoro::Task<> ProgramDetailsViewModel::loadMoreSomething() {
    // Whether another page may follow is not tested here; callers ask canMore() first. That
    // matters on the livestreams tab, which has no pages and would be handled as albums.
    const bool episodesTab = currentTab == PodcastDetailTab::episodes;
    // Tested before the counter moves: otherwise the loader would refuse the call after the page
    // number had already changed.
    if ((episodesTab && isLoadingEpisodes) || (!episodesTab && isLoadingAlbums) || isLoadingMore)
        co_return;
    isLoadingMore = true;
    const int rememberedEpisodePage = episodePage;
    const int rememberedAlbumPage = albumPage;
    const QPointer<ProgramDetailsViewModel> self(this);
    PageOutcome outcome;
    if (episodesTab) {
        // The loader computes its offset from the counter, so the step has to come first: after
        // page 0 the counter becomes 1 and the request skips 10 episodes.
        episodePage += 1;
        outcome = co_await _loadEpisodePage();
    } else {
        albumPage += 1;
        outcome = co_await _loadAlbumPage();
    }
    if (!self)
        co_return;
    // A page that brought nothing was not consumed: neither an error nor an empty answer (which is also what a
    // failed request yields) advances the counter, so that switchTab's recount and the next load ask for that
    // same page again instead of skipping it. Only this tab's busy flag is ours to clear: the other tab may be
    // loading its first page, switched to while this one was on its way.
    if (outcome != PageOutcome::appended) {
        if (episodesTab) {
            episodePage = rememberedEpisodePage;
            isLoadingEpisodes = false;
        } else {
            albumPage = rememberedAlbumPage;
            isLoadingAlbums = false;
        }
    }
    isLoadingMore = false;
    emit changed();
}

QCoro::Task<> ProgramDetailsViewModel::switchTab(PodcastDetailTab tab) {
    if (tab == currentTab)
        co_return;
    // Set before any loading, so that canMore() and the signals sent during the load already refer
    // to the new tab.
    currentTab = tab;
    const QPointer<ProgramDetailsViewModel> self(this);
    switch (tab) {
    case PodcastDetailTab::episodes:
        if (!episodes.isEmpty() || isLoadingEpisodes) {
            // With rows present or a load running, nothing is requested; the flag is recounted
            // from the rows. After a failed load at 20 episodes it becomes true again, and the
            // failed page can be retried.
            canMoreEpisodes = endsOnFullPage(episodes.size(), kEpisodePageSize);
        } else {
            episodePage = 0;
            co_await queryAllEpisodeByPodcast();
        }
        break;
    case PodcastDetailTab::albums:
        if (!albums.isEmpty() || isLoadingAlbums) {
            canMoreAlbums = endsOnFullPage(albums.size(), kAlbumPageSize);
        } else {
            albumPage = 0;
            co_await queryAllAlbumByPodcast();
        }
        break;
    case PodcastDetailTab::livestreams:
        // A stale list stays visible while its replacement loads, and a request already under way
        // is not repeated.
        if (livestreamsNeedRefresh() && !isLoadingLivestreams)
            co_await queryLivestreamsByPodcast();
        break;
    }
    if (!self)
        co_return;
    // Lets the new tab load further pages even if a load-more of the previous tab has not
    // finished.
    isLoadingMore = false;
    emit changed();
}

QCoro::Task<> ProgramDetailsViewModel::changeIsProgramValue() {
    // Toggles between episodes and albums; from the livestreams tab it leads to episodes.
    co_await switchTab(currentTab == PodcastDetailTab::episodes ? PodcastDetailTab::albums
                                                                : PodcastDetailTab::episodes);
}

QCoro::Task<> ProgramDetailsViewModel::queryLivestreamsByPodcast() {
    if (isLoadingLivestreams)
        co_return;
    isLoadingLivestreams = true;
    emit changed();
    const QPointer<ProgramDetailsViewModel> self(this);
    try {
        const qy::ordered_json query = {
            {"PodcastId", podcastId.toStdString()}, {"SkipCount", 0}, {"MaxResultCount", kLivestreamCount}};
        QCoro::Task<QList<LivestreamBean>> request = _livestreamRepository.queryLivestreamList(query);
        QList<LivestreamBean> answer = co_await std::move(request);
        if (!self)
            co_return;
        // An empty answer keeps the list and its time: a failed request gives one too.
        if (!answer.isEmpty()) {
            livestreams = std::move(answer);
            // Stamped only together with a filled list, and from the same clock that
            // livestreamsNeedRefresh() compares with.
            livestreamsFetchedAt = AppClock::instance().now();
        }
    } catch (...) {
        if (!self)
            co_return;
        logProgramDetailsFailure(QStringLiteral("queryLivestreamsByPodcast"));
    }
    isLoadingLivestreams = false;
    emit changed();
}

QCoro::Task<> ProgramDetailsViewModel::queryPodcastSubscribedState() {
    // Without a signed-in user there is nothing to ask, and isSubscribed keeps its value.
    if (userId.isEmpty())
        co_return;
    isCheckingSubscription = true;
    emit changed();
    const QPointer<ProgramDetailsViewModel> self(this);
    bool subscribed = false;
    try {
        QCoro::Task<bool> request = PodcastRepository().queryPodcastSubscribeState(podcastId);
        subscribed = co_await std::move(request);
    } catch (...) {
        // The log call has to stay inside the handler, and is skipped once the object is gone. The
        // follow state then falls back to false.
        if (self)
            logProgramDetailsFailure(QStringLiteral("queryPodcastSubscribedState"));
    }
    if (!self)
        co_return;
    isSubscribed = subscribed;
    isCheckingSubscription = false;
    emit changed();
}

QCoro::Task<> ProgramDetailsViewModel::addOrCancelSubscribedThisPodcast() {
    // A second tap during a running request is ignored, so follow and unfollow requests of this
    // page never overlap.
    if (isSubscribing)
        co_return;
    // Kept from before the request: it picks the call to send and later shows whether the state
    // really changed.
    const bool wasSubscribed = isSubscribed;
    isSubscribing = true;
    emit changed();
    const QPointer<ProgramDetailsViewModel> self(this);
    try {
        if (wasSubscribed) {
            QCoro::Task<bool> request = PodcastRepository().cancelSubscribePodcast(podcastId);
            const bool cancelled = co_await std::move(request);
            if (!self)
                co_return;
            // An unconfirmed cancellation keeps the podcast followed, while the other branch takes
            // the answer itself as the new state.
            if (cancelled)
                isSubscribed = false;
        } else {
            QCoro::Task<bool> request = PodcastRepository().addSubscribePodcast(podcastId);
            const bool subscribed = co_await std::move(request);
            if (!self)
                co_return;
            isSubscribed = subscribed;
        }
        // Other listeners hear of a real change only: a refused request leaves both values equal
        // and sends no event.
        if (isSubscribed != wasSubscribed)
            EventBus::instance().emit_(PodcastSubscriptionChangedEvent{});
    } catch (...) {
        if (!self)
            co_return;
        logProgramDetailsFailure(QStringLiteral("addOrCancelSubscribedThisPodcast"));
    }
    isSubscribing = false;
    emit changed();
}

QCoro::Task<> ProgramDetailsViewModel::queryPodcastDetailsData(QWidget *context) {
    const QPointer<ProgramDetailsViewModel> self(this);
    std::optional<PodcastBean> record;
    try {
        QCoro::Task<std::optional<PodcastBean>> request =
            PodcastRepository().podcastDetailsData(context, podcastId, /*showLoader=*/false);
        record = co_await std::move(request);
    } catch (...) {
        if (self)
            logProgramDetailsFailure(QStringLiteral("queryPodcastDetailsData"));
    }
    if (!self)
        co_return;
    // A failed request or an empty answer also clears a record loaded earlier.
    podcast = std::move(record);
    emit changed();
}

void ProgramDetailsViewModel::changeBarBackground(double offset) {
    // Clamping keeps offsets below 0 at alpha 0 and those beyond 200 px at 255; 50 px gives 63.75
    // and thus 64.
    const double ratio = std::clamp(offset / kBarOpaqueOffset, 0.0, 1.0);
    // Halves away from zero: 100 px gives 127.5, so 128.
    const int alpha = int(std::lround(ratio * 255.0));
    if (alpha == barAlpha)
        return;
    barAlpha = alpha;
    emit changed();
}
