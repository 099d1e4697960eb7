#pragma once

#include "bean/play_history_bean.h"
#include "repository/play_history_repository.h"
#include "widget/episode_item_widget.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class PagedListView;
class PullToRefresh;
class QAbstractButton;
class QToolButton;
class RecentlyPlayViewModel;

// The recently played page ("/mine/recently"): the listener's play history as the server keeps it, ten entries at
// a time, for a signed-in user and for a guest's device alike. A tap resumes an entry where it was left, a row's
// menu deletes one entry, "清空历史" deletes them all. The row of the episode the engine plays is marked.
class RecentlyPlayPage : public QWidget {
    Q_OBJECT
public:
    static const QString loadingText;      // "正在加载播放历史..."
    static const QString failedText;       // "加载失败，请重试"
    static const QString emptyText;        // "暂无播放历史"
    static const QString deleteLabel;      // "删除播放记录"
    static const QString deletingText;     // "正在删除播放记录..."
    static const QString deletedText;      // "删除成功"
    static const QString deleteFailedText; // "删除失败，请重试"
    static const QString playFailedText;   // "播放失败，请重试"
    static const QString audioRoute;       // "/play/audio"

    explicit RecentlyPlayPage(QWidget *parent = nullptr);
    ~RecentlyPlayPage() override;

    RecentlyPlayViewModel *viewModel() const { return _viewModel; }
    PagingController<PlayHistoryBean> *controller() const { return _controller; }
    PagedListView *list() const { return _list; }
    PullToRefresh *pull() const { return _pull; }
    QToolButton *backButton() const { return _back; }
    QAbstractButton *cleanButton() const { return _clean; }
    // The episode the engine plays now, as its current item names it.
    const std::optional<QString> &playingEpisodeId() const { return _playingEpisodeId; }
    // Whether the page's own answer is drawn: a row, or the empty view.
    bool firstDataDrawn() const;

    // The row data of a loaded entry at its place.
    EpisodeItemData rowData(const PlayHistoryBean &entry, int index, int count);

    // A row's tap: resumes the entry where it was left.
    QCoro::Task<> resume(PlayHistoryBean entry);
    // A row's menu delete: deletes that one entry.
    QCoro::Task<> deleteOne(PlayHistoryBean entry);
    // "清空历史": asks, then deletes the whole history and loads the list again.
    QCoro::Task<> showDeleteAllHistoryDialog();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool _isMounted() const;
    QCoro::Task<> _fetchPage(PageRequest<PlayHistoryBean> request);
    void _followPlayer();

    RecentlyPlayViewModel *_viewModel;
    PagingController<PlayHistoryBean> *_controller;
    PlayHistoryRepository _repository;
    PagedListView *_list = nullptr;
    PullToRefresh *_pull = nullptr;
    QToolButton *_back = nullptr;
    QAbstractButton *_clean = nullptr;
    QPointer<QObject> _player;
    std::optional<QString> _playingEpisodeId;
    bool _shown = false;
};
