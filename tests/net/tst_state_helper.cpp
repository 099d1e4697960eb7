/*
 * Checks that StateHelper::has reports a page type from the construction of a StateEx until one of
 * that type is destroyed. The StateEx objects register themselves, so the end of a scope or a
 * unique_ptr reset plays the part of disposing a page.
 */
#include "test_env.h"

#include "net/state_helper.h"

#include <QtTest>

#include <memory>

class TestStateHelper : public QObject {
    Q_OBJECT
private slots:
    void aMountedPageIsKnownUntilItIsDisposed() {
        TestEnv env;
        QVERIFY(!StateHelper::has(PageType::loginPage));
        {
            StateEx page(PageType::loginPage);
            QVERIFY(StateHelper::has(PageType::loginPage));
        }
        QVERIFY(!StateHelper::has(PageType::loginPage));
    }

    // One entry per page type: disposing either of two mounted login pages removes the type.
    void disposingOneOfTwoLoginPagesRemovesTheEntry_data() {
        QTest::addColumn<bool>("disposeFirst");
        QTest::newRow("older page disposed") << true;
        QTest::newRow("newer page disposed") << false;
    }
    void disposingOneOfTwoLoginPagesRemovesTheEntry() {
        QFETCH(bool, disposeFirst);
        TestEnv env;
        auto first = std::make_unique<StateEx>(PageType::loginPage);
        auto second = std::make_unique<StateEx>(PageType::loginPage);
        QVERIFY(StateHelper::has(PageType::loginPage));
        if (disposeFirst)
            first.reset();
        else
            second.reset();
        // The other page is still alive at this point, so has() tells whether the type is
        // registered and not how many pages exist. The third page then mounts beside that
        // survivor.
        QVERIFY(!StateHelper::has(PageType::loginPage));
        // Mounting again registers the type anew.
        StateEx third(PageType::loginPage);
        QVERIFY(StateHelper::has(PageType::loginPage));
    }
};

QY_TEST_MAIN(TestStateHelper)
#include "tst_state_helper.moc"
