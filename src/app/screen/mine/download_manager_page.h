#pragma once

#include "bean/local_audio_bean.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class CompletedItemWidget;
class DownloadManagerViewModel;
class DownloadingItemWidget;
class PullToRefresh;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
struct AudioBean;

// The download manager: the running and queued downloads (from the download manager service, with pause, resume
// and delete) on one tab, the finished ones (open, check, delete) on the other. Rows span the page.
class DownloadManagerPage : public QWidget {
    Q_OBJECT
public:
    explicit DownloadManagerPage(QWidget *parent = nullptr);
    ~DownloadManagerPage() override;

    // A progress event only marks the current row; rows repaint at most once per frame.
    static constexpr int kFrameMs = 16;

    DownloadManagerViewModel &viewModel() const { return *_viewModel; }

    QAbstractButton *backButton() const { return _backButton; }
    QAbstractButton *editButton() const { return _editButton; }
    QList<QAbstractButton *> tabButtons() const { return _tabButtons; }
    int currentTab() const;
    // True until the service has published its first task list.
    bool isWaitingForTasks() const;
    QList<DownloadingItemWidget *> downloadingRows() const;
    QList<CompletedItemWidget *> completedRows() const;
    // Null outside edit mode.
    QWidget *editBar() const;
    QAbstractButton *selectAllButton() const { return _selectAllButton; }
    QAbstractButton *fileLocationButton() const { return _fileLocationButton; }
    QAbstractButton *deleteButton() const { return _deleteButton; }
    QScrollArea *completedList() const { return _completedScroll; }
    PullToRefresh *completedRefresh() const { return _completedRefresh; }

    // Asks to confirm, then deletes the task and reloads the finished rows. Nothing for an empty id.
    QCoro::Task<> showDownloadingDelete(QString episodeId);
    // Plays a finished download: the audio player, or the video page for a video.
    QCoro::Task<> openCompletedRow(LocalAudioBean row);

    // Shows the video page over the current page with {"data": episode, "localPath": path}, straight on the page
    // stack rather than through the routes.
    static void pushVideoPlayingPage(QWidget *context, const AudioBean &episode, const QString &localPath);

private:
    void _selectTab(int index);
    void _render();
    void _renderTabs();
    void _renderDownloading();
    void _renderCompleted();
    void _onTasks(const QList<LocalAudioBean> &tasks);
    void _onProgress(const LocalAudioBean &row);
    void _flushFrame();
    void _refreshCompleted();
    void _followPlayer();
    QString _playingEpisodeId() const;
    bool _isMounted() const;

    DownloadManagerViewModel *_viewModel = nullptr;
    QAbstractButton *_backButton = nullptr;
    QAbstractButton *_editButton = nullptr;
    QList<QAbstractButton *> _tabButtons;
    QStackedWidget *_tabs = nullptr;

    QStackedWidget *_downloadingBody = nullptr;
    QWidget *_spinner = nullptr;
    QScrollArea *_downloadingScroll = nullptr;
    QVBoxLayout *_downloadingColumn = nullptr;
    QList<DownloadingItemWidget *> _downloadingRows;
    std::optional<QList<LocalAudioBean>> _tasks;
    std::optional<LocalAudioBean> _progress;
    QTimer _frame;

    QScrollArea *_completedScroll = nullptr;
    QVBoxLayout *_completedColumn = nullptr;
    QList<CompletedItemWidget *> _completedRows;
    QWidget *_editBar = nullptr;
    QAbstractButton *_selectAllButton = nullptr;
    QAbstractButton *_fileLocationButton = nullptr;
    QAbstractButton *_deleteButton = nullptr;
    PullToRefresh *_completedRefresh = nullptr;
    QPointer<QObject> _player;
};
