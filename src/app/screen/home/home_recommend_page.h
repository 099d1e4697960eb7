#pragma once

#include "bean/audio_bean.h"
#include "bean/banner_bean.h"
#include "bean/channel_bean.h"
#include "bean/home_category_bean.h"
#include "bean/livestream_bean.h"
#include "bean/recomend_hot_tag_bean.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class ChannelPageContent;
class ChannelTabBar;
class EpisodeItemWidget;
class HomeBannerBox;
class HomeRecommendViewModel;
class RecommendCategoryBlock;
class RecommendHorizontalRow;
class RecommendQuickLink;
class RecommendTagChip;
class TodayUpdateCard;
class ViewWidth;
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

    // True once the first load's answers are drawn: its loads have ended and the blocks show what they brought.
    bool firstLoadDrawn() const { return _firstLoadDrawn; }
    // A section of the column by its object name ("_menu", "_recList", ...).
    QWidget *section(const QString &name) const;
    QList<RecommendQuickLink *> quickLinks() const;
    TodayUpdateCard *todayCard() const;
    // The category blocks drawn in one section ("_personalGrowth", "_normalWidget" or "_bigCategoryWidget").
    QList<RecommendCategoryBlock *> categoryBlocks(const QString &sectionName) const;
    QAbstractButton *mineRecMoreLink() const { return _mineRecMore; }
    QList<RecommendTagChip *> tagChips() const;
    QList<EpisodeItemWidget *> recRows() const;
    ChannelPageContent *channelContent() const;
    // The recommend tab's channel and livestream rows, in order.
    QList<RecommendHorizontalRow *> channelRows() const;
    RecommendHorizontalRow *livestreamRow() const;

    // Opens the interest tag sheet with the loaded tags and applies its answer.
    QCoro::Task<> showRecBottomDialog();
    // What the tag sheet's answer changes: a map with a non-empty "id" selects that tag and loads its episodes; a
    // tag list under "data" replaces the chips (the chosen tag first) and "SkipCount" becomes the page index.
    void applyRecTagsAnswer(const QVariant &value);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The blocks: each fills its section of the column, and builds its widgets anew only when what it shows
    // changed.
    void _menu();
    void _updateWidget();
    void _personalGrowth();
    void _normalWidget();
    void _bigCategoryWidget();
    void _mineRec();
    void _recList();
    void _channelTabContent();
    void _channelSection();
    void _livestreamSection();
    QWidget *_quickLink(const QString &label, const QString &assetPath, std::function<void()> onTap, QWidget *parent);
    RecommendCategoryBlock *bigCategoryItemWidget(const HomeCategoryBean &block, QWidget *parent);
    RecommendTagChip *mineRecTabItem(const RecommendHotTagBean &tag, QWidget *parent);
    QWidget *_buildChannelSectionItem(const ChannelBean &channel, QWidget *parent);
    void _openChannelPage(const ChannelBean &channel);
    QWidget *_buildChannelItemCard(const ChannelItemBean &item, const QString &channelId, QWidget *parent);
    QWidget *_buildLivestreamRecCard(const LivestreamBean &livestream, QWidget *parent);
    void _tapRecEpisode(int index);
    void _followPlayer();
    void _bindRecRows();
    void _setSectionContent(QWidget *section, QWidget *content);
    QWidget *_sectionNamed(const QString &name) const;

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
    ViewWidth *_bannerWidth = nullptr;
    QPointer<HomeBannerBox> _bannerBox;
    QString _bannerKey;
    QList<QWidget *> _sections;
    bool _firstLoadDrawn = false;

    // What each block shows now; a block is built again only when its value differs.
    struct BigCategoryShown {
        int state = 0; // 0 loading, 1 failed, 2 the blocks
        QList<HomeCategoryBean> blocks;
        bool operator==(const BigCategoryShown &) const = default;
    };
    struct RecListShown {
        int state = 0; // 0 loading, 1 rows, 2 none
        QList<AudioBean> episodes;
        bool operator==(const RecListShown &) const = default;
    };
    struct ChannelContentShown {
        int state = 0; // 0 failed, 1 loading, 2 the page
        std::optional<ChannelPageBean> page;
        QList<BannerBean> banners;
        bool operator==(const ChannelContentShown &) const = default;
    };
    std::optional<std::pair<QStringList, QString>> _todayShown;
    std::optional<std::optional<HomeCategoryBean>> _leadShown;
    std::optional<std::optional<HomeCategoryBean>> _normalShown;
    std::optional<BigCategoryShown> _bigShown;
    std::optional<QList<RecommendHotTagBean>> _tagsShown;
    std::optional<RecListShown> _recShown;
    std::optional<ChannelContentShown> _channelShown;
    std::optional<QList<ChannelBean>> _channelsShown;
    std::optional<QList<LivestreamBean>> _livestreamsShown;
    QAbstractButton *_mineRecMore = nullptr;
    QWidget *_tagChipSlot = nullptr;
    RecommendHorizontalRow *_tagRow = nullptr;
    QPointer<QObject> _player;
    std::optional<QString> _playingEpisodeId;
    QWidget *_errorOverlay = nullptr;
    QLabel *_errorText = nullptr;
    QAbstractButton *_retryButton = nullptr;
    bool _dialogScheduled = false;
};
