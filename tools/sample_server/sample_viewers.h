#pragma once

#include <string>

class FakeBackend;
struct SampleCatalogue;

// Episodes for the viewers: a picture episode whose first attachment is a PDF document and whose second is its
// picture (resource type 5), and an article episode with a page of its own; both with WebP covers.
void appendViewerSamples(SampleCatalogue &catalogue, const std::string &serverBase);

// Serves the covers, pictures, document and article page of those episodes.
void installSampleViewers(FakeBackend &backend);
