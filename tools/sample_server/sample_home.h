#pragma once

#include "fake_content_endpoints.h"

#include <optional>
#include <string>

class FakeBackend;

// The home area over the sample catalogue: banners of every kind a tap acts on (podcast, episode, album, in-app
// web page, external page), category blocks and legacy top categories with their banners and albums, today's
// episodes, hot tags and their episodes, the two badge counters (a signed-in listener's; a guest's are 0), the latest
// app version (this build's own, so nothing is offered) and the onboarding tag choice (a signed-in listener's).
// tokenAccounts says which account holds a bearer token; without it any token signs a listener in.
void installSampleHome(FakeBackend &backend, FakeTokenAccounts tokenAccounts = {});

// The version text --offer-update takes (MAJOR.MINOR.PATCH, each a number), or none when it is not one (why says
// what is wrong).
std::optional<std::string> parseSampleOfferedVersion(const std::string &text, std::string *why = nullptr);

// Makes the latest app version the server answers that version instead of this build's, so that the app offers it
// when it is newer. version is one parseSampleOfferedVersion accepts.
void installSampleUpdateOffer(FakeBackend &backend, const std::string &version);
