/*
 * Keeps the unfinished downloads in memory, runs one at a time and moves each finished one out of
 * the list. Adding, loading, resuming and deleting go through _executor, while the transfer runs
 * detached and shares its row object with the task map. _startDownload drives a DownloadRun from
 * the transfer through _commit, which publishes the file, then updates the database, then cleans
 * up. When a run ends, for whatever reason, it starts the next queued id. Listeners get copies of
 * the rows through tasksChanged and progressChanged.
 */
#include "service/download_manager_service.h"

#include "db/database_helper.h"
#include "net/cancel_token.h"
#include "net/http_client_error.h"
#include "net/plain_http_client.h"
#include "repository/play_record_repository.h"
#include "service/app_file_paths.h"
#include "service/base_audio_handler.h"
#include "service/download_media_paths.h"
#include "service/download_storage_service.h"
#include "service/playback_engine.h"
#include "service/resumable_download.h"
#include "service/transcript_cache_service.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/shared_result.h"

#include "utils/optional_text.h"
#include "json/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

// What the run's cancellation check throws.
class DownloadCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "DownloadCancelled"; }
};

// An operation found the state it relies on gone.
class DownloadStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run's cancellation check, as the transfer awaits it.
QCoro::Task<> ensureRunning(bool cancelled) {
    if (cancelled)
        throw DownloadCancelled();
    co_return;
}

// The row's video address when it has one, else its audio address.
QString downloadUrlOf(const LocalAudioBean &row) {
    if (row.videoUrl && !row.videoUrl->isEmpty())
        return *row.videoUrl;
    return orEmpty(row.pathUrl);
}

// Keeps addedEpisodeIds free of duplicates; it walks the whole list, so bulk loading uses a set
// instead.
void appendIfAbsent(QStringList &list, const QString &id) {
    if (!list.contains(id))
        list.append(id);
}

// Returns a reference to the pointer itself, so that instance() can fill the slot and
// resetForTests() can empty it.
DownloadManagerService *&managerSlot() {
    static DownloadManagerService *service = nullptr;
    return service;
}

} // namespace

// One transfer attempt of one task.
class DownloadManagerService::DownloadRun : public std::enable_shared_from_this<DownloadRun> {
public:
    // The row is moved into task first, so the other members read from task and not from the
    // emptied parameter. This relies on task being declared before them.
    explicit DownloadRun(Row row)
        : task(std::move(row)), initialFilePath(orEmpty(task->filePath)), initialVideoUrl(task->videoUrl),
          targetPath(initialFilePath), storedTotal(task->totalSize) {}

    // Only requests the stop and returns at once. The coroutine may still be unwinding afterwards;
    // whoever needs it to be over awaits finished.
    void cancel() {
        cancelled = true;
        cancelRequest.cancel();
        client.close();
    }
    void markFinished() { finished.setValue(); }

    // The same object that _tasks holds, so changes made by the transfer show in the next emitted
    // list.
    Row task;
    const QString initialFilePath;
    const std::optional<QString> initialVideoUrl;
    // Stays the stage path for the whole run, even after _commit has pointed the row's filePath at
    // the published location.
    const QString targetPath;
    PlainHttpClient client;
    SharedResult<> finished;
    CancelToken cancelRequest;
    bool cancelled = false;
    // Set once the database holds the row as completed; from then on a failure no longer rolls the
    // row back.
    bool committed = false;

    // The length the database row holds for the resource; written once when the transfer learns another one.
    qint64 storedTotal = 0;
    // Empty until such a write starts. It also serves as the guard against a second one, and
    // _startDownload waits on it before its own database writes.
    std::optional<SharedResult<>> totalWrite;
};

DownloadManagerService &DownloadManagerService::instance() {
    DownloadManagerService *&service = managerSlot();
    if (!service)
        service = new DownloadManagerService();
    return *service;
}

