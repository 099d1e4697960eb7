#pragma once

class FakeBackend;

// The home area over the sample catalogue: banners of every kind a tap acts on (podcast, episode, album, in-app
// web page, external page), category blocks and legacy top categories with their banners and albums, today's
// episodes, hot tags and their episodes, the two badge counters, a latest app version newer than this build, and
// the onboarding tag choice.
void installSampleHome(FakeBackend &backend);
