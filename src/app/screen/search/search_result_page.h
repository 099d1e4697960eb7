#pragma once

#include "bean/audio_bean.h"
#include "widget/paging_controller.h"

#include <QVariantMap>
#include <QWidget>

#include <optional>

class PagedListView;
class SearchBar;
class SearchResultViewModel;

// The episodes of one hot tag ("/search/result"; the tag from the arguments' "hotTagId"): one request, the whole
// answer as one complete list; rows play or open their episode. Submitting the field reloads the same tag, whose
// request never carries the text.
class SearchResultPage : public QWidget {
    Q_OBJECT
public:
    explicit SearchResultPage(QVariantMap arguments, QWidget *parent = nullptr);
    ~SearchResultPage() override;

    const QVariantMap &arguments() const { return _arguments; }
    SearchResultViewModel *viewModel() const { return _viewModel; }
    PagingController<AudioBean> *episodePagingController() const { return _episodePagingController; }
    PagedListView *list() const { return _list; }
    SearchBar *searchBar() const { return _searchBar; }
    bool hasShownData() const;

    // A tap on the row at index, by the search pages' rule.
    void tapRow(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _resetList();
    void _followPlayer();
    QCoro::Task<> _fetchPage(PageRequest<AudioBean> request);
    void _close();

    QVariantMap _arguments;
    SearchResultViewModel *_viewModel;
    PagingController<AudioBean> *_episodePagingController;
    std::optional<QString> _playingEpisodeId;
    SearchBar *_searchBar = nullptr;
    PagedListView *_list = nullptr;
};