void DownloadManagerService::resetForTests() {
    DownloadManagerService *&service = managerSlot();
    if (!service)
        return;
    // Kept alive: work of the old instance may still be finishing; it only ever touches its own state.
    if (service->_currentRun)
        service->_currentRun->cancel();
    // Without arguments this drops the connections made to the old object's signals, so its late
    // emissions reach nobody.
    service->disconnect();
    service = nullptr;
}

DownloadManagerService::DownloadManagerService() {
    startDetached(_loadOnStart());
}

// A failed load is only logged. If it failed while reading the rows, _initialized is still false
// and the next fetchTasks or addTask loads again.
QCoro::Task<> DownloadManagerService::_loadOnStart() {
    try {
        QCoro::Task<QList<LocalAudioBean>> loading = fetchTasks();
        co_await std::move(loading);
    } catch (...) {
        LogUtils::log(QStringLiteral("下载任务加载失败: ") + LogUtils::errorText(std::current_exception()));
    }
}

void DownloadManagerService::ensureDirectoryExists(const QString &path) {
    // mkpath also creates missing parents. A plain file standing at the path is not a directory,
    // so it ends in the exception too.
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("Cannot create directory: %1").arg(path).toStdString());
}

// ---- Published state

void DownloadManagerService::_putTask(const QString &id, Row row) {
    // The map has no order of its own, so _taskOrder carries it. Both must hold the same ids:
    // _emitTasks dereferences the row of every id in the order list.
    if (!_tasks.contains(id))
        _taskOrder.append(id);
    _tasks.insert(id, std::move(row));
}

DownloadManagerService::Row DownloadManagerService::_takeTask(const QString &id) {
    _taskOrder.removeAll(id);
    return _tasks.take(id);
}

void DownloadManagerService::_emitTasks() {
    QList<LocalAudioBean> list;
    list.reserve(_taskOrder.size());
    // The rows are copied by value, so a list already handed out does not change while a transfer
    // goes on updating its row.
    for (const QString &id : std::as_const(_taskOrder))
        list.append(*_tasks.value(id));
    _tasksValue = list;
    emit tasksChanged(list);
}

void DownloadManagerService::_emitProgress(const LocalAudioBean &row) {
    _progressValue = row;
    emit progressChanged(row);
}

QStringList DownloadManagerService::_playingPaths() {
    QStringList ids;
    // The cast gives null when there is no player or it is of another type, and the result is then
    // an empty list.
    if (const auto *engine = dynamic_cast<const BaseAudioHandler *>(AppUtils::instance().playerService)) {
        for (const MediaItem &item : engine->queue())
            ids.append(item.id);
    }
    return ids;
}

// ---- Loading

QCoro::Task<> DownloadManagerService::_initializeTasks() {
    DatabaseHelper &db = DatabaseHelper::instance();
    // The finished downloads whose handouts the snapshot pass looks at. Each finished row is read once, and only
    // its id and handout address: a library of tens of thousands of downloads loads in one quick pass.
    QList<DownloadedEpisode> handouts;
    try {
        QCoro::Task<QList<LocalAudioBean>> reading = db.fetchIncompleteTasks();
        const QList<LocalAudioBean> rows = co_await std::move(reading);
        for (const LocalAudioBean &row : rows) {
            const QString id = orEmpty(row.episodeId);
            if (id.isEmpty()) {
                LogUtils::error(QStringLiteral("Skip unfinished download without episodeId: ") + orEmpty(row.name));
                continue;
            }
            // A load that failed halfway leaves its rows in the map; the repeated load must
            // neither replace those objects nor queue their ids twice.
            if (_tasks.contains(id))
                continue;
            _putTask(id, std::make_shared<LocalAudioBean>(row));
            // Unfinished rows are queued whatever their status, but loading starts nothing. They
            // wait until an added or resumed task sets the queue going, and being older they may
            // run before it.
            _queue.append(id);
        }
        QCoro::Task<QList<DownloadedEpisode>> readingDownloaded = db.fetchDownloadedEpisodes();
        const QList<DownloadedEpisode> downloaded = co_await std::move(readingDownloaded);
        // The list keeps the order; the set answers "already in it?" without walking the list for every id.
        QSet<QString> known(addedEpisodeIds.cbegin(), addedEpisodeIds.cend());
        known.reserve(addedEpisodeIds.size() + downloaded.size());
        addedEpisodeIds.reserve(addedEpisodeIds.size() + downloaded.size());
        for (const DownloadedEpisode &episode : downloaded) {
            if (!known.contains(episode.episodeId)) {
                known.insert(episode.episodeId);
                addedEpisodeIds.append(episode.episodeId);
            }
            if (!episode.episodeId.isEmpty() && !episode.textWebUrl.isEmpty())
                handouts.append(episode);
        }
    } catch (...) {
        // Shows what was read before the failure, then lets the caller see the error.
        _emitTasks();
        throw;
    }
    // Set only after both reads succeeded, and before the storage pass, so that a failure there
    // does not make the next operation read the rows again.
    _initialized = true;
    _emitTasks();
    {
        QCoro::Task<> waiting = DownloadStorageService::instance().reconcile();
        co_await std::move(waiting);
    }
    startDetached(TranscriptCacheService::instance().backfill(std::move(handouts)));
}

