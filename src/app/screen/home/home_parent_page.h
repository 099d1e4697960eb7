#pragma once

#include "route/router.h"

#include <QWidget>

#include <array>
#include <optional>

class HomeBottomBar;
class HomeBottomTab;
class HomeMeViewModel;
class HomeParentViewModel;
class HomePlayDisc;
class HomeRecommendViewModel;
class HomeSortViewModel;
class HomeSubscriptionViewModel;
class QStackedWidget;
class RotationController;

// The home screen at "/", the root of the navigation stack: the five tab pages side by side in a stack, each
// built at once and kept while another shows, and the bottom bar with four tabs around the play disc. The shell
// creates the tabs' view models and owns them for its whole life; it restores the last played episode once,
// after its first frame.
//
// The route keeps the shell by its path: going to "/?tab=me" while it is on the stack hands it the new route
// state, and it switches to the "me" tab.
class HomeParentPage : public QWidget, public RouteStateListener {
    Q_OBJECT
public:
    static constexpr int kRecommendTab = 0;
    static constexpr int kSubscriptionTab = 1;
    static constexpr int kDiscSlot = 2;
    static constexpr int kSortTab = 3;
    static constexpr int kMeTab = 4;
    static constexpr int kTurnPeriodMs = 30000;

    explicit HomeParentPage(std::optional<int> initialTabIndex, QWidget *parent = nullptr);
    ~HomeParentPage() override;

    // The route's rule: the "me" tab when the query's "tab" is "me", else none.
    static std::optional<int> initialTabIndexOf(const RouteState &state);
    // The view model of the shell that holds the widget; null outside a shell. It notifies at least on every
    // change of homeIndex.
    static HomeParentViewModel *parentViewModelOf(const QWidget *widget);

    std::optional<int> initialTabIndex() const { return _initialTabIndex; }
    HomeParentViewModel *parentViewModel() const { return _parentViewModel; }
    HomeRecommendViewModel *recommendViewModel() const { return _recommendViewModel; }
    HomeSubscriptionViewModel *subscriptionViewModel() const { return _subscriptionViewModel; }
    HomeMeViewModel *meViewModel() const { return _meViewModel; }
    HomeSortViewModel *sortViewModel() const { return _sortViewModel; }
    QStackedWidget *tabPages() const { return _tabPages; }
    // The tab of a bottom-bar slot (0, 1, 3 or 4); null for the disc's slot.
    HomeBottomTab *bottomTab(int index) const;
    HomeBottomBar *bottomBar() const { return _bottomBar; }
    HomePlayDisc *playDisc() const { return _playDisc; }
    RotationController *rotationController() const { return _rotationController; }

    // Shown again for another location of its path.
    void didUpdateRouteState(const RouteState &state) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildTabPages();
    QWidget *buildBottomBar();
    HomeBottomTab *_buildBottomTab(const QString &plainIcon, const QString &selectedIcon, int index,
                                   const QString &label);
    void _onTabTapped(HomeBottomTab *tab);
    void _prepareMeTab();
    // What every rebuild does: the navigation fallback, the cached texts and the screen metrics.
    void recordContext();
    void render();

    std::optional<int> _initialTabIndex;
    HomeParentViewModel *_parentViewModel;
    HomeRecommendViewModel *_recommendViewModel;
    HomeSubscriptionViewModel *_subscriptionViewModel;
    HomeMeViewModel *_meViewModel;
    HomeSortViewModel *_sortViewModel;
    QStackedWidget *_tabPages = nullptr;
    RotationController *_rotationController = nullptr;
    HomeBottomBar *_bottomBar = nullptr;
    HomePlayDisc *_playDisc = nullptr;
    std::array<HomeBottomTab *, 5> _tabs{};
};
