#pragma once

#include "json/json.h"

#include <string>

class FakeBackend;

// The sample livestreams as the service sends them, their sources on tones this server plays
// ("<serverBase>/live/...").
qy::ordered_json sampleLivestreams(const std::string &serverBase);

// The livestream list (also by podcast), one livestream, the favourite toggle and the favourites (kept in memory),
// and the listening sessions: start, heartbeat and end. A heartbeat or end for a session this server does not
// know answers 404.
void installSampleLivestreams(FakeBackend &backend);