QCoro::Task<QList<LocalAudioBean>> DownloadManagerService::fetchTasks() {
    QCoro::Task<QList<LocalAudioBean>> running = _executor.run([this] { return _fetchTasksSteps(); });
    co_return co_await std::move(running);
}

QCoro::Task<QList<LocalAudioBean>> DownloadManagerService::_fetchTasksSteps() {
    if (!_initialized) {
        QCoro::Task<> loading = _initializeTasks();
        co_await std::move(loading);
    }
    _emitTasks();
    // _emitTasks has just filled _tasksValue, so the dereference is valid even for an empty list.
    QList<LocalAudioBean> copy = *_tasksValue;
    co_return copy;
}

// ---- Adding

QCoro::Task<std::optional<QString>> DownloadManagerService::addTask(LocalAudioBean row) {
    const QString id = orEmpty(row.episodeId);
    try {
        // Empty means no error, which includes an episode that was already present; otherwise the
        // result is the error text.
        QCoro::Task<> running = _executor.run([this, row] { return _addTaskSteps(row); });
        co_await std::move(running);
    } catch (...) {
        // Nothing to undo: the episode is marked in addedEpisodeIds only once its row is stored.
        const QString reason = LogUtils::errorText(std::current_exception());
        LogUtils::log(QStringLiteral("addTask: ") + id + QStringLiteral(" failed: ") + reason);
        co_return reason;
    }
    co_return std::nullopt;
}

