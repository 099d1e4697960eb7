// The FAQ and terms pages on real widgets offscreen, opened through their routes.
#include "route_screens.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "screen/mine/my_service_page.h"
#include "screen/mine/question_page.h"
#include "screen/mine/setting_page.h"
#include "vm/mine/question_view_model.h"
#include "widget/page_title_bar.h"

#include <QAccessible>
#include <QLabel>
#include <QtTest>

#include <optional>

namespace {
// Opens one info page per test and records what the app asks to navigate to. `open` pushes a route
// on real screens, while `pushed` collects the name and arguments of each `NavigateUtils` push
// request. `listener` is the context object of that connection, so its destruction ends the
// recording and the lambda cannot run on a dead fixture.
struct InfoPagesFixture {
    TestEnv env;
    std::optional<RouteScreens> screens;
    std::vector<QCoro::Task<QVariant>> pushes;
    QObject listener;
    QList<QPair<QString, QVariantMap>> pushed;

    InfoPagesFixture() {
        // Awaited first, because the terms test then uses the store through the synchronous
        // `UserData::instance()`.
        awaitTask(UserData::getInstance());
        QObject::connect(
            &NavigateUtils::instance(), &NavigateUtils::pushRequested, &listener,
            [this](const QString &name, const QVariant &arguments) { pushed << qMakePair(name, arguments.toMap()); });
    }
    ~InfoPagesFixture() {
        // The widgets go while `env` still exists, and the short wait gives deferred deletions a
        // turn before the other members are destroyed.
        screens.reset();
        QTest::qWait(20);
    }
    // The push task is kept in `pushes` so that it outlives this call. A missing page aborts the
    // run, so callers use the result without a null check.
    template <class Page> Page *open(const QString &location) {
        screens.emplace();
        pushes.push_back(screens->router->push(location));
        auto *page = screens->page<Page>();
        if (!page)
            qFatal("the route did not build the page");
        return page;
    }
};

// Returns the indexes of the open rows in ascending order, and aborts when a row's visible answer,
// accessible state and arrow do not agree.
QList<int> openRows(const QuestionPage *page) {
    QList<int> open;
    for (int i = 0; i < page->heads().size(); ++i) {
        const bool shown = page->answers().at(i)->isVisible();
        const QAccessible::State state = QAccessible::queryAccessibleInterface(page->heads().at(i))->state();
        // Expanded and collapsed must be opposites: an open row passes with true and false, while
        // a row with both flags equal fails even if its answer is drawn correctly.
        if (shown != state.expanded || state.expanded == state.collapsed || !state.expandable)
            qFatal("a row's answer and its announced state disagree");
        if (page->heads().at(i)->arrowAsset() != (shown ? QStringLiteral(":/images/mine/ic_arrow_up.webp")
                                                        : QStringLiteral(":/images/mine/ic_arrow_right.webp")))
            qFatal("a row's arrow does not match its state");
        if (shown)
            open << i;
    }
    return open;
}
} // namespace

class TestMineInfoPages : public QObject {
    Q_OBJECT

private slots:
    void theFaqOpensWithFiveRowsTheFirstOpen() {
        InfoPagesFixture f;
        auto *page = f.open<QuestionPage>(QStringLiteral("/mine/question"));
        QCOMPARE(page->heads().size(), 5);
        QCOMPARE(page->findChild<PageTitleBar *>()->title(), QStringLiteral("常见问题"));
        for (QuestionHeadButton *head : page->heads()) {
            QCOMPARE(head->text(), QStringLiteral("视音频下载后怎么查看文件?"));
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(head);
            QCOMPARE(node->role(), QAccessible::Button);
            // The head is announced as a single button, with no child nodes for its text or arrow.
            QCOMPARE(node->childCount(), 0);
        }
        QCOMPARE(openRows(page), QList<int>{0});
        QVERIFY(page->answers().first()->text().startsWith(QStringLiteral("1.如是存储在手机中")));
    }

    void tappingAQuestionTogglesItsRow_data() {
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QList<int>>("open");
        QTest::newRow("the first closes") << QList<int>{0} << QList<int>{};
        QTest::newRow("the first closes and opens again") << QList<int>{0, 0} << QList<int>{0};
        // Row 0 is open from the start and rows are independent, so tapping 3 gives {0, 3} and
        // does not close row 0.
        QTest::newRow("two open at once") << QList<int>{3} << QList<int>{0, 3};
        QTest::newRow("all but the first") << QList<int>{0, 1, 2, 3, 4} << QList<int>{1, 2, 3, 4};
    }
    void tappingAQuestionTogglesItsRow() {
        QFETCH(QList<int>, taps);
        QFETCH(QList<int>, open);
        InfoPagesFixture f;
        auto *page = f.open<QuestionPage>(QStringLiteral("/mine/question"));
        for (int tap : taps)
            QTest::mouseClick(page->heads().at(tap), Qt::LeftButton);
        QCOMPARE(openRows(page), open);
    }

    void theTermsRowsOpenTheStoredDocuments_data() {
        QTest::addColumn<bool>("agreementRow");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("title");
        QTest::newRow("agreement stored") << true << "https://terms.example.com/a"
                                          << "用户协议";
        // An empty address is no reason to stay: the tap is still expected to push "/web", with an
        // empty "webUrl".
        QTest::newRow("agreement not stored") << true << ""
                                              << "用户协议";
        QTest::newRow("privacy stored") << false << "https://terms.example.com/p"
                                        << "隐私协议";
    }
    void theTermsRowsOpenTheStoredDocuments() {
        QFETCH(bool, agreementRow);
        QFETCH(QString, stored);
        QFETCH(QString, title);
        InfoPagesFixture f;
        // Stored before the page opens, so the value is there whether the page reads it when built
        // or when tapped.
        awaitTask(UserData::instance().setStringValue(
            agreementRow ? PrefKeys::userAgreementUrl : PrefKeys::privacyPolicyUrl, stored));
        auto *page = f.open<MyServicePage>(QStringLiteral("/mine/service"));
        QCOMPARE(page->findChild<PageTitleBar *>()->title(), QStringLiteral("服务条款"));
        SettingRow *row = agreementRow ? page->userAgreementRow() : page->privacyPolicyRow();
        QCOMPARE(row->accessibleName(), title);
        // Cleared so that the count of one below covers the click alone.
        f.pushed.clear();
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(f.pushed.size(), 1);
        QCOMPARE(f.pushed[0].first, QStringLiteral("/web"));
        // The whole map is compared, so an extra argument fails as surely as a missing one.
        QCOMPARE(f.pushed[0].second, (QVariantMap{{"webTitle", title}, {"webUrl", stored}}));
    }
};

QY_TEST_MAIN(TestMineInfoPages)
#include "tst_mine_info_pages.moc"
