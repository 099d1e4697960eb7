#pragma once

#include "fake_backend.h"

#include <optional>
#include <string>

// A fault the sample server can be started with, for the GET requests of one path:
//   "PATH"           a list whose one item has an id of the wrong type, so the page reading it shows its load error
//                    (also "PATH=wrong-type");
//   "PATH=500"       an HTTP 500 with an error body, as a failing server answers;
//   "PATH=delay:MS"  the path's own answer, MS milliseconds late, so the page's loading state can be looked at;
//   "PATH=500,delay:MS", "PATH=wrong-type,delay:MS"  that answer, that late (a page may show the error of an answer
//                    only when it comes after its others).
struct SamplePathFault {
    std::string path;
    FakeFault fault;
};

// The fault a spec describes; none when it is not one of the forms above (why says what is wrong).
std::optional<SamplePathFault> parseSamplePathFault(const std::string &spec, std::string *why = nullptr);

// Puts the fault in force on the server; faults given earlier answer first where two paths match.
void installSamplePathFault(FakeBackend &backend, const SamplePathFault &fault);
