/*
 * Holds the download page's lists and checks, reloads them from the database, deletes checked
 * downloads and finds the file to play. Reading completed rows, deleting and resolving for
 * playback each run as one step of the download manager's runExclusive, since they work on records
 * and files together; unfinished rows are read directly. A delete goes from deleteAllDownloading
 * through _deleteBatch, which picks the ids and supplies the real services, to
 * batchDeleteDownloads, which does the work without touching the view model. Members are used
 * after an await only once a QPointer shows that the object still exists.
 */
#include "vm/mine/dowload_manager_view_model.h"

#include "db/database_helper.h"
#include "generated/l10n.h"
#include "service/base_audio_handler.h"
#include "service/download_manager_service.h"
#include "service/download_media_paths.h"
#include "service/download_storage_service.h"
#include "service/playback_engine.h"
#include "service/transcript_cache_service.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "utils/optional_text.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>
#include <utility>

const QString DownloadManagerViewModel::localVideoMarker = QStringLiteral("local-download-video");

namespace {

// A task with no work in it, for a function that must return a task although there is nothing left
// to do.
QCoro::Task<> nothing() {
    co_return;
}

// The ids of the items in the engine's queue; empty while there is no engine.
QStringList enginePlayingPaths() {
    QStringList ids;
    // The cast gives null for a missing service as well as for one of another type; in both cases
    // no item counts as queued.
    if (const auto *engine = dynamic_cast<const BaseAudioHandler *>(AppUtils::instance().playerService)) {
        for (const MediaItem &item : engine->queue())
            ids.append(item.id);
    }
    return ids;
}

// Every stored path of the rows, and for each one that still resolves, the local path and its identity.
QCoro::Task<QSet<QString>> keptLocations(QStringList paths, DownloadManagerViewModel::BatchDelete *batch) {
    // One file can enter in three forms: path as stored, path as resolved, and identity. The
    // identity is what lets a file be recognised when two rows spell its location differently. A
    // path that no longer resolves adds only its stored form. The batch is used across awaits, so
    // the caller must keep it alive until this completes.
    QSet<QString> kept;
    for (const QString &path : std::as_const(paths)) {
        if (path.isEmpty())
            continue;
        kept.insert(path);
        QCoro::Task<std::optional<QString>> resolving = batch->resolvePath(path);
        const std::optional<QString> local = co_await std::move(resolving);
        if (!local)
            continue;
        kept.insert(*local);
        QCoro::Task<QString> identifying = batch->fileIdentity(*local);
        kept.insert(co_await std::move(identifying));
    }
    co_return kept;
}
} // namespace

DownloadManagerViewModel::DownloadManagerViewModel(QObject *parent) : QObject(parent) {
    // The titles are read once, at construction, and their order must match the values of
    // tabIndex.
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    tabTitles = {texts->downloadingStr(), texts->downloadingCompleted()};
}

// Entering the completed tab starts a reload without waiting for it, which is possible because the
// query handles its own errors. changed() goes out at once with the old rows and again when the
// new ones are applied. Choosing the current tab again announces a change but reloads nothing.
void DownloadManagerViewModel::changeTabIndex(int index) {
    if (index != tabIndex) {
        tabIndex = index;
        if (index == 1)
            startDetached(queryLocalDownloadAudioBean());
    }
    emit changed();
}

void DownloadManagerViewModel::changeIsEditValue() {
    isEditing = !isEditing;
    emit changed();
}

void DownloadManagerViewModel::addCheckedToList(const QString &episodeId) {
    if (checkedIds.contains(episodeId))
        checkedIds.removeAll(episodeId);
    else
        checkedIds.append(episodeId);
    emit changed();
}

void DownloadManagerViewModel::checkedAll() {
    for (const LocalAudioBean &row : std::as_const(completedRows)) {
        const QString id = orEmpty(row.episodeId);
        // The test keeps an id from being listed twice and leaves the order of earlier checks
        // alone.
        if (!checkedIds.contains(id))
            checkedIds.append(id);
    }
    emit changed();
}

