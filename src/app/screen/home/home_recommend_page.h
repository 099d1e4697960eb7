#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ChannelTabBar;
class HomeBannerBox;
class HomeRecommendViewModel;
class PullToRefresh;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;
class WebScrollRefresher;

// The recommend tab of the home shell: a search bar with the message button and its unread badge, the strip of
// top tabs, and one scrolling column whose blocks follow the selected tab, with pull-to-refresh, a scroll offset
// remembered per tab and an error layer over the whole page. Its view model belongs to the shell; the page only
// reads it, calls it and redraws when it notifies.
class HomeRecommendPage : public QWidget {
    Q_OBJECT
public:
    static const QString loadingText; // "正在加载数据..."

    // switchTab shows a tab of the home shell by its index.
    HomeRecommendPage(HomeRecommendViewModel *viewModel, std::function<void(int)> switchTab, QWidget *parent = nullptr);
    ~HomeRecommendPage() override;

    HomeRecommendViewModel *viewModel() const { return _recommendViewModel; }
    QScrollBar *scrollController() const;
    ChannelTabBar *tabBar() const { return _tabBar; }
    QAbstractButton *searchButton() const { return _searchButton; }
    QAbstractButton *messageButton() const { return _messageButton; }
    // The badge's text, or none while no badge shows.
    std::optional<QString> badgeText() const;
    QWidget *loadingView() const { return _loadingView; }
    QWidget *errorOverlay() const { return _errorOverlay; }
    QAbstractButton *retryButton() const { return _retryButton; }
    HomeBannerBox *bannerBox() const { return _bannerBox; }
    PullToRefresh *pullToRefresh() const { return _pull; }
    // The blocks in their order, by object name, for the content shown now.
    QStringList shownSections() const;
    std::optional<QString> pendingRestoreTabId() const { return _pendingRestore; }

    // The unpadded month and day numbers of a date.
    static std::pair<QString, QString> monthAndDay(const QDate &date);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> requestPermission();
    QCoro::Task<> _openMsgPage();
    void _render();
    QWidget *_buildSearchBar();
    void _onTabSelected(const QString &tabId);
    void _restoreScrollIfReady();
    bool _tabContentLoading() const;
    void _renderBanners();
    QWidget *_section(const QString &name);

    HomeRecommendViewModel *_recommendViewModel;
    std::function<void(int)> _switchTab;
    std::optional<QString> _pendingRestore;
    QWidget *_searchBar = nullptr;
    QAbstractButton *_searchButton = nullptr;
    QAbstractButton *_messageButton = nullptr;
    QLabel *_badge = nullptr;
    ChannelTabBar *_tabBar = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_column = nullptr;
    WebScrollRefresher *_refresher = nullptr;
    PullToRefresh *_pull = nullptr;
    QWidget *_loadingView = nullptr;
    QWidget *_bannerSlot = nullptr;
    QPointer<HomeBannerBox> _bannerBox;
    QString _bannerKey;
    QList<QWidget *> _sections;
    QWidget *_errorOverlay = nullptr;
    QLabel *_errorText = nullptr;
    QAbstractButton *_retryButton = nullptr;
    bool _dialogScheduled = false;
};
