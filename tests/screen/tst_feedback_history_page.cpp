#include "fake_backend.h"
#include "fake_plugins.h"
#include "home_shell_settled.h"
#include "test_env.h"

#include "cw/pull_to_refresh.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "screen/mine/feedback_history_card.h"
#include "cw/pull_to_refresh.h"
#include "screen/mine/feedback_history_page.h"
#include "tavro_app.h"
#include "utils/image_utils.h"
#include "vm/mine/feedback_history_view_model.h"
#include "widget/paged_list_view.h"

#include "json/json.h"

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {
using HistoryJson = qy::ordered_json;
const std::string kHistoryPath = "/api/podcast-management/comments/flutter/mine-top-level-podcast-or-app-comments";

HistoryJson historyItem(int i) {
    return HistoryJson{{"id", "c-" + std::to_string(i)},
                       {"text", "反馈 " + std::to_string(i)},
                       {"entityType", 1},
                       {"appCommentType", 3},
                       {"platformType", 32},
                       {"creationTime", "2024-03-05T09:07:00Z"}};
}

// The listener's feedback, served a page at a time. Handlers run on the server's threads.
struct HistoryItems {
    std::mutex mutex;
    std::vector<HistoryJson> all;
    std::string broken; // served instead when set
};

struct HistoryFixture {
    TestEnv env;
    FakeBackend server;
    std::shared_ptr<HistoryItems> items = std::make_shared<HistoryItems>();
    std::unique_ptr<TavroApp> view;
    std::vector<QCoro::Task<QVariant>> pushes;

    HistoryFixture() {
        serveHomeShellStart(server);
        server.route("GET", kHistoryPath, [i = items](const FakeRequest &request) {
            std::lock_guard lock(i->mutex);
            if (!i->broken.empty())
                return FakeResponse{200, i->broken, "application/json", {}};
            const std::size_t skip = std::stoul(request.queryParam("SkipCount"));
            const std::size_t max = std::stoul(request.queryParam("MaxResultCount"));
            HistoryJson page = HistoryJson::array();
            for (std::size_t k = skip; k < i->all.size() && page.size() < max; ++k)
                page.push_back(i->all[k]);
            return FakeResponse{200, HistoryJson{{"items", page}}.dump(), "application/json", {}};
        });
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-1")));
        AppNet::resetForTests();
        view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        if (!homeShellSettled(stack()))
            qFatal("the home shell did not settle");
    }
    ~HistoryFixture() {
        while (stack().canPop())
            stack().pop();
        QTest::qWait(100);
        view.reset();
    }
    void serve(std::vector<HistoryJson> all) {
        std::lock_guard lock(items->mutex);
        items->all = std::move(all);
    }
    PageStack &stack() const { return *view->navigator(); }
    FeedbackHistoryPage *open() {
        server.clearLog();
        pushes.push_back(AppRouter::router()->push(QStringLiteral("/mine/feedbackHistory")));
        return qobject_cast<FeedbackHistoryPage *>(stack().currentPage());
    }
    QList<int> skipsAsked() const {
        QList<int> skips;
        for (const FakeRequest &request : server.requests())
            if (request.path == kHistoryPath) {
                if (request.queryParam("MaxResultCount") != "10")
                    skips << -1;
                else
                    skips << std::stoi(request.queryParam("SkipCount"));
            }
        return skips;
    }
    static bool finished(FeedbackHistoryPage *page) {
        return QTest::qWaitFor(
            [page] {
                const PagingStatus status = page->controller()->status();
                return !page->controller()->isRequestRunning() &&
                       (status == PagingStatus::completed || status == PagingStatus::noItemsFound);
            },
            5000);
    }
};

QList<FeedbackHistoryCard *> historyCards(FeedbackHistoryPage *page) {
    QList<FeedbackHistoryCard *> cards;
    for (QWidget *row : page->list()->builtRows())
        if (auto *card = qobject_cast<FeedbackHistoryCard *>(row))
            cards << card;
    return cards;
}

QString historyStateName(FeedbackHistoryPage *page) {
    QWidget *state = page->list()->shownStateView();
    return state ? state->objectName() : QString();
}
} // namespace

class TestFeedbackHistoryPage : public QObject {
    Q_OBJECT
private slots:
    void titleBarHasBackTitleAndNewFeedback();
    void pagesOfTenAskForMore_data();
    void pagesOfTenAskForMore();
    void anUnreadableAnswerIsLoggedAndShowsTheEmptyState();
    void cardsShowKindPodcastTextAndCounts_data();
    void cardsShowKindPodcastTextAndCounts();
    void aCardOpensItsChat();
    void aSentFeedbackReloadsTheList_data();
    void aSentFeedbackReloadsTheList();
    void pullingDownReloads();
};

