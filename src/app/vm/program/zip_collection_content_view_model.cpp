/*
 * Serves one album page: readArguments takes the title and id and starts the favourite query,
 * collectionProgram toggles the favourite, and fetchPage answers a paging request. For a page,
 * queryAlbumEntriesAsync asks the repository and rewords errors, presentEpisodes drops entries
 * without an episode, and fetchPage hands the outcome to its PageRequest rather than to a member.
 * The requests take the album from albumId, so it has to be set before pages are fetched.
 */
#include "vm/program/zip_collection_content_view_model.h"

#include "repository/album_repository.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <exception>
#include <stdexcept>

ZipCollectionContentViewModel::ZipCollectionContentViewModel(QObject *parent) : QObject(parent) {}

void ZipCollectionContentViewModel::readArguments(const QVariantMap &arguments) {
    const QVariant title = arguments.value(QStringLiteral("zipTitle"));
    // Only a real string is taken; a number is not converted, and the earlier value stays.
    if (title.typeId() == QMetaType::QString)
        zipTitle = title.toString();
    const QVariant id = arguments.value(QStringLiteral("albumId"));
    // An empty string still counts as present and starts the favourite query.
    const bool hasAlbum = id.typeId() == QMetaType::QString;
    if (hasAlbum)
        albumId = id.toString();
    emit changed();
    if (hasAlbum)
        startDetached(queryAlbumFavoriteState());
}

// An error passes to whoever awaits this, and isCollected keeps its earlier value.
QCoro::Task<> ZipCollectionContentViewModel::queryAlbumFavoriteState() {
    QPointer<ZipCollectionContentViewModel> self(this);
    AlbumRepository repository;
    QCoro::Task<bool> asking = repository.queryAlbumIsFavorite(albumId);
    const bool favorite = co_await std::move(asking);
    if (!self)
        co_return;
    isCollected = favorite;
    emit changed();
}

QCoro::Task<> ZipCollectionContentViewModel::collectionProgram() {
    // A second toggle sent while the first runs would reverse it on the server.
    if (collectBusy)
        co_return;
    collectBusy = true;
    emit changed();
    QPointer<ZipCollectionContentViewModel> self(this);
    std::optional<bool> answer;
    try {
        AlbumRepository repository;
        QCoro::Task<bool> toggling = repository.addOrCancelFavoriteAlbum(albumId);
        answer = co_await std::move(toggling);
    } catch (...) {
        LogUtils::log(QStringLiteral("ZipCollection favourite toggle failed: ") +
                      LogUtils::errorText(std::current_exception()));
    }
    // Comes before the check of self and uses no member, so the outcome is told even when the page
    // has closed meanwhile.
    if (answer)
        AppUtils::instance().showToast(*answer ? QStringLiteral("收藏成功") : QStringLiteral("取消收藏成功"));
    else
        AppUtils::instance().showToast(QStringLiteral("操作失败，请重试"));
    if (!self)
        co_return;
    if (answer)
        isCollected = *answer;
    collectBusy = false;
    emit changed();
}

QCoro::Task<QList<AlbumEpisodesBean>> ZipCollectionContentViewModel::queryAlbumEntriesAsync(QWidget *context,
                                                                                            qy::ordered_json query) {
    // Carries the error out of the handler; it leaves as a std::runtime_error with the prefixed
    // text, so callers can no longer tell the original type.
    std::exception_ptr failure;
    try {
        AlbumRepository repository;
        QCoro::Task<QList<AlbumEpisodesBean>> asking =
            repository.queryAllAudioListByAlbum(context, std::move(query), false);
        co_return co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    throw std::runtime_error((QStringLiteral("加载失败: ") + LogUtils::errorText(failure)).toStdString());
}

QList<AudioBean> ZipCollectionContentViewModel::presentEpisodes(const QList<AlbumEpisodesBean> &entries) {
    QList<AudioBean> episodes;
    episodes.reserve(entries.size());
    for (const AlbumEpisodesBean &entry : entries) {
        if (entry.episode)
            episodes << *entry.episode;
    }
    return episodes;
}

QCoro::Task<QList<AudioBean>> ZipCollectionContentViewModel::queryAlbumEpisodesAsync(QWidget *context,
                                                                                     qy::ordered_json query) {
    QCoro::Task<QList<AlbumEpisodesBean>> asking = queryAlbumEntriesAsync(context, std::move(query));
    const QList<AlbumEpisodesBean> entries = co_await std::move(asking);
    co_return presentEpisodes(entries);
}

QCoro::Task<> ZipCollectionContentViewModel::fetchPage(QPointer<QWidget> context, PageRequest<AudioBean> request) {
    qy::ordered_json query = qy::ordered_json::object();
    query["albumId"] = albumId.toStdString();
    // Keys count pages from 0: key 2 skips 20 entries.
    query["SkipCount"] = request.key * kPageSize;
    query["MaxResultCount"] = kPageSize;
    // Kept unfiltered for the count at the end: ten entries of which one lacks an episode append
    // nine and still announce key + 1, while seven entries close the list.
    QList<AlbumEpisodesBean> entries;
    // Stored instead of handled in the catch block, so that one isCurrent() check covers both
    // success and failure before the request is touched.
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<AlbumEpisodesBean>> asking = queryAlbumEntriesAsync(context.data(), std::move(query));
        entries = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have closed, or a refresh replaced this request: then nothing of it may be touched.
    if (!request.isCurrent())
        co_return;
    if (failure) {
        LogUtils::log(QStringLiteral("ZipCollection page %1: %2").arg(request.key).arg(LogUtils::errorText(failure)));
        request.setError(LogUtils::errorText(failure));
        co_return;
    }
    // The server's own count decides whether more may follow: an entry without its episode still took a place.
    if (entries.size() >= kPageSize)
        request.appendPage(presentEpisodes(entries), request.key + 1);
    else
        request.appendLastPage(presentEpisodes(entries));
}
