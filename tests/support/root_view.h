#pragma once

// The app's root view at a desktop size with its router and stored settings, for tests of sheets and dialogs that
// open over a page as the app opens them.
#include "db/user_data.h"
#include "route/page_stack.h"
#include "tavro_app.h"
#include "test_env.h"

#include <QTest>

#include <memory>

struct RootView {
    TestEnv env;
    std::unique_ptr<TavroApp> view;

    explicit RootView(QSize size = QSize(1280, 800)) {
        awaitTask(UserData::getInstance());
        view = std::make_unique<TavroApp>();
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
    }
    PageStack &stack() const { return *view->navigator(); }
    QWidget *home() const { return stack().currentPage(); }
    // The sheet or dialog on top, when it is a Sheet.
    template <typename Sheet> Sheet *sheet() const { return qobject_cast<Sheet *>(stack().topWidget()); }
};
