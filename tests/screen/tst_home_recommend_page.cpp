// The recommend tab page over the fake backend: its first load, the unread badge, the content chosen by the
// selected tab, loading over the error layer, the retry, the search's return and the scroll kept per tab.
#include "api_backend_fixture.h"
#include "fake_plugins.h"
#include "home_shell_settled.h"

#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/home/home_recommend_page.h"
#include "vm/home/home_recommend_view_model.h"
#include "widget/channel_tab_bar.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
const std::string kRecPageHome = "/api/podcast-management/flutter-home/";

struct RecommendPageScreen : ApiBackendFixture {
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    HomeRecommendViewModel model;
    QPointer<HomeRecommendPage> page;
    QList<int> switched;

    RecommendPageScreen() {
        serveHomeShellStart(server);
        QList<RouteDef> routes{
            RouteDef{QStringLiteral("/"),
                     [this](const RouteState &) {
                         page = new HomeRecommendPage(&model, [this](int tab) { switched << tab; });
                         return page.data();
                     },
                     {}},
            RouteDef{QStringLiteral("/search/main"), [](const RouteState &) { return new QWidget; }, {}},
            RouteDef{QStringLiteral("/mine/msg"), [](const RouteState &) { return new QWidget; }, {}}};
        router = std::make_unique<Router>(&key, routes, [](const RouteState &) { return new QWidget; });
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(router->createNavigator(&window));
        window.resize(1280, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }
    bool settled() const {
        return !model.initialLoading && !model.isLoadingTopTabs && !model.isLoadingLivestreams &&
               !model.isLoadingChannelHome;
    }
};
} // namespace

class TestHomeRecommendPage : public QObject {
    Q_OBJECT
private slots:
    void theFirstLoadSendsItsRequestsTogether() {
        RecommendPageScreen s;
        QTRY_VERIFY(s.settled());
        for (const std::string &path :
             {kRecPageHome + "get-today-episodes", kRecPageHome + "get-home-category-albums",
              kRecPageHome + "get-hot-tags", kRecPageHome + "get-comment-new-notifications-count",
              ChannelRepository::navigationPath.toStdString(), LivestreamRepository::basePath.toStdString(),
              ChannelRepository::homePath.toStdString(), kRecPageHome + "get-home-banners"})
            QCOMPARE(s.server.count("GET", path), std::size_t(1));
        // The version check follows the load.
        QTRY_COMPARE(s.server.count("GET", kRecPageHome + "get-latest-version"), std::size_t(1));
        const auto [month, day] = HomeRecommendPage::monthAndDay(QDate(2026, 3, 7));
        QCOMPARE(month, QStringLiteral("3"));
        QCOMPARE(day, QStringLiteral("7"));
        QVERIFY(!s.model.todayMonth.isEmpty() && !s.model.todayMonth.startsWith(QLatin1Char('0')));
        QVERIFY(s.env.toasts().texts.isEmpty());
        QCOMPARE(s.page->shownSections(),
                 (QStringList{"_banner", "_menu", "_updateWidget", "_livestreamSection", "_channelSection",
                              "_personalGrowth", "_bigCategoryWidget", "_mineRec", "_recList"}));
    }