void DownloadManagerViewModel::exportChecked() {
    AppUtils::instance().showToast(QStringLiteral("当前设备不支持查看手机文件位置"));
}

// Each call takes a serial number, and the highest number shown so far is remembered. If calls 1
// and 2 overlap and 2 answers first, applied becomes 2 and the late answer 1 is dropped, as 1 < 2.
// If 1 answers first it is shown and then replaced by 2. A failed call never raises the applied
// number, so an older answer still on its way can be used.
QCoro::Task<> DownloadManagerViewModel::queryLocalDownloadAudioBean() {
    const int n = ++_completedQuerySerial;
    QPointer<DownloadManagerViewModel> self(this);
    QList<LocalAudioBean> answer;
    try {
        QCoro::Task<QList<LocalAudioBean>> reading =
            DownloadManagerService::instance().runExclusive([]() -> QCoro::Task<QList<LocalAudioBean>> {
                // Reconciling comes before the fetch and in the same exclusive step, so the rows
                // read are those left after it.
                QCoro::Task<> reconciling = DownloadStorageService::instance().reconcile();
                co_await std::move(reconciling);
                QCoro::Task<QList<LocalAudioBean>> fetching = DatabaseHelper::instance().fetchCompletedTasks();
                co_return co_await std::move(fetching);
            });
        answer = co_await std::move(reading);
    } catch (...) {
        LogUtils::log(QStringLiteral("Completed downloads query failed, keep the current list: ") +
                      LogUtils::errorText(std::current_exception()));
        co_return;
    }
    // The pointer is tested first because the comparison already reads a member.
    if (!self || n < _completedQueryApplied)
        co_return;
    _completedQueryApplied = n;
    std::reverse(answer.begin(), answer.end());
    completedRows = std::move(answer);
    emit changed();
}

// Uses the same numbering with its own pair of counters, so reloads of one list never cause an
// answer for the other to be dropped.
QCoro::Task<> DownloadManagerViewModel::queryLocalLoadingAudioBean() {
    const int n = ++_unfinishedQuerySerial;
    QPointer<DownloadManagerViewModel> self(this);
    QList<LocalAudioBean> answer;
    try {
        QCoro::Task<QList<LocalAudioBean>> fetching = DatabaseHelper::instance().fetchIncompleteTasks();
        answer = co_await std::move(fetching);
    } catch (...) {
        LogUtils::log(QStringLiteral("Unfinished downloads query failed, keep the current list: ") +
                      LogUtils::errorText(std::current_exception()));
        co_return;
    }
    if (!self || n < _unfinishedQueryApplied)
        co_return;
    _unfinishedQueryApplied = n;
    unfinishedRows = std::move(answer);
    emit changed();
}

QCoro::Task<> DownloadManagerViewModel::deleteAllDownloading() {
    if (_deleting)
        co_return;
    // Set before the first await, so a second call made while this one is suspended finds it set
    // and returns.
    _deleting = true;
    QPointer<DownloadManagerViewModel> self(this);
    try {
        // The checked ids are copied now, but the step may have to wait for its turn, so the view
        // model is tested again when it starts. The lambda only hands on the task of _deleteBatch,
        // which takes its own copy of the ids.
        QCoro::Task<> deleting =
            DownloadManagerService::instance().runExclusive([self, batch = checkedIds]() -> QCoro::Task<> {
                if (!self)
                    return nothing();
                return self->_deleteBatch(batch);
            });
        co_await std::move(deleting);
    } catch (...) {
        // The flag must be cleared on an error too, or no later delete could start.
        if (self)
            _deleting = false;
        throw;
    }
    if (!self)
        co_return;
    // Cleared before the reload, so a new delete is possible while the list is being read.
    _deleting = false;
    QCoro::Task<> reloading = queryLocalDownloadAudioBean();
    co_await std::move(reloading);
}

