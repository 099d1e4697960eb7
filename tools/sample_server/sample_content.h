#pragma once

#include "fake_content_endpoints.h"

class FakeBackend;

// The content endpoints over the sample catalogue, with a few subscriptions, favourites and searches that
// every caller starts with, so the library pages have something to show on first run. A signed-in caller is
// known by the account tokenAccounts names for its token.
void installSampleContent(FakeBackend &backend, FakeTokenAccounts tokenAccounts = {});