void TestFeedbackHistoryPage::titleBarHasBackTitleAndNewFeedback() {
    HistoryFixture f;
    FeedbackHistoryPage *page = f.open();
    QVERIFY(page);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("反馈"));
    QCOMPARE(page->backButton()->accessibleName(), QStringLiteral("返回"));
    QCOMPARE(page->addButton()->toolTip(), QStringLiteral("新建反馈"));
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    QTRY_COMPARE(f.stack().currentLocation(), QStringLiteral("/"));
}

void TestFeedbackHistoryPage::pagesOfTenAskForMore_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("skips");
    QTest::addColumn<QString>("end");
    QTest::newRow("9 end the list") << 9 << QList<int>{0} << "noMoreItems";
    QTest::newRow("10 ask for the next page") << 10 << QList<int>{0, 10} << "noMoreItems";
    QTest::newRow("23 take three pages") << 23 << QList<int>{0, 10, 20} << "noMoreItems";
    QTest::newRow("none: the empty state") << 0 << QList<int>{0} << "feedbackHistoryEmpty";
}

void TestFeedbackHistoryPage::pagesOfTenAskForMore() {
    QFETCH(int, count);
    QFETCH(QList<int>, skips);
    QFETCH(QString, end);
    HistoryFixture f;
    std::vector<HistoryJson> all;
    for (int i = 0; i < count; ++i)
        all.push_back(historyItem(i));
    f.serve(all);
    FeedbackHistoryPage *page = f.open();
    QVERIFY(page);
    // A tall window: every card is in view, so the list asks until the end.
    f.view->resize(1280, 3000);
    QVERIFY(HistoryFixture::finished(page));
    QCOMPARE(page->controller()->itemCount(), count);
    QCOMPARE(f.skipsAsked(), skips);
    if (end == "noMoreItems")
        QTRY_COMPARE(page->list()->shownState(), std::optional(PagedListView::StateView::noMoreItems));
    else
        QTRY_COMPARE(historyStateName(page), end);
}

void TestFeedbackHistoryPage::anUnreadableAnswerIsLoggedAndShowsTheEmptyState() {
    HistoryFixture f;
    {
        std::lock_guard lock(f.items->mutex);
        f.items->broken = R"({"items":[{"id":5}]})";
    }
    f.env.clearLog();
    FeedbackHistoryPage *page = f.open();
    QVERIFY(page);
    QVERIFY(HistoryFixture::finished(page));
    QTRY_COMPARE(historyStateName(page), QStringLiteral("feedbackHistoryEmpty"));
    QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("查询反馈列表失败: ")).size(), 1);
    QStringList texts;
    for (QLabel *label : page->list()->shownStateView()->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    QCOMPARE(texts, QStringList{"暂无反馈记录"});
}

void TestFeedbackHistoryPage::cardsShowKindPodcastTextAndCounts_data() {
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<QString>("podcast"); // "" without a podcast box
    QTest::addColumn<bool>("defaultLogo");
    QTest::addColumn<QStringList>("counts");
    QTest::newRow("app feedback with two pictures")
        << QByteArray(R"({"id":"a","text":"t","entityType":2,"appCommentType":4,"platformType":128,)"
                      R"("attachments":[{"id":"p1"},{"id":"p2"}],"replyCount":0})")
        << QStringList{"APP", "功能异常", "Android"} << "" << false << QStringList{"2 张图片"};
    QTest::newRow("a nameless podcast without logo and three replies")
        << QByteArray(R"({"id":"b","text":"t","entityType":1,"podcastCommentType":2,"podcast":{},"replyCount":3})")
        << QStringList{"播客", "见证"} << "未知播客" << true << QStringList{"3 条回复"};
    QTest::newRow("a named podcast, no counts")
        << QByteArray(R"({"id":"c","text":"t","podcastCommentType":1,"platformType":1,)"
                      R"("podcast":{"name":"岛屿电台","logoFullUrl":""}})")
        << QStringList{"播客", "节目反馈", "Dorel Android"} << "岛屿电台" << true << QStringList();
    QTest::newRow("both counts") << QByteArray(
                                        R"({"id":"d","appCommentType":6,"attachments":[{"id":"p"}],"replyCount":1})")
                                 << QStringList{"APP", "其他"} << "" << false << QStringList{"1 张图片", "1 条回复"};
}

