#pragma once

class FakeBackend;

// The CDN probe endpoints: a configuration with one control and two subject targets on files the sample
// catalogue serves, a report endpoint that prints each batch's id and sample count to stdout, and the
// install-funnel endpoint.
void installSampleProbeEndpoints(FakeBackend &backend);
