#pragma once

class FakeBackend;

// Editorial channels over the sample catalogue and livestreams: the channel home, the navigation, each channel's
// item list (more than one page, with a few entries of kinds the client does not know), channel pages with
// banners, featured items and section previews, and the section album pages. A channel page and its sections
// answer to the channel's id and to its short key. The episode behind an item comes from the content endpoints.
void installSampleChannels(FakeBackend &backend);
