#pragma once

#include "fake_content_endpoints.h"

class FakeBackend;

// The home area over the sample catalogue: banners of every kind a tap acts on (podcast, episode, album, in-app
// web page, external page), category blocks and legacy top categories with their banners and albums, today's
// episodes, hot tags and their episodes, the two badge counters (a signed-in listener's; a guest's are 0), a latest
// app version newer than this build, and the onboarding tag choice (a signed-in listener's). tokenAccounts says which
// account holds a bearer token; without it any token signs a listener in.
void installSampleHome(FakeBackend &backend, FakeTokenAccounts tokenAccounts = {});
