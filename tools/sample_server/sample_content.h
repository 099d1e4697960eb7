#pragma once

class FakeBackend;

// The content endpoints over the sample catalogue, with a few subscriptions, favourites and searches that
// every caller starts with, so the library pages have something to show on first run.
void installSampleContent(FakeBackend &backend);
