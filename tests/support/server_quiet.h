#pragma once

#include "fake_backend.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstddef>

// Lets the loop run until the server has had no new request for quietMs (the page has what it asked for), or
// until boundMs have passed; the caller checks what it expects afterwards.
inline void waitUntilServerQuiet(const FakeBackend &server, int quietMs, int boundMs) {
    std::size_t seen = 0;
    QElapsedTimer sinceLastRequest;
    sinceLastRequest.start();
    (void)QTest::qWaitFor(
        [&] {
            const std::size_t now = server.requests().size();
            if (now != seen) {
                seen = now;
                sinceLastRequest.restart();
            }
            return sinceLastRequest.elapsed() >= quietMs;
        },
        boundMs);
}