// Expects to run inside the exclusive runner. With A, B and C checked, where B is downloading
// again and C is no longer among the completed rows, only A is deleted, yet all three are
// unchecked at the end.
QCoro::Task<> DownloadManagerViewModel::_deleteBatch(QStringList batch) {
    DownloadManagerService &manager = DownloadManagerService::instance();
    DownloadStorageService &storage = DownloadStorageService::instance();

    QSet<QString> completedIds;
    for (const LocalAudioBean &row : std::as_const(completedRows))
        completedIds.insert(orEmpty(row.episodeId));
    QStringList candidates;
    for (const QString &id : std::as_const(batch)) {
        // An episode being downloaded again keeps its finished copy until that download is settled.
        if (completedIds.contains(id) && !manager.hasTask(id))
            candidates.append(id);
    }

    BatchDelete work;
    work.episodeIds = candidates;
    // All completed rows are passed, not just the checked ones, because the rows that stay tell
    // which files must be kept. They are copies, so a reload during the awaits cannot change what
    // the batch compares.
    work.rows = completedRows;
    work.otherRows = unfinishedRows;
    work.deleteRecord = [](QString id) { return DatabaseHelper::instance().deleteAudioByEpisodeId(std::move(id)); };
    work.resolvePath = [&storage](QString location) { return storage.resolve(std::move(location)); };
    work.fileIdentity = [&storage](QString location) { return storage.identity(std::move(location)); };
    work.playingPaths = enginePlayingPaths;
    // This lambda is a coroutine and captures nothing; the id is a parameter, so it lives in the
    // coroutine's own frame across the await.
    work.onRecordDeleted = [](QString id) -> QCoro::Task<> {
        DownloadManagerService::instance().addedEpisodeIds.removeOne(id);
        QCoro::Task<> removing = TranscriptCacheService::instance().remove(id);
        co_await std::move(removing);
    };

    // Taken only here because nothing above suspends; after the await below, the object may be
    // gone.
    QPointer<DownloadManagerViewModel> self(this);
    QCoro::Task<QStringList> running = batchDeleteDownloads(std::move(work));
    const QStringList deleted = co_await std::move(running);

    // The callback removed one entry per id; this removes any repeats. It touches only the
    // service, so it runs even when the view model is gone.
    for (const QString &id : std::as_const(deleted))
        DownloadManagerService::instance().addedEpisodeIds.removeAll(id);
    if (!self)
        co_return;
    // Ids checked while the batch ran stay checked.
    for (const QString &id : std::as_const(batch))
        checkedIds.removeAll(id);
}

// All records are handled before any file, because which files may go depends on which records
// really went. If A and B share a file and only A is deleted, B's row keeps the file. If both are
// deleted, the file is removed for A and no longer resolves for B, which is then skipped.
QCoro::Task<QStringList> DownloadManagerViewModel::batchDeleteDownloads(BatchDelete batch) {
    QStringList deleted;
    for (const QString &id : std::as_const(batch.episodeIds)) {
        int count = 0;
        try {
            QCoro::Task<int> deleting = batch.deleteRecord(id);
            count = co_await std::move(deleting);
        } catch (...) {
            LogUtils::log(QStringLiteral("Failed to delete download record ") + id + QStringLiteral(": ") +
                          LogUtils::errorText(std::current_exception()));
            // One failing record does not stop the others. Its id is not in the result, so its row
            // counts as kept and its file stays.
            continue;
        }
        // A count of 0 means that nothing was deleted for this id; it is treated like a failed
        // one, and its file stays.
        if (count > 0) {
            deleted.append(id);
            QCoro::Task<> notifying = batch.onRecordDeleted(id);
            co_await std::move(notifying);
        }
    }

    const QSet<QString> deletedSet(deleted.cbegin(), deleted.cend());
    QStringList keptPaths;
    for (const LocalAudioBean &row : std::as_const(batch.rows)) {
        if (!deletedSet.contains(orEmpty(row.episodeId)))
            keptPaths.append(orEmpty(row.filePath));
    }
    // These rows are added without looking at their ids, so an unfinished row protects its file
    // even when the same episode's completed record was just deleted.
    for (const LocalAudioBean &row : std::as_const(batch.otherRows))
        keptPaths.append(orEmpty(row.filePath));
    QCoro::Task<QSet<QString>> collecting = keptLocations(keptPaths, &batch);
    const QSet<QString> kept = co_await std::move(collecting);

    for (const LocalAudioBean &row : std::as_const(batch.rows)) {
        const QString path = orEmpty(row.filePath);
        if (!deletedSet.contains(orEmpty(row.episodeId)) || path.isEmpty())
            continue;
        QCoro::Task<std::optional<QString>> resolving = batch.resolvePath(path);
        const std::optional<QString> local = co_await std::move(resolving);
        if (!local)
            continue; // already gone
        QCoro::Task<QString> identifying = batch.fileIdentity(*local);
        const QString identity = co_await std::move(identifying);
        // The queue may have changed while earlier files were handled: ask for it for every file.
        QCoro::Task<QSet<QString>> queued = keptLocations(batch.playingPaths(), &batch);
        const QSet<QString> playing = co_await std::move(queued);
        // Identities are compared, not paths, so another spelling of the same location still
        // protects the file. The kept set is built once for the batch, as its rows no longer
        // change; the queue is the part that can.
        if (kept.contains(identity) || playing.contains(identity)) {
            LogUtils::log(QStringLiteral("Keep shared or playing download file: ") + *local);
            continue;
        }
        // A file that cannot be deleted is only logged: its record is already gone, and the id
        // stays in the result.
        QCoro::Task<> removing = deleteLocalFileQuietly(*local);
        co_await std::move(removing);
    }
    co_return QStringList(deleted);
}

