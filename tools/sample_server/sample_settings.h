#pragma once

#include <string>
#include <utility>
#include <vector>

class FakeBackend;

// The web pages of the server settings, compiled in from tools/sample_server/web: each path under "/web/" with
// its HTML.
const std::vector<std::pair<std::string, std::string>> &sampleWebPages();

// The server settings endpoint, the pages its addresses name and the share picture. The probe base is left
// empty: the client accepts only an https probe base, and this server speaks plain http.
void installSampleSettings(FakeBackend &backend);
