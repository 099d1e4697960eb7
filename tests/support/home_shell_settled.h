#pragma once

#include "fake_backend.h"
#include "repository/me_repository.h"
#include "route/page_stack.h"
#include "screen/home/home_parent_page.h"
#include "vm/home/home_parent_view_model.h"

#include <QTest>

// What the home shell asks the backend for on its own when it first shows, answered, so that a fixture counting
// toasts sees only its own case's: unanswered, each of these would end in a network toast at a moment set by the
// request's timing. Call before the fake backend starts.
inline void serveHomeShellStart(FakeBackend &server) {
    // A signed-out listener's device registration.
    server.routeJson("POST", MeRepository::devicePath.toStdString(), R"({"id":"device-1"})");
    // The subscription tab's first read of the strip (none here, so it asks for no episodes).
    server.routeJson("GET", "/api/subscription/flutter/mine", R"({"items":[],"totalCount":0})");
}

// The home shell at the root of the stack asks the playback engine, once after its first frame, to restore the
// last played episode. Fixtures that count requests or engine calls from a later point wait for that restore to
// be over first. True at once without a home shell on the stack.
inline bool homeShellSettled(const PageStack &stack, int timeoutMs = 5000) {
    HomeParentPage *home = stack.findChild<HomeParentPage *>();
    if (!home)
        return true;
    HomeParentViewModel *model = home->parentViewModel();
    return QTest::qWaitFor([model] { return model->playHistoryLoaded && !model->isLoadingPlayHistory; }, timeoutMs);
}