QCoro::Task<> DownloadManagerService::_addTaskSteps(LocalAudioBean row) {
    const QString id = orEmpty(row.episodeId);
    if (!_initialized) {
        QCoro::Task<> loading = _initializeTasks();
        co_await std::move(loading);
    }
    if (id.isEmpty())
        throw std::invalid_argument("addTask: no episodeId, not added");
    if (_tasks.contains(id)) {
        LogUtils::log(QStringLiteral("任务已存在: ") + id);
        co_return;
    }
    {
        // Finished downloads are not kept in _tasks, so only the database can tell that this
        // episode was already stored.
        QCoro::Task<std::optional<LocalAudioBean>> finding = DatabaseHelper::instance().queryAudioByEpisodeId(id);
        const std::optional<LocalAudioBean> stored = co_await std::move(finding);
        if (stored) {
            LogUtils::log(QStringLiteral("Task already in database: ") + id);
            co_return;
        }
    }
    if (!isDownloadableUrl(downloadUrlOf(row)))
        throw std::invalid_argument(
            (QStringLiteral("addTask: ") + id + QStringLiteral(" has no http(s) download url, not added"))
                .toStdString());
    {
        QCoro::Task<> asking = DownloadStorageService::instance().requestLegacyPermission();
        co_await std::move(asking);
    }

    const QString documents = AppFilePaths::applicationDocuments();
    const bool isVideo = row.videoUrl && !row.videoUrl->isEmpty();
    LogUtils::log(QStringLiteral("=== Download Task Type Detection ==="));
    LogUtils::log(QStringLiteral("Episode: ") + orEmpty(row.name));
    LogUtils::log(QStringLiteral("videoUrl: ") + (row.videoUrl ? *row.videoUrl : QStringLiteral("null")));
    LogUtils::log(QStringLiteral("videoUrl length: ") + QString::number(orEmpty(row.videoUrl).length()));
    LogUtils::log(QStringLiteral("videoUrl isEmpty: ") +
                  (orEmpty(row.videoUrl).isEmpty() ? QStringLiteral("true") : QStringLiteral("false")));
    LogUtils::log(QStringLiteral("pathUrl: ") + (row.pathUrl ? *row.pathUrl : QStringLiteral("null")));
    LogUtils::log(QStringLiteral("isVideo: ") + (isVideo ? QStringLiteral("true") : QStringLiteral("false")));

    ensureDirectoryExists(documents + (isVideo ? QStringLiteral("/video") : QStringLiteral("/audio")));
    // Set before the ownership test and the insert below, both of which work with this path.
    row.filePath = mediaStagePath(documents, row);
    LogUtils::log(QStringLiteral("Saving to file: ") + *row.filePath);
    {
        // A part file that no row owns was left by a download deleted while it ran (or by a lost database). Its
        // bytes may be of another version of the file, or of nothing this row asked for: the new row starts clean.
        QCoro::Task<QList<LocalAudioBean>> reading = DatabaseHelper::instance().fetchAllAudio();
        const QList<LocalAudioBean> rows = co_await std::move(reading);
        const bool owned = std::any_of(rows.begin(), rows.end(),
                                       [&](const LocalAudioBean &other) { return other.filePath == row.filePath; });
        if (!owned && discardPartial(*row.filePath))
            LogUtils::log(QStringLiteral("Removed a partial download no row owns: ") + partFileOf(*row.filePath));
    }
    {
        // The row is stored before it enters the map and the queue, so a failed insert leaves no
        // task in memory without a database row.
        QCoro::Task<qint64> inserting = DatabaseHelper::instance().insertAudio(row);
        co_await std::move(inserting);
    }
    _putTask(id, std::make_shared<LocalAudioBean>(row));
    _queue.append(id);
    appendIfAbsent(addedEpisodeIds, id);
    _emitTasks();
    // With a transfer under way nothing more is needed: that run starts the next queued id when it
    // ends.
    if (!_currentTask)
        _startNextDownload();
}

// ---- Running

void DownloadManagerService::_startNextDownload() {
    if (_currentTask || _queue.isEmpty()) {
        LogUtils::log(QStringLiteral("No download started. Current task or queue empty."));
        return;
    }
    const QString id = _queue.takeFirst();
    const Row row = _tasks.value(id);
    if (!row || row->status == DownloadStatus::completed)
        return;
    row->status = DownloadStatus::downloading;
    LogUtils::log(QStringLiteral("Starting download for task: ") + orEmpty(row->name));
    // Runs up to its first wait at once, so the task is current before this returns.
    startDetached(_startDownload(row));
    _emitTasks();
}

void DownloadManagerService::_onStart(DownloadRun &run, qint64 offset) {
    if (run.cancelled)
        return;
    LocalAudioBean &row = *run.task;
    row.downloadedSize = offset;
    // An offset of 300 in 1200 gives 25. The clamp holds the value at 100 if the part file is
    // longer than the stored length, and an unknown length of 0 gives 0 instead of a division by
    // zero.
    row.progress = row.totalSize < 1 ? 0 : std::clamp<qint64>(offset * 100 / row.totalSize, 0, 100);
    _emitProgress(row);
}

