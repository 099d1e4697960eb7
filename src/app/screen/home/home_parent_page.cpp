/*
 * Builds the home screen's shell and keeps its parts in step with one value, homeIndex in the
 * parent view model. A tap, a callback from the recommend page or a new route state ends in
 * changeHomeIndexValue; the view model's changed signal then leads to render(), which moves the
 * page stack and the tab highlights to that index. The constructor makes the view models first,
 * then the pages that take pointers to them, then the rotation controller the bottom bar needs.
 * Signed-in users and guests part ways on the stored user id: an empty one means a guest.
 */
#include "screen/home/home_parent_page.h"

#include "after_first_paint.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "screen/home/home_me_page.h"
#include "screen/home/home_parent_parts.h"
#include "screen/home/home_recommend_page.h"
#include "screen/home/home_sort_page.h"
#include "screen/home/home_subscription_page.h"
#include "screen/no_exits_page.h"
#include "service/guest_device_service.h"
#include "utils/announcer.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/screen_metrics.h"
#include "vm/home/home_me_view_model.h"
#include "vm/home/home_parent_view_model.h"
#include "vm/home/home_recommend_view_model.h"
#include "vm/home/home_sort_view_model.h"
#include "vm/home/home_subscription_view_model.h"
#include "widget/bot_play_widget.h"
#include "widget/bottom_navigation_safe_area.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>

namespace {
const QString kSelectedSuffix = QStringLiteral("，已选中");

// The name goes between the resource folder and the suffix: "ic_home_me_n" gives
// ":/images/home/ic_home_me_n.webp".
QString homeIcon(const char *name) {
    return QStringLiteral(":/images/home/") + QLatin1String(name) + QStringLiteral(".webp");
}
} // namespace

HomeParentPage::HomeParentPage(std::optional<int> initialTabIndex, QWidget *parent)
    : QWidget(parent), _initialTabIndex(initialTabIndex), _parentViewModel(new HomeParentViewModel(this)),
      _recommendViewModel(new HomeRecommendViewModel(this)),
      _subscriptionViewModel(new HomeSubscriptionViewModel(this)), _meViewModel(new HomeMeViewModel(this)),
      _sortViewModel(new HomeSortViewModel(this)) {
    setObjectName(QStringLiteral("HomeParentPage"));
    setAutoFillBackground(true);

    // 1. Every tab page is built now, so each starts its own loads at once.
    buildTabPages();
    // 2. Opened on the "me" tab: selected without a notification.
    if (_initialTabIndex == kMeTab) {
        _prepareMeTab();
        // Nothing listens to the view model yet; the render() at the end of the constructor reads
        // this value and shows the page.
        _parentViewModel->homeIndex = kMeTab;
    }
    // 3. A guest needs a device id for history; the service shares one registration among all who ask.
    if (UserData::instance().getStringValue(PrefKeys::id).isEmpty())
        startDetached(GuestDeviceService::ensure());
    // 4. The disc's turn, stopped until audio plays.
    _rotationController = new RotationController(std::chrono::milliseconds(kTurnPeriodMs), this);

    // The bar is built after the rotation controller because the play disc connects to the
    // controller in its own constructor and may start or stop it there.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_tabPages, 1);
    column->addWidget(buildBottomBar());

    connect(_parentViewModel, &HomeParentViewModel::changed, this, [this] {
        recordContext();
        render();
    });
    // The connection above only reacts to later changes, so the starting index has to be applied
    // by hand.
    render();

    // 5. Once, after the first frame.
    AfterFirstPaint::schedule(this, [this] { startDetached(_parentViewModel->loadPlayHistory()); });
}

HomeParentPage::~HomeParentPage() = default;

// The match is exact: a missing "tab" or any other value gives no index, which leaves the
// selection to the view model.
std::optional<int> HomeParentPage::initialTabIndexOf(const RouteState &state) {
    if (state.queryParameter(QStringLiteral("tab")) == QStringLiteral("me"))
        return kMeTab;
    return std::nullopt;
}

// The search starts at the widget itself, so passing the shell returns its own view model, and a
// null widget falls straight through to null.
HomeParentViewModel *HomeParentPage::parentViewModelOf(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *shell = qobject_cast<const HomeParentPage *>(w))
            return shell->parentViewModel();
    }
    return nullptr;
}

// The range is checked before the cast, since a negative index would turn into a huge unsigned
// one. Slot 2 is in range but never filled, which gives the null for the disc.
HomeBottomTab *HomeParentPage::bottomTab(int index) const {
    if (index < 0 || index >= int(_tabs.size()))
        return nullptr;
    return _tabs[std::size_t(index)];
}

// The order of the addWidget calls is the contract here: render() passes homeIndex straight to the
// stack, so each page's position must equal its constant, from kRecommendTab at 0 to kMeTab at 4.
void HomeParentPage::buildTabPages() {
    _tabPages = new QStackedWidget(this);
    _tabPages->setObjectName(QStringLiteral("homeTabPages"));
    _tabPages->addWidget(new HomeRecommendPage(
        _recommendViewModel, [this](int index) { _parentViewModel->changeHomeIndexValue(index, this); }));
    _tabPages->addWidget(new HomeSubscriptionPage(_subscriptionViewModel));
    // The disc's slot holds a page that is never selected.
    _tabPages->addWidget(new NoExitsPage(RouteState{}));
    _tabPages->addWidget(new HomeSortPage(_sortViewModel));
    _tabPages->addWidget(new HomeMePage(_meViewModel));
}

