#pragma once

#include "bean/channel_bean.h"
#include "widget/paged_list_view.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class PageTitleBar;
class PullToRefresh;

// All items of one editorial channel ("/channel/:channelId", with {"name"}), page after page, each a row that
// opens its item; the list can always be pulled to load it again.
//
// The list's keys are offsets into the channel's item list. The server's pages may hold entries this app drops
// (unknown kinds, entries without an id); they still count towards the offset, and a page request keeps asking
// for the next offset (at most kMaxRequests times) until it has items to show or the list ends.
class ChannelPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRequests = 500;
    static constexpr int kTileCover = 72;
    static const QString defaultTitle; // "频道"
    static const QString loadFailed;   // "加载失败", the list's error

    ChannelPage(QString channelId, QString name, QWidget *parent = nullptr);
    ~ChannelPage() override;

    const QString &channelId() const { return _channelId; }
    const QString &name() const { return _name; }
    PageTitleBar *appBar() const { return _bar; }
    PagedListView *list() const { return _list; }
    PagingController<ChannelItemBean> *pagingController() const { return _controller; }
    PullToRefresh *refresher() const { return _refresher; }
    int generation() const { return _generation; }
    // The (generation, key) of the page request being served, if one is.
    std::optional<std::pair<int, int>> inFlight() const { return _inFlight; }
    // The list's first rows are laid out on the screen.
    bool firstRowsShown() const;

    // Loads the list again from its first page; a page request running now is dropped when it answers.
    void refresh() { _refresh(); }

    // The row of one item at a width, as the list measures it.
    static int tileHeight(const ChannelItemBean &item, int width);

private:
    QCoro::Task<> _fetchPage(PageRequest<ChannelItemBean> request);
    void _refresh();

    QString _channelId;
    QString _name;
    PagingController<ChannelItemBean> *_controller;
    PageTitleBar *_bar = nullptr;
    PagedListView *_list = nullptr;
    PullToRefresh *_refresher = nullptr;
    int _generation = 0;
    std::optional<std::pair<int, int>> _inFlight;
    // The request the running fetch answers: a request for the same page asked again while it runs takes the
    // place of the first, so the list gets its answer.
    PageRequest<ChannelItemBean> _serving;
};
