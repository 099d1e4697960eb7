#pragma once

#include "fake_backend.h"
#include "repository/channel_repository.h"
#include "repository/home_repository.h"
#include "repository/livestream_repository.h"
#include "repository/me_repository.h"
#include "repository/setting_repository.h"
#include "route/page_stack.h"
#include "screen/home/home_me_page.h"
#include "screen/home/home_parent_page.h"
#include "vm/home/home_parent_view_model.h"
#include "vm/home/home_recommend_view_model.h"
#include "vm/home/home_sort_view_model.h"

#include <QPointer>
#include <QTest>

// What the home shell asks the backend for on its own when it first shows, answered, so that a fixture counting
// toasts sees only its own case's: unanswered, each of these would end in a network toast at a moment set by the
// request's timing. Call before the root view is built (routes may change while the backend runs).
inline void serveHomeShellStart(FakeBackend &server) {
    // A signed-out listener's device registration.
    server.routeJson("POST", MeRepository::devicePath.toStdString(), R"({"id":"device-1"})");
    // The subscription tab's first read of the strip (none here, so it asks for no episodes).
    server.routeJson("GET", "/api/subscription/flutter/mine", R"({"items":[],"totalCount":0})");
    // The recommend tab's first load: no channels and no categories, so the strip is the recommend tab alone;
    // empty feeds; no newer version.
    const std::string empty = R"({"items":[]})";
    const std::string home = HomeRepository::homePrefix.toStdString();
    server.routeJson("GET", ChannelRepository::navigationPath.toStdString(), empty);
    server.routeJson("GET", ChannelRepository::homePath.toStdString(), empty);
    for (const char *path :
         {"get-top-categories", "get-home-banners", "get-home-category-albums", "get-today-episodes", "get-hot-tags"})
        server.routeJson("GET", home + path, empty);
    server.routeJson("GET", home + "get-comment-new-notifications-count", R"({"count":0})");
    server.routeJson("GET", home + "get-latest-version", R"({"versionCode":0})");
    server.routeJson("GET", LivestreamRepository::basePath.toStdString(), empty);
    // The me tab's settings refresh (its two addresses): nothing new stored.
    server.routeJson("GET", SettingRepository::settingsPath.toStdString(), "{}");
    // The category tab's rail (no categories: "推荐节目" alone), and its top podcasts once the tab shows.
    server.routeJson("GET", HomeSortViewModel::categoriesPath.toStdString(), empty);
    server.routeJson("GET", HomeSortViewModel::topsPath.toStdString(), empty);
}

// The home shell at the root of the stack asks the playback engine, once after its first frame, to restore the
// last played episode, and its recommend tab makes its first load. Fixtures that count requests or engine calls from a
// later point wait for that restore to be over first. True at once without a home shell on the stack.
inline bool homeShellSettled(const PageStack &stack, int timeoutMs = 5000) {
    HomeParentPage *home = stack.findChild<HomeParentPage *>();
    if (!home)
        return true;
    HomeParentViewModel *model = home->parentViewModel();
    HomeRecommendViewModel *recommend = home->recommendViewModel();
    HomeSortViewModel *sort = home->sortViewModel();
    const QPointer<HomeMePage> me = home->findChild<HomeMePage *>();
    // The recommend tab's first load, the category tab's rail and the me tab's start have ended too.
    return QTest::qWaitFor(
        [model, recommend, sort, me] {
            return model->playHistoryLoaded && !model->isLoadingPlayHistory && !recommend->initialLoading &&
                   !recommend->isLoadingTopTabs && !recommend->isLoadingLivestreams &&
                   !recommend->isLoadingChannelHome && !recommend->isCheckingVersion() &&
                   !sort->categoryList.isEmpty() && (!me || me->loadsInFlight() == 0);
        },
        timeoutMs);
}

// The me tab starts its loads again on every sign-in and sign-out event, and they go on after the shell is gone. A
// fixture that ends soon after such an event waits for them before its backend stops: a load that met the stopped
// backend would end in a network toast during the next case.
inline bool meTabLoadsSettled(const PageStack &stack, int timeoutMs = 5000) {
    const QPointer<HomeMePage> me = stack.findChild<HomeMePage *>();
    return QTest::qWaitFor([me] { return !me || me->loadsInFlight() == 0; }, timeoutMs);
}
