#pragma once

#include "bean/local_audio_bean.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The state behind the download manager page: the two tabs, the edit mode with its checked completed rows, and
// the completed and unfinished rows read from the downloads database. It deletes checked completed downloads
// (record, handout snapshot and file, keeping any file another row or the player's queue still uses) and turns a
// completed row into a local path to play. The running downloads themselves come from the download manager
// service, not from here. Every change is announced with changed().
class DownloadManagerViewModel : public QObject {
    Q_OBJECT
public:
    explicit DownloadManagerViewModel(QObject *parent = nullptr);

    bool isEditing = false;
    // In the order they were checked.
    QStringList checkedIds;
    QStringList tabTitles;
    // Most recently added first.
    QList<LocalAudioBean> completedRows;
    // In database order; the batch delete keeps their files.
    QList<LocalAudioBean> unfinishedRows;
    // 0 is the downloading tab, 1 the completed tab.
    int tabIndex = 0;

    void changeTabIndex(int index);
    // Leaving edit mode keeps the checked rows.
    void changeIsEditValue();
    void addCheckedToList(const QString &episodeId);
    // Checks every completed row not checked yet; never unchecks.
    void checkedAll();
    void exportChecked();

    // Reload the completed (reconciled with storage, inside the manager's exclusive runner) and the unfinished
    // rows. A failed reload keeps the list; an answer older than the one shown is dropped.
    QCoro::Task<> queryLocalDownloadAudioBean();
    QCoro::Task<> queryLocalLoadingAudioBean();

    // Deletes the checked completed downloads that are not being downloaded again, unchecks the whole batch and
    // reloads the completed rows. A second call while one runs does nothing. An error resolving a location ends
    // the batch, reaches the caller and leaves the checked ids and the list as they were.
    QCoro::Task<> deleteAllDownloading();

    // What the batch delete works with, passed in so that it can run on other parts than the real ones.
    struct BatchDelete {
        QStringList episodeIds;
        QList<LocalAudioBean> rows;      // the completed rows the ids belong to
        QList<LocalAudioBean> otherRows; // rows whose files stay whatever happens
        // The number of records deleted for the episode.
        std::function<QCoro::Task<int>(QString episodeId)> deleteRecord;
        // Where a stored location is now; none when it is gone.
        std::function<QCoro::Task<std::optional<QString>>(QString location)> resolvePath;
        // Equal for every location of the same stored file.
        std::function<QCoro::Task<QString>(QString location)> fileIdentity;
        // The locations the player's queue holds right now.
        std::function<QStringList()> playingPaths;
        std::function<QCoro::Task<>(QString episodeId)> onRecordDeleted;
    };
    // Deletes each record, then each file no kept row or queued item shares. Gives the ids whose records went.
    static QCoro::Task<QStringList> batchDeleteDownloads(BatchDelete batch);
    // Deletes the file or location if it is there; an error is logged, never passed on.
    static QCoro::Task<> deleteLocalFileQuietly(std::optional<QString> path);
    static QCoro::Task<std::optional<QString>>
    resolveExistingDownloadPath(std::function<QCoro::Task<std::optional<QString>>(QString)> resolve, QString path);

    // The local path to play the row from, or none when its file is gone. The row (shared with the caller, who
    // reads it afterwards) gets the resolved path and, for a video, a video address. Storage errors, a refused
    // permission too, reach the caller. Nothing is written to the database.
    QCoro::Task<std::optional<QString>> resolveForPlayback(std::shared_ptr<LocalAudioBean> row);

    // Given to a downloaded video that has no address of its own.
    static const QString localVideoMarker; // "local-download-video"

signals:
    void changed();

private:
    QCoro::Task<> _deleteBatch(QStringList batch);

    int _completedQuerySerial = 0;
    int _completedQueryApplied = 0;
    int _unfinishedQuerySerial = 0;
    int _unfinishedQueryApplied = 0;
    bool _deleting = false;
};
