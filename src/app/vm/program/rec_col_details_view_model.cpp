/*
 * Keeps the state of one album page and fills it through coroutines that await AlbumRepository or
 * PlayHistoryRepository, write the answer into public fields and emit changed(). Each request
 * reads albumId, so it must be set before a load starts. Paging runs through pageIndex, _nextPage
 * and _pageLoading: loadMoreDoSomething picks the page and queryAllAudioListByAlbum appends it.
 * Each coroutine holds a QPointer to the view model and leaves the members alone if the object
 * died during the wait. Errors of the episode, album and favourite-state loads reach the caller,
 * whereas the favourite toggle and the history load catch theirs.
 */
#include "vm/program/rec_col_details_view_model.h"

#include "bean/album_episodes_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "repository/album_repository.h"
#include "repository/id_segment.h"
#include "repository/play_history_repository.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <cmath>
#include <exception>

#include "json/json.h"

namespace {
const QString kRecColDetailsViewModel = QStringLiteral("RecColDetailsViewModel");

// Must be called inside a catch block: the text comes from std::current_exception(), which is null
// once the handler has ended.
void logRecColFailure(const QString &step) {
    debugPrint(kRecColDetailsViewModel + QLatin1Char(' ') + step + QStringLiteral(" failed: ") +
               LogUtils::errorText(std::current_exception()));
}
} // namespace

RecColDetailsViewModel::RecColDetailsViewModel(QObject *parent) : QObject(parent) {}

bool RecColDetailsViewModel::_albumIdUsable(const QString &method) const {
    return idSegment(kRecColDetailsViewModel, method, albumId).has_value();
}

// Reversed order mirrors the row within what is loaded so far: with 30 episodes row 0 gives 29,
// and once a second full page is appended row 0 gives 59. The row must lie within the list.
int RecColDetailsViewModel::episodeIndexOfRow(int row) const {
    return isFlashback ? int(episodes.size()) - 1 - row : row;
}

QCoro::Task<> RecColDetailsViewModel::queryAllAudioListByAlbum(QWidget *context) {
    if (_pageLoading)
        co_return;
    // Refused before _pageLoading is raised, so there is no flag to lower on this way out;
    // clearing canMore marks the list as ended.
    if (!_albumIdUsable(QStringLiteral("queryAllAudioListByAlbum"))) {
        canMore = false;
        emit changed();
        co_return;
    }
    _pageLoading = true;
    // Copied because pageIndex is public and may change during the wait; the answer is booked
    // against the page really asked for.
    const int page = pageIndex;
    if (page == 0)
        listLoading = true;
    emit changed();
    const QPointer<RecColDetailsViewModel> self(this);
    const QPointer<QWidget> owner(context);
    QList<AlbumEpisodesBean> entries;
    try {
        qy::ordered_json query = qy::ordered_json::object();
        query["albumId"] = albumId.toStdString();
        // Page 2 skips 2 × 30 = 60 entries.
        query["SkipCount"] = page * kPageSize;
        query["MaxResultCount"] = kPageSize;
        QCoro::Task<QList<AlbumEpisodesBean>> asking =
            AlbumRepository().queryAllAudioListByAlbum(owner.data(), std::move(query), /*showLoader=*/false);
        entries = co_await std::move(asking);
    } catch (...) {
        if (!self)
            co_return;
        // With pages 0 and 1 answered _nextPage is 2, so a failed page 2 puts pageIndex back to 1;
        // a failed first page gives max(0, -1) = 0.
        _pageLoading = false;
        // The page was not taken: the counter goes back to the last page answered, and the next load asks for
        // this one again.
        pageIndex = qMax(0, _nextPage - 1);
        if (page == 0)
            listLoading = false;
        emit changed();
        throw;
    }
    if (!self)
        co_return;
    _pageLoading = false;
    _nextPage = page + 1;
    if (entries.isEmpty()) {
        canMore = false;
    } else {
        // Judged on the raw count, before entries without an episode are skipped: 30 entries of
        // which two lack one add 28 episodes and still leave canMore true.
        canMore = entries.size() >= kPageSize;
        for (const AlbumEpisodesBean &entry : std::as_const(entries)) {
            if (!entry.episode)
                continue;
            AudioBean episode = *entry.episode;
            // The queue, the history and the menus started from this page carry this album.
            episode.albumId = albumId;
            episodes.append(std::move(episode));
        }
    }
    if (page == 0)
        listLoading = false;
    emit changed();
}

void RecColDetailsViewModel::loadMoreDoSomething(QWidget *context) {
    if (_pageLoading)
        return;
    // _nextPage moves only on an answer, so after a failed page 2 this asks for page 2 again.
    // canMore is not consulted here.
    pageIndex = _nextPage;
    startDetached(queryAllAudioListByAlbum(context));
}

void RecColDetailsViewModel::flashbackList() {
    isFlashback = !isFlashback;
    emit changed();
}

