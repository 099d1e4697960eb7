#pragma once

#include "bean/album_bean.h"
#include "bean/audio_bean.h"
#include "bean/livestream_bean.h"
#include "utils/event_bus.h"
#include "vm/mine/favorite_change_tracker.h"
#include "widget/album_item_widget.h"
#include "widget/episode_item_widget.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class AudioPlayerService;
class MyCollectPageState;
class MyCollectPlayAllButton;
class MyCollectTabButton;
class MyCollectViewModel;
class PagedListView;
class PullToRefresh;
class QStackedWidget;
class QToolButton;

// The favourites page ("/mine/collect"): what the listener keeps as favourites, in three tabs of paged lists:
// episodes ("单集"), albums ("合集") and livestream channels ("直播"). The page itself holds nothing: its state does.
class MyCollectPage : public QWidget {
    Q_OBJECT
public:
    explicit MyCollectPage(QWidget *parent = nullptr);

    MyCollectPageState *state() const { return _state; }
    // Whether the page's own answer is drawn on the episode tab (see MyCollectPageState::firstDataDrawn).
    bool firstDataDrawn() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    MyCollectPageState *_state;
};

// What the favourites page keeps: its view model, the three paged lists each under its pull-to-refresh, and the
// listeners that keep the episode and album lists in step with favourite changes made anywhere in the app. A
// tab's list asks for its first page only when it is first shown, and keeps its rows while another tab shows.
class MyCollectPageState : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    static constexpr int kLivestreamPageSize = 100;
    static constexpr int kTabCount = 3;
    static const QString loadingText;             // "正在加载收藏内容..."
    static const QString failedText;              // "加载失败，请重试"
    static const QString noEpisodesText;          // "暂无收藏的单集"
    static const QString noAlbumsText;            // "暂无收藏的合集"
    static const QString invalidEpisodeIdText;    // "无效的节目ID"
    static const QString episodeCancelFailedText; // "取消收藏失败，请重试"
    static const QString audioRoute;              // "/play/audio"

    explicit MyCollectPageState(MyCollectPage *page);
    ~MyCollectPageState() override;

    MyCollectViewModel *viewModel() const { return _viewModel; }
    PagingController<AudioBean> *episodeController() const { return _episodeController; }
    PagingController<AlbumBean> *albumController() const { return _albumController; }
    PagingController<LivestreamBean> *livestreamController() const { return _livestreamController; }
    PagingControllerBase *controller(int tab) const;
    PagedListView *list(int tab) const { return _lists[std::size_t(tab)]; }
    PullToRefresh *pull(int tab) const { return _pulls[std::size_t(tab)]; }
    MyCollectTabButton *tabButton(int tab) const { return _tabs[std::size_t(tab)]; }
    MyCollectPlayAllButton *playAllButton() const { return _playAll; }
    QToolButton *backButton() const { return _back; }
    // The list of the tab on show.
    PagedListView *shownList() const;
    // The episode the engine plays now, as its current item names it.
    const std::optional<QString> &playingEpisodeId() const { return _playingEpisodeId; }
    // What each list has heard of favourite changes.
    const FavoriteChangeTracker<AudioBean> &episodeChanges() const { return _episodeChanges; }
    const FavoriteChangeTracker<AlbumBean> &albumChanges() const { return _albumChanges; }
    // Whether the page's own answer is drawn on the episode tab: a row, the empty view or the first-page error.
    bool firstDataDrawn() const;

    // Run once, when the page is first shown: leftover loading box hidden after the first frame, the lists'
    // page-request handlers registered and the favourite changes listened to.
    void pageFirstShown();

    // A tap on the title of a tab.
    void tabItemWidget(int index);
    // The row data of a loaded episode and album at their places.
    EpisodeItemData episodeRowData(const AudioBean &episode, int index, int count);
    AlbumItemData albumRowData(const AlbumBean &album, int index, int count);

    // A tap on an episode row: opens it, plays it where it is queued, or starts the loaded audio as a new queue.
    void onEpisodeTap(const AudioBean &episode);
    // "播放全部": every loaded audio episode as a new queue, from the first.
    void _onPlayAllTap();
    // Asks, then removes the episode from the favourites (the row menu's delete item and the row action).
    QCoro::Task<> showCancelCollectionDialog(AudioBean episode);
    // Asks, then removes the album from the favourites (the album menu's "取消收藏").
    QCoro::Task<> showCancelAlbumDialog(AlbumBean album);

    // The page-request handlers of the three lists.
    QCoro::Task<> _fetchEpisodesPage(PageRequest<AudioBean> request);
    QCoro::Task<> _fetchAlbumsPage(PageRequest<AlbumBean> request);
    QCoro::Task<> _fetchLivestreamsPage(PageRequest<LivestreamBean> request);

private:
    bool _isOpen() const;
    void _render();
    QWidget *_buildContent();
    void _buildEpisodesList();
    void _buildAlbumsList();
    void _buildLivestreamsList();
    void _refreshTab(int tab);
    void _restoreConfirmedEpisodes();
    void _restoreConfirmedAlbums();
    QCoro::Task<> _followEngine();
    void _onPlayingItemChanged();

    MyCollectPage *_page;
    MyCollectViewModel *_viewModel;
    PagingController<AudioBean> *_episodeController;
    PagingController<AlbumBean> *_albumController;
    PagingController<LivestreamBean> *_livestreamController;
    QMetaObject::Connection _livestreamFavoriteChanges;
    QMetaObject::Connection _albumFavoriteChanges;
    QMetaObject::Connection _episodeFavoriteChanges;
    // The favourite states and removed rows of the episode and album lists.
    FavoriteChangeTracker<AudioBean> _episodeChanges;
    FavoriteChangeTracker<AlbumBean> _albumChanges;

    std::array<PagedListView *, kTabCount> _lists{};
    std::array<PullToRefresh *, kTabCount> _pulls{};
    std::array<MyCollectTabButton *, kTabCount> _tabs{};
    MyCollectPlayAllButton *_playAll = nullptr;
    QStackedWidget *_content = nullptr;
    QToolButton *_back = nullptr;
    QPointer<AudioPlayerService> _engine;
    std::optional<QString> _playingEpisodeId;
    bool _shown = false;
};
