#pragma once

#include "sample_catalogue.h"

#include <functional>
#include <string>

class FakeBackend;

// Every endpoint and file of the sample backend; cdn says where the CDN candidates point besides the server.
// console receives the lines meant for whoever runs it (the sample account's sign-in, codes sent by e-mail). A
// request without a token the server issued is a guest's, answered as a real service answers a guest.
void installSampleServer(FakeBackend &backend, const std::function<void(const std::string &)> &console,
                         const SampleCdnOptions &cdn = {});
