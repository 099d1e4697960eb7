#pragma once

#include "bean/local_audio_bean.h"
#include "service/serial_executor.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

// The download engine: the unfinished tasks, a first-in-first-out queue of their episode ids and at most one
// running transfer. It adds rows to the downloads database, runs them one at a time with a resumable transfer,
// commits a finished file through the storage service, asks for the handout snapshot, and publishes the task
// list and per-task progress.
//
// Nothing downloads by itself: after start-up the unfinished rows wait until a task is added or resumed, or a
// transfer ends. A completed download leaves the task list and lives on as a finished database row whose episode
// id stays in addedEpisodeIds.
//
// One row object stands for a task in the list, the running transfer and the published events alike, so that a
// change made by the transfer is seen everywhere; what is published are copies.
class DownloadManagerService : public QObject {
    Q_OBJECT
public:
    using Row = std::shared_ptr<LocalAudioBean>;

    static DownloadManagerService &instance();
    // Retires the instance (a running transfer is cancelled) so that the next instance() starts afresh, as after
    // a restart. Wait for the service to be idle first when the old one's work must not overlap.
    static void resetForTests();

    // The latest task list and the latest changed row, each none before its first emission. A subscriber reads
    // the current value, then connects to tasksChanged / progressChanged.
    const std::optional<QList<LocalAudioBean>> &tasksStream() const { return _tasksValue; }
    const std::optional<LocalAudioBean> &progressStream() const { return _progressValue; }

    // Episode ids added to the list or already downloaded; the entry points mark an episode by it. Filled at
    // start-up with the completed rows' ids only.
    QStringList addedEpisodeIds;

    // Loads the rows when not yet loaded, publishes the task list and returns a copy of it.
    QCoro::Task<QList<LocalAudioBean>> fetchTasks();
    // Adds one task. Never throws: a failure is logged and its text returned, so the caller can say so; none when
    // the task is stored (also when it already was, in the list or the database).
    QCoro::Task<std::optional<QString>> addTask(LocalAudioBean row);
    // Pauses the running transfer; its bytes stay in the part file and the next queued task starts.
    void pauseCurrentTask();
    // Queues a paused task at the front, a failed or waiting one at the back, and starts the head of the queue.
    QCoro::Task<> resumeTask(QString episodeId);
    // Removes the task (cancelling its transfer) or the finished download's row, and its handout snapshot.
    QCoro::Task<> deleteTask(QString episodeId);
    // Whether the episode's row exists and is complete.
    QCoro::Task<bool> isTaskDownloaded(QString episodeId);
    // Whether the episode is an unfinished task.
    bool hasTask(const QString &episodeId) const { return _tasks.contains(episodeId); }
    // Runs a caller's task (a callable giving a QCoro::Task) after all earlier serialised work.
    template <typename Fn> auto runExclusive(Fn task) { return _executor.run(std::move(task)); }
    // Creates the folder with its parents when it is missing.
    static void ensureDirectoryExists(const QString &path);
    // Tells the server the episode was downloaded; its outcome never matters to the download.
    QCoro::Task<> addPlayRecordToServer(LocalAudioBean row);

signals:
    void tasksChanged(const QList<LocalAudioBean> &tasks);
    void progressChanged(const LocalAudioBean &row);

private:
    class DownloadRun;

    DownloadManagerService();

    QCoro::Task<> _initializeTasks();
    QCoro::Task<QList<LocalAudioBean>> _fetchTasksSteps();
    QCoro::Task<> _addTaskSteps(LocalAudioBean row);
    QCoro::Task<> _resumeSteps(QString episodeId);
    void _resumeTask(const QString &episodeId);
    QCoro::Task<> _deleteTaskSteps(QString episodeId);
    QCoro::Task<> _loadOnStart();

    void _startNextDownload();
    QCoro::Task<> _startDownload(Row row);
    QCoro::Task<> _commit(std::shared_ptr<DownloadRun> run);
    QCoro::Task<> _writeLearnedTotal(std::shared_ptr<DownloadRun> run, LocalAudioBean snapshot);
    void _onStart(DownloadRun &run, qint64 offset);
    void _onProgress(DownloadRun &run, qint64 received, std::optional<qint64> total);

    // The media-item ids of the engine's queue: files the engine may play are kept.
    static QStringList _playingPaths();

    void _putTask(const QString &id, Row row);
    Row _takeTask(const QString &id);
    void _emitTasks();
    void _emitProgress(const LocalAudioBean &row);

    // The unfinished tasks in insertion order.
    QStringList _taskOrder;
    QHash<QString, Row> _tasks;
    QStringList _queue;
    Row _currentTask;
    std::shared_ptr<DownloadRun> _currentRun;
    SerialExecutor _executor;
    bool _initialized = false;

    std::optional<QList<LocalAudioBean>> _tasksValue;
    std::optional<LocalAudioBean> _progressValue;
};
