#pragma once

#include "bean/channel_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class ChannelEmptyView;
class ChannelErrorView;
class ChannelLoadingView;
class ChannelSectionList;
class PullToRefresh;
class QLabel;
class QPushButton;
class QToolButton;
class VirtualListView;

// All albums of one section of an editorial channel ("/channel/:channelId/section/:categoryId"): the section's
// title in the bar, the count of its albums, and its albums as rows that load further runs as the user scrolls
// near the end (or, while accessible navigation is on, by a "加载更多" button). The page keeps its own state; the
// list only draws it.
//
// Offsets advance by the entries the server sent, those this app drops included; one fetch run keeps asking for
// the next offset (at most kMaxRequests times) until it has albums, reaches the end, or fails.
class ChannelSectionPage : public QWidget {
    Q_OBJECT
public:
    enum class Status { loading, loaded, error };
    Q_ENUM(Status)
    // What the list shows after its rows.
    enum class Footer { none, retryButton, spinner, space, end, loadMoreButton };
    Q_ENUM(Footer)

    static constexpr int kMaxRequests = 100;
    static constexpr int kLoadMoreDistance = 240;
    static constexpr int kMaxBodyWidth = 840;
    static constexpr int kBarHeight = 56;
    static const QString defaultTitle;  // "专辑分类"
    static const QString failedText;    // "加载失败，请重试"
    static const QString emptyTitle;    // "这个分类下暂时没有专辑"
    static const QString retryMoreText; // "加载失败，点击重试"
    static const QString loadMoreText;  // "加载更多"
    static const QString endText;       // "到底了"
    static const QString homeTip;       // "回到首页"

    ChannelSectionPage(QString channelId, QString categoryId, QWidget *parent = nullptr);
    ~ChannelSectionPage() override;

    const QString &channelId() const { return _channelId; }
    const QString &categoryId() const { return _categoryId; }

    Status status() const { return _status; }
    const QString &title() const { return _title; }
    int totalCount() const { return _totalCount; }
    const QList<ChannelItemBean> &items() const { return _items; }
    int nextOffset() const { return _nextOffset; }
    bool hasMore() const { return _hasMore; }
    bool isLoadingMore() const { return _loadingMore; }
    bool loadMoreFailed() const { return _loadMoreFailed; }
    int generation() const { return _generation; }
    // Further runs come by the button instead of by scrolling.
    bool buttonMode() const;
    Footer footer() const;

    // The bar: its height follows the text scale (kBarHeight × the scale, kept within 1 and 2).
    QWidget *appBar() const { return _bar; }
    QString barTitle() const;
    // The bar's title as drawn: at most two lines, the last cut with an ellipsis.
    QStringList barTitleLines() const;
    QToolButton *backButton() const { return _back; }
    QToolButton *homeButton() const { return _home; }
    VirtualListView *list() const;
    PullToRefresh *refresher() const { return _refresher; }
    // The count line, while one shows.
    QLabel *countLabel() const;
    // The footer's button while the footer is one.
    QPushButton *footerButton() const;
    QWidget *stateView() const;
    // The count line (where the section has one) and the first rows are laid out on the screen.
    bool firstDataShown() const;

    static int barHeightFor(double textScale);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct FetchResult {
        bool failed = false;
        bool isLast = false;
        QList<ChannelItemBean> items;
        std::optional<ChannelSectionAlbums> last;
        int skip = 0;
    };

    QCoro::Task<std::optional<FetchResult>> _fetch(int generation, int offset);
    QCoro::Task<> _loadFirstPage(bool showSpinner = true);
    QCoro::Task<> _loadMore();
    bool _autoLoad() const;
    void _onScroll();
    void _fillViewportIfNeeded();
    void _render(int firstChangedItem = -1);
    void _updateLeading();

    QString _channelId;
    QString _categoryId;
    Status _status = Status::loading;
    QString _title;
    int _totalCount = -1;
    QList<ChannelItemBean> _items;
    int _nextOffset = 0;
    bool _hasMore = false;
    bool _loadingMore = false;
    bool _loadMoreFailed = false;
    int _generation = 0;

    struct Views;
    std::unique_ptr<Views> _views;
    QWidget *_bar = nullptr;
    QToolButton *_back = nullptr;
    QToolButton *_home = nullptr;
    QWidget *_barTitle = nullptr;
    ChannelSectionList *_list = nullptr;
    PullToRefresh *_refresher = nullptr;
};
