#pragma once

#include "bean/podcast_bean.h"
#include "widget/paging_controller.h"

#include <QWidget>

class PagedListView;
class QLabel;
class SearchBar;
class SearchTypeViewModel;

// The podcast search ("/search/type"): podcasts matching the submitted keyword, ten a page; a row opens the
// podcast page. Every page of one search asks for the keyword that was submitted (later pages never pick up text
// typed since), and a reset drops the answers still on their way.
class SearchTypePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    static constexpr int kRowHeight = 100;
    static constexpr int kLogoSide = 80;

    explicit SearchTypePage(QWidget *parent = nullptr);
    ~SearchTypePage() override;

    SearchTypeViewModel *viewModel() const { return _viewModel; }
    PagingController<PodcastBean> *podcastPagingController() const { return _podcastPagingController; }
    PagedListView *list() const { return _list; }
    SearchBar *searchBar() const { return _searchBar; }
    // The keyword the list was last reset for.
    const QString &submittedKeyword() const { return _submittedKeyword; }
    // The text of the empty list, as shown now.
    QString noItemsText() const;
    // The width of the rows' name and description: the page's width less 150.
    int textWidth() const { return qMax(0, width() - 150); }
    bool hasShownData() const;

    // Opens the podcast of the row at index, as a tap on it does.
    void tapRow(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _resetList();
    void _renderNoItemsText();
    QCoro::Task<> _fetchPage(PageRequest<PodcastBean> request);
    void _close();

    SearchTypeViewModel *_viewModel;
    PagingController<PodcastBean> *_podcastPagingController;
    QString _submittedKeyword;
    SearchBar *_searchBar = nullptr;
    PagedListView *_list = nullptr;
    QLabel *_noItemsLabel = nullptr;
};
