#pragma once

#include "bean/podcast_bean.h"
#include "widget/paging_controller.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class HomeSortViewModel;
class PagedGridView;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

// The category tab of the home shell: a search box that opens the podcast search, a rail of categories on the
// left ("推荐节目" first) and, beside it, the podcasts of the selected entry as a paged grid of 20 a page. The
// shell owns the view model; the page keeps the grid's paging and drops every answer of a request that another
// request or another selection has overtaken. Its measures follow the page's width.
class HomeSortPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr int kCellHeight = 105;
    static constexpr int kRailEntryHeight = 60;

    explicit HomeSortPage(HomeSortViewModel *viewModel, QWidget *parent = nullptr);
    ~HomeSortPage() override;

    HomeSortViewModel *viewModel() const { return _viewModel; }
    PagingController<PodcastBean> *pagingController() const { return _pagingController; }
    PagedGridView *grid() const { return _grid; }
    QAbstractButton *searchBox() const { return _searchBox; }
    QScrollArea *rail() const { return _rail; }
    QList<QAbstractButton *> railEntries() const { return _railEntries; }
    quint64 fetchGeneration() const { return _fetchGeneration; }
    const std::optional<QString> &currentCategoryKey() const { return _currentCategoryKey; }
    // The key of the selection: "recommend" for the first entry, else the entry's id ("" when it has none).
    QString categoryKey() const;
    // The grid shows cells of its first answer.
    bool hasShownData() const;

    // The measures at a width: the rail's width, the grid's columns.
    static int railWidthFor(int width);
    static int columnsFor(int width);

    // Opens the podcast of the cell at index, as a tap on it does.
    void tapPodcast(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildSearchBox();
    void _render();
    void _renderRail();
    void _applyWidth();
    QCoro::Task<> _fetchPage(PageRequest<PodcastBean> request);

    HomeSortViewModel *_viewModel;
    PagingController<PodcastBean> *_pagingController;
    int _lastSortIndex = 0;
    std::optional<QString> _currentCategoryKey;
    quint64 _fetchGeneration = 0;

    QAbstractButton *_searchBox = nullptr;
    QScrollArea *_rail = nullptr;
    QWidget *_railContent = nullptr;
    QVBoxLayout *_railColumn = nullptr;
    QList<QAbstractButton *> _railEntries;
    QList<QString> _railNames;
    PagedGridView *_grid = nullptr;
    int _appliedWidth = -1;
};
