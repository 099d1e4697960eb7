#pragma once

#include <functional>
#include <string>

class FakeBackend;

// The CDN probe endpoints: a configuration with one control and two subject targets on files the sample
// catalogue serves, a report endpoint that shows each batch's id and sample count on the console, and the
// install-funnel endpoint, which shows each step it is told.
void installSampleProbeEndpoints(FakeBackend &backend, const std::function<void(const std::string &)> &console);