void DownloadManagerService::_onProgress(DownloadRun &run, qint64 received, std::optional<qint64> total) {
    if (run.cancelled)
        return;
    LocalAudioBean &row = *run.task;
    row.downloadedSize = received;
    row.totalSize = total.value_or(0);
    // 512 of 2048 bytes give 25; without a known length the progress stays at 0 while
    // downloadedSize still grows.
    row.progress = (!total || *total < 1) ? 0 : received * 100 / *total;
    // The part file is now being written against this length: the row must say so before a crash can leave the
    // two apart, or a later resume would check the bytes against a length they were never fetched for.
    if (total && *total > 0 && *total != run.storedTotal && !run.totalWrite) {
        // Both fields are set before the write starts, so the following progress calls no longer
        // meet the condition. The row is passed as a copy, which later progress does not alter.
        run.storedTotal = *total;
        run.totalWrite.emplace();
        startDetached(_writeLearnedTotal(run.shared_from_this(), row));
    }
    _emitProgress(row);
}

QCoro::Task<> DownloadManagerService::_writeLearnedTotal(std::shared_ptr<DownloadRun> run, LocalAudioBean snapshot) {
    try {
        QCoro::Task<int> writing = DatabaseHelper::instance().updateUnfinishedAudio(std::move(snapshot));
        co_await std::move(writing);
    } catch (...) {
        LogUtils::log(QStringLiteral("下载总长写库失败: ") + LogUtils::errorText(std::current_exception()));
    }
    // Also set after a failed write: _startDownload awaits this result and would otherwise never
    // go on. The shared pointer keeps the run alive until then.
    run->totalWrite->setValue();
}

