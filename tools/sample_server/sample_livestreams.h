#pragma once

#include "fake_content_endpoints.h"
#include "json/json.h"

#include <string>

class FakeBackend;

// The sample livestreams as the service sends them, their sources on tones this server plays
// ("<serverBase>/live/...").
qy::ordered_json sampleLivestreams(const std::string &serverBase);

// The livestream list (also by podcast), one livestream, the favourite toggle and the favourites (kept in memory per
// signed-in account; the sample account starts with three; a guest has none and may not add any), and the listening
// sessions, a guest's too: start, heartbeat and end. A heartbeat or end for a session this server does not know
// answers 404. tokenAccounts says which account holds a bearer token; without it the token names the account.
void installSampleLivestreams(FakeBackend &backend, FakeTokenAccounts tokenAccounts = {});