QCoro::Task<> DownloadManagerViewModel::deleteLocalFileQuietly(std::optional<QString> path) {
    if (!path || path->isEmpty())
        co_return;
    try {
        QCoro::Task<> removing = DownloadStorageService::instance().deleteLocation(*path);
        co_await std::move(removing);
    } catch (...) {
        LogUtils::log(QStringLiteral("Failed to delete downloaded file ") + *path + QStringLiteral(": ") +
                      LogUtils::errorText(std::current_exception()));
    }
}

QCoro::Task<std::optional<QString>> DownloadManagerViewModel::resolveExistingDownloadPath(
    std::function<QCoro::Task<std::optional<QString>>(QString)> resolve, QString path) {
    QCoro::Task<std::optional<QString>> resolving = resolve(std::move(path));
    co_return co_await std::move(resolving);
}

QCoro::Task<std::optional<QString>> DownloadManagerViewModel::resolveForPlayback(std::shared_ptr<LocalAudioBean> row) {
    LocalAudioBean *target = row.get();
    QCoro::Task<std::optional<QString>> running =
        DownloadManagerService::instance().runExclusive([target]() -> QCoro::Task<std::optional<QString>> {
            QCoro::Task<std::optional<LocalAudioBean>> querying =
                DatabaseHelper::instance().queryAudioByEpisodeId(orEmpty(target->episodeId));
            const std::optional<LocalAudioBean> stored = co_await std::move(querying);
            QString path;
            // The stored path wins over the row's, which may come from an older read. The row's
            // path serves only when there is no record or its path is null; a stored path that is
            // empty is not replaced and ends in no result.
            if (stored && stored->filePath)
                path = *stored->filePath;
            else
                path = orEmpty(target->filePath);
            if (path.isEmpty())
                co_return std::nullopt;
            QCoro::Task<std::optional<QString>> resolving = DownloadStorageService::instance().resolveForPlayback(path);
            const std::optional<QString> local = co_await std::move(resolving);
            if (local) {
                // Decided before the row is changed, and from the stored record when there is one,
                // since the lines below may overwrite the row's video address.
                const bool isVideo = downloadedVideo(stored ? *stored : *target);
                target->filePath = *local;
                if (stored && stored->videoUrl)
                    target->videoUrl = stored->videoUrl;
                // Comes after the stored address is taken over, so the marker is set only when a
                // video still has none: a null stored address and an empty one in the row give
                // "local-download-video".
                if (isVideo && orEmpty(target->videoUrl).isEmpty())
                    target->videoUrl = localVideoMarker;
            }
            co_return std::optional<QString>(local);
        });
    // The row stays alive in this frame while the exclusive step works on it.
    const std::optional<QString> local = co_await std::move(running);
    co_return std::optional<QString>(local);
}
