#pragma once

#include "bean/album_bean.h"
#include "bean/audio_bean.h"
#include "widget/paging_controller.h"

#include <QVariantMap>
#include <QWidget>

#include <optional>

class PagedListView;
class PullToRefresh;
class QAbstractButton;
class QStackedWidget;
class SearchBar;
class SearchProgramCollectionViewModel;

// The episode and album search ("/search/programCollection" with {"isAlbumTab", "PodcastId", "Filter"}): one
// keyword over two paged lists, episodes ("单集", 10 a page) and albums ("合集", 30 a page), across the platform
// or inside one podcast. The lists search the keyword last submitted (never text only typed); each has a
// generation that a reset moves on, so an answer to an earlier search or reset never reaches it. A submit resets
// both lists; the one shown asks at once, the other when its tab is next shown.
class SearchProgramCollectionPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEpisodePageSize = 10;
    static constexpr int kAlbumPageSize = 30;

    explicit SearchProgramCollectionPage(QVariantMap arguments, QWidget *parent = nullptr);
    ~SearchProgramCollectionPage() override;

    const QVariantMap &arguments() const { return _arguments; }
    SearchProgramCollectionViewModel *viewModel() const { return _viewModel; }
    PagingController<AudioBean> *episodePagingController() const { return _episodePagingController; }
    PagingController<AlbumBean> *albumPagingController() const { return _albumPagingController; }
    PagedListView *episodeList() const { return _episodeList; }
    PagedListView *albumList() const { return _albumList; }
    SearchBar *searchBar() const { return _searchBar; }
    QAbstractButton *episodesTab() const { return _episodesTab; }
    QAbstractButton *albumsTab() const { return _albumsTab; }
    const QString &activeFilter() const { return _activeFilter; }
    quint64 episodeGeneration() const { return _episodeGeneration; }
    quint64 albumGeneration() const { return _albumGeneration; }
    // The list of the tab shown has drawn rows of its first answer.
    bool hasShownData() const;

    // A tap on the episode row at index: other kinds open their page; an audio episode already queued (or with no
    // engine) opens too; else the episodes loaded so far play as a new queue from it.
    void tapEpisode(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _readArguments();
    void _render();
    void _showNoItemsTexts();
    void _followPlayer();
    void _onTabTapped(bool episodes);
    void _submitSearch();
    void _clearSearch();
    void _refreshEpisodes(bool requestIfLoading = true);
    void _refreshAlbums(bool requestIfLoading = true);
    QCoro::Task<> _fetchEpisodePage(PageRequest<AudioBean> request);
    QCoro::Task<> _fetchAlbumPage(PageRequest<AlbumBean> request);
    void _close();

    QVariantMap _arguments;
    SearchProgramCollectionViewModel *_viewModel;
    PagingController<AudioBean> *_episodePagingController;
    PagingController<AlbumBean> *_albumPagingController;
    QString _activeFilter;
    quint64 _episodeGeneration = 0;
    quint64 _albumGeneration = 0;
    std::optional<QString> _playingEpisodeId;

    SearchBar *_searchBar = nullptr;
    QAbstractButton *_episodesTab = nullptr;
    QAbstractButton *_albumsTab = nullptr;
    QStackedWidget *_lists = nullptr;
    PagedListView *_episodeList = nullptr;
    PagedListView *_albumList = nullptr;
};