    void theBadge_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("badge");
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("1") << 1 << "1";
        QTest::newRow("999") << 999 << "999";
        QTest::newRow("1000") << 1000 << "999+";
    }
    void theBadge() {
        QFETCH(int, count);
        QFETCH(QString, badge);
        RecommendPageScreen s;
        QTRY_VERIFY(s.settled());
        s.answer("GET", kRecPageHome + "get-comment-new-notifications-count", 200,
                 QStringLiteral("{\"count\":%1}").arg(count));
        s.model.msgCount = count;
        emit s.model.changed();
        QCOMPARE(s.page->badgeText().value_or(QString()), badge);
        QCOMPARE(s.page->badgeText().has_value(), !badge.isEmpty());
        QCOMPARE(s.page->messageButton()->accessibleName(), QStringLiteral("消息"));
        // Back from the messages: the count is read again.
        s.page->messageButton()->click();
        QTRY_COMPARE(s.router->currentLocation(), QStringLiteral("/mine/msg"));
        s.model.msgCount = -1;
        s.router->pop();
        QTRY_COMPARE(s.server.count("GET", kRecPageHome + "get-comment-new-notifications-count"), std::size_t(2));
        QTRY_COMPARE(s.model.msgCount, qint64(count));
    }

    void loadingWinsOverTheErrorLayer() {
        RecommendPageScreen s;
        QTRY_VERIFY(s.settled());
        s.model.hasError = true;
        s.model.errorMessage = QStringLiteral("加载推荐数据失败，请重试");
        s.model.setInitialLoading(true);
        QVERIFY(!s.page->loadingView()->isHidden());
        QVERIFY(s.page->errorOverlay()->isHidden());
        QCOMPARE(s.page->shownSections(), QStringList{"recommendLoading"});
        s.model.setInitialLoading(false);
        QVERIFY(!s.page->errorOverlay()->isHidden());
        QCOMPARE(s.page->errorOverlay()->geometry(), s.page->rect());
        // The retry reloads the recommend tab's blocks.
        s.server.clearLog();
        s.page->retryButton()->click();
        QTRY_COMPARE(s.server.count("GET", kRecPageHome + "get-home-category-albums"), std::size_t(1));
        QTRY_COMPARE(s.server.count("GET", kRecPageHome + "get-hot-tags"), std::size_t(1));
        QTRY_VERIFY(s.page->errorOverlay()->isHidden());
    }

    void theSearchReturnSwitchesToTheCategoryTab_data() {
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QList<int>>("switched");
        QTest::newRow("true") << QVariant(true) << QList<int>{3};
        QTest::newRow("false") << QVariant(false) << QList<int>{};
        QTest::newRow("nothing") << QVariant() << QList<int>{};
    }
    void theSearchReturnSwitchesToTheCategoryTab() {
        QFETCH(QVariant, result);
        QFETCH(QList<int>, switched);
        RecommendPageScreen s;
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.page->searchButton()->accessibleName(), QStringLiteral("搜索"));
        s.page->searchButton()->click();
        QTRY_COMPARE(s.router->currentLocation(), QStringLiteral("/search/main"));
        s.router->pop(result);
        QTest::qWait(50);
        QCOMPARE(s.switched, switched);
    }

    void theSelectedTabTappedAgainStoresAndLoadsNothing() {
        RecommendPageScreen s;
        QTRY_VERIFY(s.settled());
        const int id = s.model.currentRequestId();
        s.page->scrollController()->setValue(0);
        s.page->tabBar()->onSelected(QString());
        QCOMPARE(s.model.currentRequestId(), id);
        QVERIFY(!s.page->pendingRestoreTabId());
    }

    void aCategoryTabShowsItsBlocks() {
        RecommendPageScreen s;
        s.answer("GET", kRecPageHome + "get-top-categories", 200,
                 QStringLiteral(R"({"items":[{"id":"c1","name":"故事"}]})"));
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.model.topTabs.size(), 2);
        QCOMPARE(s.page->tabBar()->tabs().size(), 2);
        // Categories give no all-channels entry.
        QVERIFY(!s.page->tabBar()->allEntry()->isVisible());
        s.page->tabBar()->onSelected(QStringLiteral("c1"));
        QCOMPARE(s.page->pendingRestoreTabId(), std::optional<QString>(QStringLiteral("c1")));
        QTRY_VERIFY(!s.model.initialLoading);
        QCOMPARE(s.page->shownSections(), (QStringList{"_banner", "_normalWidget", "_bigCategoryWidget"}));
        QTRY_VERIFY(!s.page->pendingRestoreTabId());
        QCOMPARE(s.model.scrollOffsetOf(QString()), 0.0);
    }
};

QY_TEST_MAIN(TestHomeRecommendPage)
#include "tst_home_recommend_page.moc"
