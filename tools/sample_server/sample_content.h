#pragma once

#include "fake_content_endpoints.h"

class FakeBackend;

// The content endpoints over the sample catalogue. The sample account starts with subscriptions, favourites, searches
// and a play history, so its library pages have something to show on first run; a guest and a new account start
// with none. A signed-in caller is known by the account tokenAccounts names for its token; without tokenAccounts
// every caller is a guest.
void installSampleContent(FakeBackend &backend, FakeTokenAccounts tokenAccounts = {});