QWidget *HomeParentPage::buildBottomBar() {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    _bottomBar = new HomeBottomBar;
    _playDisc = new HomePlayDisc(_rotationController, _parentViewModel);
    auto *row = new QHBoxLayout(_bottomBar);
    // The row sits under the hairline; its entries are spaced around: half a gap at each end.
    row->setContentsMargins(0, HomeBottomBar::kBarHeight - HomeBottomBar::kRowHeight, 0, 0);
    row->setSpacing(0);
    const QList<QWidget *> entries{
        _buildBottomTab(homeIcon("ic_home_rec_n"), homeIcon("ic_home_rec_s"), kRecommendTab, texts->homeRecommend()),
        _buildBottomTab(homeIcon("ic_home_sub_n"), homeIcon("ic_home_sub_s"), kSubscriptionTab,
                        texts->homeSubscription()),
        _playDisc,
        _buildBottomTab(homeIcon("ic_home_sort_n"), homeIcon("ic_home_sort_s"), kSortTab, texts->homeSort()),
        _buildBottomTab(homeIcon("ic_home_me_n"), homeIcon("ic_home_me_s"), kMeTab, texts->homeMe()),
    };
    // Stretches run 1, 2, 2, 2, 2, 1, ten parts in all: 50 spare pixels give 5 at each end and 10
    // between neighbours.
    row->addStretch(1);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            row->addStretch(2);
        row->addWidget(entries[i], 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    return new BottomNavigationSafeArea(_bottomBar, MyTheme::getInstance().themeOf(this).color(ColorRole::surface));
}

HomeBottomTab *HomeParentPage::_buildBottomTab(const QString &plainIcon, const QString &selectedIcon, int index,
                                               const QString &label) {
    auto *tab = new HomeBottomTab(plainIcon, selectedIcon, index, label);
    // Stored by slot and not by order of creation, so the array index, the tab's own index and the
    // page's position in the stack agree.
    _tabs[std::size_t(index)] = tab;
    connect(tab, &QAbstractButton::clicked, this, [this, tab] { _onTabTapped(tab); });
    return tab;
}

// Runs on every tap, also on the tab already showing, so tapping again repeats that tab's refresh.
// The tab's work is started without waiting for it, and the page switches at once.
void HomeParentPage::_onTabTapped(HomeBottomTab *tab) {
    switch (tab->index()) {
    case kRecommendTab:
        _parentViewModel->changeHomeIndexValue(kRecommendTab, this);
        startDetached(_recommendViewModel->updateReadCount());
        break;
    case kSubscriptionTab:
        _subscriptionViewModel->checkSubIndex = 0;
        startDetached(_subscriptionViewModel->queryMySubPodcastList());
        if (_subscriptionViewModel->userId.isEmpty())
            _subscriptionViewModel->userId = UserData::instance().getStringValue(PrefKeys::id);
        _parentViewModel->changeHomeIndexValue(kSubscriptionTab, this);
        break;
    case kSortTab:
        _parentViewModel->changeHomeIndexValue(kSortTab, this);
        break;
    case kMeTab:
        _prepareMeTab();
        _parentViewModel->changeHomeIndexValue(kMeTab, this);
        break;
    default:
        // An index without a case leaves before the announcement, so nothing is read out for a
        // switch that did not happen.
        return;
    }
    Announcer::announce(this, tab->label() + kSelectedSuffix);
}

// The stored id is read afresh each time, so a sign-in or sign-out since the last visit is
// noticed. It is handed to the view model before queryUserInfo starts.
void HomeParentPage::_prepareMeTab() {
    const QString id = UserData::instance().getStringValue(PrefKeys::id);
    _meViewModel->userId = id;
    if (!id.isEmpty())
        startDetached(_meViewModel->queryUserInfo());
    else
        startDetached(GuestDeviceService::ensure());
}

// The old index is kept before it is overwritten, as the test needs both. Going from "/?tab=me" to
// the same location does nothing; passing through "/" clears the index, so the next "/?tab=me"
// switches again.
void HomeParentPage::didUpdateRouteState(const RouteState &state) {
    const std::optional<int> previous = _initialTabIndex;
    _initialTabIndex = initialTabIndexOf(state);
    // Only a switch onto the "me" tab: "/" afterwards leaves the selected tab as it is.
    if (_initialTabIndex == kMeTab && previous != kMeTab) {
        _prepareMeTab();
        _parentViewModel->changeHomeIndexValue(kMeTab, this);
    }
}

void HomeParentPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    recordContext();
}

void HomeParentPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (isVisible())
        ScreenStatics::recordView(QSizeF(window()->size()));
}

// A hidden shell records nothing, so a notification arriving then does not overwrite the shared
// navigation, text and size values. showEvent calls this again when the shell returns.
void HomeParentPage::recordContext() {
    if (!isVisible())
        return;
    NavigateUtils::getInstance(this);
    IntlUtils::initializeFromContext(this);
    ScreenStatics::recordView(QSizeF(window()->size()));
}

void HomeParentPage::render() {
    const int index = _parentViewModel->homeIndex;
    if (_tabPages->currentIndex() != index)
        _tabPages->setCurrentIndex(index);
    // The disc's slot holds null in this array, hence the check.
    for (HomeBottomTab *tab : _tabs) {
        if (tab)
            tab->setSelected(tab->index() == index);
    }
}