QCoro::Task<> DownloadManagerService::_startDownload(Row row) {
    const auto run = std::make_shared<DownloadRun>(row);
    // Set before the first wait, so that _startNextDownload sees the slot taken and
    // pauseCurrentTask finds a run to cancel.
    _currentRun = run;
    _currentTask = row;
    row->status = DownloadStatus::downloading;
    _emitProgress(*row);
    // Not awaited, so the transfer does not wait for the server's answer.
    startDetached(addPlayRecordToServer(*row));

    std::exception_ptr failure;
    try {
        // A slot connected directly to the progress signal may already have paused the task during
        // the emit above.
        if (!run->cancelled) {
            const QString url = downloadUrlOf(*row);
            const bool isVideo = row->videoUrl && !row->videoUrl->isEmpty();
            LogUtils::log(QStringLiteral("Downloading from URL: ") + url + QStringLiteral(" (is video: ") +
                          (isVideo ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
            // The callbacks can use a plain pointer because this coroutine holds the run until the
            // transfer has ended.
            DownloadRun *raw = run.get();
            // The stored length guards the resume: a server now sending a resource of another length starts over.
            const std::optional<qint64> expected =
                row->totalSize > 0 ? std::optional<qint64>(row->totalSize) : std::nullopt;
            QCoro::Task<ResumableDownloadResult> transfer = downloadResumable(
                &run->cancelRequest, [raw] { return ensureRunning(raw->cancelled); }, &run->client, run->targetPath,
                [this, raw](qint64 offset) { _onStart(*raw, offset); },
                [this, raw](qint64 received, std::optional<qint64> total) { _onProgress(*raw, received, total); },
                QUrl(url), expected);
            const ResumableDownloadResult result = co_await std::move(transfer);
            // The detached write carries an older snapshot of the row. If it landed after the
            // final write, it could put the downloading state back over the completed one.
            if (run->totalWrite) {
                QCoro::Task<> written = run->totalWrite->result();
                co_await std::move(written);
            }
            // Asked again because a pause or delete may have come in during the waits; the row
            // then belongs to whoever cancelled.
            if (!run->cancelled) {
                // An unfinished body of unknown length keeps its total at 0 (as its progress said): the bytes
                // counted so far are no length for the next resume to hold the server to.
                if (result.complete || row->totalSize > 0)
                    row->totalSize = result.total;
                row->downloadedSize = result.received;
                if (result.complete) {
                    QCoro::Task<> committing =
                        DownloadStorageService::instance().runExclusive([this, run] { return _commit(run); });
                    co_await std::move(committing);
                } else {
                    // A transfer that ends early without an exception is stored as failed together
                    // with its byte count, and _resumeTask accepts that status.
                    row->status = DownloadStatus::failed;
                    QCoro::Task<int> writing = DatabaseHelper::instance().updateUnfinishedAudio(*row);
                    co_await std::move(writing);
                    if (!run->cancelled)
                        _emitProgress(*row);
                }
            }
        }
    } catch (...) {
        // C++ does not allow co_await inside a handler, so the error is kept and dealt with below,
        // where the database write can be awaited.
        failure = std::current_exception();
    }

    if (failure) {
        // _commit may already have changed these fields when it failed. The stage path has to come
        // back, because the next run takes its target from filePath, and the marker address must
        // not be taken for a real one.
        if (!run->committed) {
            row->isDownloaded = 0;
            row->filePath = run->initialFilePath;
            row->videoUrl = run->initialVideoUrl;
        }
        // After a cancel the exception is expected: pauseCurrentTask has set the paused status or
        // a deletion is waiting, and marking the row failed would overwrite that.
        if (!run->cancelled) {
            LogUtils::log(QStringLiteral("下载异常: ") + LogUtils::errorText(failure));
            row->status = DownloadStatus::failed;
            _emitProgress(*row);
            try {
                QCoro::Task<int> writing = DatabaseHelper::instance().updateUnfinishedAudio(*row);
                co_await std::move(writing);
            } catch (...) {
                LogUtils::log(QStringLiteral("下载失败状态写库失败: ") + LogUtils::errorText(std::current_exception()));
            }
        }
    }

    run->client.close();
    // Comes after the run's last database write, since _deleteTaskSteps awaits it before it
    // deletes the row.
    run->markFinished();
    // A cancelled run stays current until this point, so two transfers never overlap. A task
    // paused and resumed in the meantime is waiting in the queue and gets its new run from here.
    if (_currentRun == run) {
        _currentRun.reset();
        _currentTask.reset();
        _startNextDownload();
    }
}

QCoro::Task<> DownloadManagerService::_commit(std::shared_ptr<DownloadRun> run) {
    if (run->cancelled)
        co_return;
    DownloadStorageService &storage = DownloadStorageService::instance();
    QCoro::Task<QString> publishing = storage.publish(run->targetPath);
    const QString location = co_await std::move(publishing);
    // A cancel during publishing leaves the row untouched, still pointing at the stage path.
    if (run->cancelled)
        co_return;

    LocalAudioBean &row = *run->task;
    row.filePath = location;
    // An episode counts as video here when videoUrl is not empty. A file fetched from pathUrl that
    // downloadedVideo recognises as video has no such address, so it gets a marker text.
    if (downloadedVideo(row, run->targetPath) && (!row.videoUrl || row.videoUrl->isEmpty()))
        row.videoUrl = QStringLiteral("local-download-video");
    row.progress = 100;
    row.status = DownloadStatus::completed;
    row.isDownloaded = 1;
    const QString id = orEmpty(row.episodeId);
    appendIfAbsent(addedEpisodeIds, id);
    LogUtils::log(QStringLiteral("Audio download completed: ") + orEmpty(row.name) + QStringLiteral(", path: ") +
                  location);
    {
        QCoro::Task<int> writing = DatabaseHelper::instance().updateUnfinishedAudio(row);
        // No row was updated, so the record is gone. The exception takes _startDownload down its
        // failure path with committed still false, which restores the stage path.
        if (co_await std::move(writing) == 0)
            throw DownloadStateError("下载记录已不存在，保存结果待恢复");
    }
    run->committed = true;
    // The download is already complete in the database, so trouble while cleaning up is logged and
    // does not turn it into a failure. The queued player items are passed along with the rows.
    try {
        QCoro::Task<QList<LocalAudioBean>> reading = DatabaseHelper::instance().fetchAllAudio();
        QList<LocalAudioBean> rows = co_await std::move(reading);
        QCoro::Task<> cleaning = storage.finish(run->targetPath, _playingPaths(), std::move(rows));
        co_await std::move(cleaning);
    } catch (...) {
        LogUtils::log(QStringLiteral("Download source cleanup deferred: ") +
                      LogUtils::errorText(std::current_exception()));
    }
    // Pausing is refused once the status is completed, so a cancel seen here comes from a
    // deletion, which takes care of the list itself, or from the test reset.
    if (run->cancelled)
        co_return;
    // The row reference stays valid after this, because run->task still owns the object.
    _takeTask(id);
    _queue.removeAll(id);
    _emitProgress(row);
    _emitTasks();
    const QString textWebUrl = orEmpty(row.textWebUrl);
    if (!id.isEmpty() && !textWebUrl.isEmpty())
        startDetached(TranscriptCacheService::instance().snapshot(id, textWebUrl));
}

// Takes the row by value, so the detached request has its own copy while the transfer changes the
// original.
QCoro::Task<> DownloadManagerService::addPlayRecordToServer(LocalAudioBean row) {
    qy::ordered_json body = {{"EpisodeId", orEmpty(row.episodeId).toStdString()},
                             {"albumId", orEmpty(row.albumId).toStdString()},
                             {"playType", 2}};
    PlayRecordRepository repository;
    QCoro::Task<QString> sending = repository.addEpisodeRecord(std::move(body));
    co_await std::move(sending);
}

// ---- Pause, resume, delete

void DownloadManagerService::pauseCurrentTask() {
    if (!_currentRun || _currentRun->cancelled || _currentRun->task->status != DownloadStatus::downloading)
        return;
    // The run is cancelled before the status changes, so its callbacks can no longer report
    // progress for a paused task. The task stays current until the run has unwound, and then the
    // next queued one starts.
    _currentRun->cancel();
    _currentRun->task->status = DownloadStatus::paused;
    _emitProgress(*_currentRun->task);
    _emitTasks();
}

QCoro::Task<> DownloadManagerService::resumeTask(QString episodeId) {
    try {
        {
            // Asked before the queued steps, so nothing is resumed when the request fails; that
            // failure and any later one end in the same message.
            QCoro::Task<> asking = DownloadStorageService::instance().requestLegacyPermission();
            co_await std::move(asking);
        }
        QCoro::Task<> running = _executor.run([this, episodeId] { return _resumeSteps(episodeId); });
        co_await std::move(running);
    } catch (...) {
        AppUtils::instance().showToast(QStringLiteral("无法恢复下载：请允许存储权限后重试"));
    }
}

QCoro::Task<> DownloadManagerService::_resumeSteps(QString episodeId) {
    // The storage pass has to finish first, as the task may start writing its file again right
    // after it.
    QCoro::Task<> waiting = DownloadStorageService::instance().reconcile();
    co_await std::move(waiting);
    _resumeTask(episodeId);
}

void DownloadManagerService::_resumeTask(const QString &episodeId) {
    const Row row = _tasks.value(episodeId);
    if (!row)
        return;
    const DownloadStatus status = row->status;
    // A running or completed task is left alone, so a repeated call does not queue it again.
    if (status != DownloadStatus::paused && status != DownloadStatus::failed && status != DownloadStatus::waiting)
        return;
    row->status = DownloadStatus::waiting;
    if (!_queue.contains(episodeId)) {
        // A paused task goes to the front and a failed or waiting one to the back: with b and c
        // queued, a paused a gives a, b, c and a failed a gives b, c, a.
        if (status == DownloadStatus::paused)
            _queue.prepend(episodeId);
        else
            _queue.append(episodeId);
    }
    _emitProgress(*row);
    _emitTasks();
    _startNextDownload();
}

QCoro::Task<> DownloadManagerService::deleteTask(QString episodeId) {
    QCoro::Task<> running = _executor.run([this, episodeId] { return _deleteTaskSteps(episodeId); });
    co_await std::move(running);
}

QCoro::Task<> DownloadManagerService::_deleteTaskSteps(QString episodeId) {
    DatabaseHelper &db = DatabaseHelper::instance();
    // The task leaves the list and the queue before the first wait, so the user sees it go at once
    // and it cannot be started meanwhile. The failure branches put back what still exists.
    const Row row = _takeTask(episodeId);
    _queue.removeAll(episodeId);
    addedEpisodeIds.removeAll(episodeId);
    _emitTasks();

    if (!row) {
        std::optional<LocalAudioBean> found;
        try {
            QCoro::Task<std::optional<LocalAudioBean>> finding = db.queryAudioByEpisodeId(episodeId);
            found = co_await std::move(finding);
            if (found && found->filePath) {
                bool shared = false;
                // A part file that a listed task also uses is kept, since removing it would take
                // away that task's bytes.
                for (const Row &task : std::as_const(_tasks))
                    shared = shared || task->filePath == found->filePath;
                const QString part = partFileOf(*found->filePath);
                // Removing the file comes before deleting the record: if it fails, the exception
                // keeps the record, and the id is marked as added again below.
                if (!shared && QFileInfo::exists(part) && !QFile::remove(part))
                    throw std::runtime_error(QStringLiteral("Cannot delete file: %1").arg(part).toStdString());
            }
            QCoro::Task<int> deleting = db.deleteAudioByEpisodeId(episodeId);
            co_await std::move(deleting);
        } catch (...) {
            LogUtils::log(QStringLiteral("deleteTask: ") + episodeId + QStringLiteral(" (not in list) failed: ") +
                          LogUtils::errorText(std::current_exception()));
            if (found)
                appendIfAbsent(addedEpisodeIds, episodeId);
            co_return;
        }
        QCoro::Task<> removing = TranscriptCacheService::instance().remove(episodeId);
        co_await std::move(removing);
        co_return;
    }

    // Compares the row objects, not the ids, so only the run working on this very task is
    // cancelled.
    const std::shared_ptr<DownloadRun> run = _currentRun && _currentRun->task == row ? _currentRun : nullptr;
    bool wasCommitted = false;
    bool rowDeleted = false;
    try {
        if (run) {
            run->cancel();
            // Waits until the run has stopped writing its file and row. Only then is committed
            // final, as a commit may have gone through before the cancel took hold.
            QCoro::Task<> ending = run->finished.result();
            co_await std::move(ending);
            wasCommitted = run->committed;
        }
        {
            QCoro::Task<int> deleting = db.deleteAudioByEpisodeId(episodeId);
            co_await std::move(deleting);
            rowDeleted = true;
        }
        // Repeated because _commit may have added the id again while the run was finishing.
        addedEpisodeIds.removeAll(episodeId);
        {
            QCoro::Task<> removing = TranscriptCacheService::instance().remove(episodeId);
            co_await std::move(removing);
        }
        DownloadStorageService &storage = DownloadStorageService::instance();
        {
            QCoro::Task<> waiting = storage.reconcile();
            co_await std::move(waiting);
        }
        QCoro::Task<QList<LocalAudioBean>> reading = db.fetchAllAudio();
        QList<LocalAudioBean> rows = co_await std::move(reading);
        QCoro::Task<> discarding = storage.discardStage(
            *row, run ? std::optional<QString>(run->initialFilePath) : std::nullopt, _playingPaths(), std::move(rows));
        co_await std::move(discarding);
    } catch (...) {
        LogUtils::log(QStringLiteral("deleteTask: ") + episodeId + QStringLiteral(" failed: ") +
                      LogUtils::errorText(std::current_exception()));
        // Once the record is deleted, a later error concerns only leftovers and nothing is
        // restored. Otherwise the id is marked again, and an uncommitted task returns as paused,
        // outside the queue, until it is resumed. A committed one is complete and stays in the
        // database only.
        if (!rowDeleted) {
            appendIfAbsent(addedEpisodeIds, episodeId);
            if (!wasCommitted) {
                row->status = DownloadStatus::paused;
                _putTask(episodeId, row);
                _emitTasks();
            }
        }
    }
}

QCoro::Task<bool> DownloadManagerService::isTaskDownloaded(QString episodeId) {
    QCoro::Task<std::optional<LocalAudioBean>> finding = DatabaseHelper::instance().queryAudioByEpisodeId(episodeId);
    const std::optional<LocalAudioBean> row = co_await std::move(finding);
    // An unfinished download has a row too, so the row alone is not enough.
    co_return row && row->isDownloaded == 1;
}