QCoro::Task<> RecColDetailsViewModel::collectionProgram() {
    // The request is a toggle, so a second one sent meanwhile would undo the first.
    if (collectBusy)
        co_return;
    collectBusy = true;
    emit changed();
    const QPointer<RecColDetailsViewModel> self(this);
    // Stays empty when the request raised, which keeps a failure apart from the answer false,
    // meaning no longer a favourite.
    std::optional<bool> answer;
    try {
        QCoro::Task<bool> toggling = AlbumRepository().addOrCancelFavoriteAlbum(albumId);
        answer = co_await std::move(toggling);
    } catch (...) {
        if (self)
            logRecColFailure(QStringLiteral("collectionProgram"));
    }
    if (!self)
        co_return;
    userId = UserData::instance().getStringValue(PrefKeys::id);
    // The server has changed the favourite whoever asked, so the star shows its answer with or without a stored
    // user id.
    if (answer) {
        isCollected = *answer;
        AppUtils::instance().showToast(*answer ? QStringLiteral("收藏成功") : QStringLiteral("取消收藏成功"));
    } else {
        AppUtils::instance().showToast(QStringLiteral("操作失败，请重试"));
    }
    collectBusy = false;
    emit changed();
}

// A failure keeps the album loaded earlier, lowers albumLoading and then passes the error on.
QCoro::Task<> RecColDetailsViewModel::queryAlbumInfo() {
    albumLoading = true;
    emit changed();
    const QPointer<RecColDetailsViewModel> self(this);
    AlbumBean record;
    try {
        QCoro::Task<AlbumBean> asking = AlbumRepository().queryAlbumDetails(albumId);
        record = co_await std::move(asking);
    } catch (...) {
        if (!self)
            co_return;
        albumLoading = false;
        emit changed();
        throw;
    }
    if (!self)
        co_return;
    album = std::move(record);
    albumLoading = false;
    emit changed();
}

// Nothing is caught here: an error goes to the awaiting caller and isCollected keeps its value.
QCoro::Task<> RecColDetailsViewModel::queryAlbumFavoriteState() {
    const QPointer<RecColDetailsViewModel> self(this);
    QCoro::Task<bool> asking = AlbumRepository().queryAlbumIsFavorite(albumId);
    const bool favorite = co_await std::move(asking);
    if (!self)
        co_return;
    isCollected = favorite;
    emit changed();
}

void RecColDetailsViewModel::applyFavoriteChange(const QString &changedAlbumId, bool favorite) {
    // The empty test stops an empty changedAlbumId from matching a page whose id is not set yet;
    // the last test saves a changed() that would alter nothing.
    if (albumId.isEmpty() || changedAlbumId != albumId || isCollected == favorite)
        return;
    isCollected = favorite;
    emit changed();
}

// Offsets up to 10, negative ones included, give alpha 0. Just past 10 it jumps to 26, offset 50
// gives ceil(127.5) = 128, and from 100 on it stays 255.
void RecColDetailsViewModel::changeBarBackground(double offset) {
    double ratio = offset / kBarOpaqueOffset;
    if (ratio <= kBarClearRatio)
        ratio = 0;
    else if (ratio > 1)
        ratio = 1;
    // The product is rounded to twelve places first: 0.11 × 255 must give 29 (ceil of 28.05), not 29 by luck or
    // 30 from a trailing binary digit.
    const int alpha = int(std::ceil(std::round(ratio * 255.0 * 1e12) / 1e12));
    if (alpha == barAlpha)
        return;
    barAlpha = alpha;
    emit changed();
}

QCoro::Task<> RecColDetailsViewModel::queryLatestAlbumPlayHistory() {
    // secsTo counts whole seconds, so an answer 29 seconds old is reused and one 30 seconds old is
    // asked for again. An answer without an entry counts as a success too.
    if (historyFetchedAt && historyFetchedAt->secsTo(AppClock::instance().now()) < kHistoryReuse.count())
        co_return;
    historyLoading = true;
    emit changed();
    const QPointer<RecColDetailsViewModel> self(this);
    try {
        const QString storedUserId = UserData::instance().getStringValue(PrefKeys::id);
        const QString deviceId = UserData::instance().getStringValue(PrefKeys::myDefId);
        // Leaves latestHistory and historyFetchedAt untouched, but must lower historyLoading
        // itself because it returns before the common end.
        if ((storedUserId.isEmpty() && deviceId.isEmpty()) ||
            !_albumIdUsable(QStringLiteral("queryLatestAlbumPlayHistory"))) {
            historyLoading = false;
            emit changed();
            co_return;
        }
        // A signed-in user's id travels under deviceId too.
        const QString queryId = storedUserId.isEmpty() ? deviceId : storedUserId;
        QCoro::Task<std::optional<PlayHistoryBean>> asking =
            PlayHistoryRepository().getLatestAlbumPlayHistory(albumId, queryId);
        std::optional<PlayHistoryBean> entry = co_await std::move(asking);
        if (!self)
            co_return;
        latestHistory = std::move(entry);
        historyFetchedAt = AppClock::instance().now();
    } catch (...) {
        if (!self)
            co_return;
        logRecColFailure(QStringLiteral("queryLatestAlbumPlayHistory"));
        // Drops the older entry too. historyFetchedAt is not renewed, so the next call asks again
        // at once.
        latestHistory.reset();
    }
    historyLoading = false;
    emit changed();
}