void TestFeedbackHistoryPage::cardsShowKindPodcastTextAndCounts() {
    QFETCH(QByteArray, comment);
    QFETCH(QStringList, chips);
    QFETCH(QString, podcast);
    QFETCH(bool, defaultLogo);
    QFETCH(QStringList, counts);
    HistoryFixture f;
    f.serve({qy::parseJson(comment.toStdString())});
    FeedbackHistoryPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(historyCards(page).size(), 1);
    FeedbackHistoryCard *card = historyCards(page).first();
    QStringList shown;
    for (const FeedbackTag &tag : card->tags())
        shown << tag.text;
    QCOMPARE(shown, chips);
    QCOMPARE(card->showsPodcastBox(), !podcast.isEmpty());
    QCOMPARE(card->podcastName(), podcast);
    if (!podcast.isEmpty())
        QCOMPARE(card->showsDefaultLogo(), defaultLogo);
    QCOMPARE(card->countTexts(), counts);
    // A card with a counts row is taller than the same card without it.
    CommentBean plain = card->comment();
    plain.attachments.clear();
    plain.replyCount = 0;
    const int width = page->list()->viewport()->width();
    QCOMPARE(FeedbackHistoryCard::rowHeight(card->comment(), width) > FeedbackHistoryCard::rowHeight(plain, width),
             !counts.isEmpty());
    QCOMPARE(card->height(), FeedbackHistoryCard::rowHeight(card->comment(), width));
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(card);
    QCOMPARE(node->role(), QAccessible::Button);
    QVERIFY(node->text(QAccessible::Name).startsWith(chips.join(QStringLiteral("，"))));
}

void TestFeedbackHistoryPage::aCardOpensItsChat() {
    HistoryFixture f;
    HistoryJson noId = historyItem(2);
    noId.erase("id");
    f.serve({historyItem(1), noId});
    FeedbackHistoryPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(historyCards(page).size(), 2);
    for (const auto &[index, id] : {std::pair{0, QStringLiteral("c-1")}, std::pair{1, QString()}}) {
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        QTest::mouseClick(historyCards(page)[index], Qt::LeftButton, {}, QPoint(40, 30));
        QTRY_COMPARE(f.stack().currentLocation(), QStringLiteral("/mine/feedChat"));
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().at(1).toMap(), (QVariantMap{{"data", id}}));
        const QList<int> before = f.skipsAsked();
        f.stack().pop();
        QTest::qWait(200);
        // Nothing happens on return.
        QCOMPARE(f.skipsAsked(), before);
    }
}

void TestFeedbackHistoryPage::aSentFeedbackReloadsTheList_data() {
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("sent") << QVariant(true) << true;
    QTest::newRow("back without sending") << QVariant() << false;
    QTest::newRow("closed with false") << QVariant(false) << false;
}

void TestFeedbackHistoryPage::aSentFeedbackReloadsTheList() {
    QFETCH(QVariant, result);
    QFETCH(bool, reloads);
    HistoryFixture f;
    f.serve({historyItem(1)});
    FeedbackHistoryPage *page = f.open();
    QVERIFY(page);
    QVERIFY(HistoryFixture::finished(page));
    QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    QTRY_COMPARE(f.stack().currentLocation(), QStringLiteral("/mine/feedback"));
    QCOMPARE(pushed.first().at(0).toString(), QStringLiteral("/mine/feedback"));
    f.serve({historyItem(1), historyItem(2)});
    NavigatorProxy::instance().pop(result);
    QTRY_COMPARE(f.stack().currentPage(), page);
    QTest::qWait(300);
    QCOMPARE(f.skipsAsked(), reloads ? (QList<int>{0, 0}) : QList<int>{0});
    QTRY_COMPARE(page->controller()->itemCount(), reloads ? 2 : 1);
}

void TestFeedbackHistoryPage::pullingDownReloads() {
    HistoryFixture f;
    f.serve({historyItem(1)});
    FeedbackHistoryPage *page = f.open();
    QVERIFY(page);
    QVERIFY(HistoryFixture::finished(page));
    f.serve({historyItem(1), historyItem(2), historyItem(3)});
    page->list()->setFocus();
    QTest::keyClick(page->list(), Qt::Key_F5);
    QTRY_COMPARE(page->controller()->itemCount(), 3);
    QTRY_VERIFY(!page->pull()->isRefreshing());
    QCOMPARE(f.skipsAsked(), (QList<int>{0, 0}));
}

QY_TEST_MAIN(TestFeedbackHistoryPage)
#include "tst_feedback_history_page.moc"
