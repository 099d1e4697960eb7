#pragma once

// What the playback-engine benches share: waiting for audible playback and stopping between rounds.
#include "bench_support.h"

#include "service/audio_player_service.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <stdexcept>

// Runs the event loop until the engine plays with its position past zero; seconds since start.
inline double waitForAudio(AudioPlayerService &engine, const QElapsedTimer &since) {
    using namespace std::chrono_literals;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (engine.isPlaying() && engine.currentPosition() > 0ms)
            loop.quit();
    });
    QTimer::singleShot(20000, &loop, [&] { loop.exit(1); });
    poll.start();
    if (loop.exec() != 0)
        throw std::runtime_error("the engine played nothing within 20 s");
    return double(since.nsecsElapsed()) / 1e9;
}

inline QCoro::Task<bool> stopEngine(AudioPlayerService *engine) {
    co_await engine->stop();
    co_return true;
}
