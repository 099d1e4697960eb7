// Time from a play request to audible playback, and the processor time of playing, for the playback engine
// against a bare libmpv handle with the player plugin's options. Both load the same loopback URL (a WAV tone
// from the fake backend); rounds alternate between them, and each figure is the median of its rounds. The engine
// is measured twice: as it is, and without its fixed settle time after stopping the player before a load.
//
// Usage: bench_time_to_audio [rounds] [cpu-seconds]
#include "bare_mpv.h"
#include "bench_support.h"
#include "engine_bench_support.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "sample_catalogue.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "service/audio_player_service.h"
#include "utils/log_utils.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

MediaItem toneItem(const std::string &url, int round) {
    MediaItem item;
    item.id = QString::fromStdString(url);
    item.title = QStringLiteral("Tone %1").arg(round);
    item.extras.insert(QStringLiteral("playingEpisodeId"), QStringLiteral("tone-%1").arg(round));
    return item;
}

double engineRound(AudioPlayerService &engine, const std::string &url, int round) {
    QElapsedTimer since;
    since.start();
    engine.playMediaItem(toneItem(url, round));
    const double seconds = waitForAudio(engine, since);
    runInEventLoop(stopEngine(&engine), 10000);
    return seconds;
}

void spin(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = nullptr; // keep the figures readable
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1]) | 1) : 11;
    const int cpuSpan = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

    FakeBackend server;
    if (!server.start())
        return 1;
    server.serveFile("/media/tone.wav", makeWavTone(6, 440, 44100), "audio/wav");
    server.serveFile("/media/long.wav", makeWavTone(cpuSpan + 10, 440, 44100), "audio/wav");
    const std::string url = server.baseUrl() + "/media/tone.wav";
    const std::string longUrl = server.baseUrl() + "/media/long.wav";

    BenchEngine bench(server);
    AudioPlayerService *engine = bench.engine;
    BareMpv bare;

    // Warm both: the first load of a process pays for codec and network set-up.
    engineRound(*engine, url, 0);
    bare.timeToAudio(url);
    bare.stop();

    std::vector<double> bareTimes, engineTimes, engineNoSettleTimes;
    int round = 1;
    for (int i = 0; i < rounds; ++i) {
        const auto bareRound = [&] {
            bareTimes.push_back(bare.timeToAudio(url));
            bare.stop();
        };
        const auto withSettle = [&] {
            AudioPlayerService::setStopSettleDelayForBench(300ms);
            engineTimes.push_back(engineRound(*engine, url, round++));
        };
        const auto withoutSettle = [&] {
            AudioPlayerService::setStopSettleDelayForBench(0ms);
            engineNoSettleTimes.push_back(engineRound(*engine, url, round++));
        };
        // Rotate the order so no kind always runs right after another.
        switch (i % 3) {
        case 0:
            bareRound(), withSettle(), withoutSettle();
            break;
        case 1:
            withSettle(), withoutSettle(), bareRound();
            break;
        default:
            withoutSettle(), bareRound(), withSettle();
            break;
        }
    }
    AudioPlayerService::setStopSettleDelayForBench(300ms);

    // Processor time of playing, each for the same span of the long tone.
    const double bareCpuStart = cpuSeconds();
    bare.playFor(longUrl, std::chrono::seconds(cpuSpan));
    const double bareCpu = cpuSeconds() - bareCpuStart;
    bare.stop();
    engine->playMediaItem(toneItem(longUrl, round++));
    QElapsedTimer started;
    started.start();
    waitForAudio(*engine, started);
    const double engineCpuStart = cpuSeconds();
    spin(std::chrono::seconds(cpuSpan));
    const double engineCpu = cpuSeconds() - engineCpuStart;
    const bool stillPlaying = engine->isPlaying();

    const double bareMedian = medianOf(bareTimes);
    const double engineMedian = medianOf(engineTimes);
    const double noSettleMedian = medianOf(engineNoSettleTimes);
    std::printf("medians of %d rounds each; time from the play request to a position past zero while playing\n",
                rounds);
    std::printf("target: engine without the 300 ms settle at most 1.3x bare libmpv; CPU while playing at most 1.2x\n");
    std::printf("bare libmpv time to audio: %.1f ms\n", bareMedian * 1000);
    std::printf("engine time to audio: %.1f ms\n", engineMedian * 1000);
    std::printf("engine time to audio without the settle wait: %.1f ms\n", noSettleMedian * 1000);
    std::printf("bare libmpv CPU over %d s of playing: %.3f s\n", cpuSpan, bareCpu);
    std::printf("engine CPU over %d s of playing: %.3f s%s\n", cpuSpan, engineCpu,
                stillPlaying ? "" : " (stopped early)");
    std::printf("ratio with the settle wait: %.2f\n", engineMedian / bareMedian);
    std::printf("ratio: %.2f\n", noSettleMedian / bareMedian);
    std::printf("CPU ratio: %.2f\n", engineCpu / std::max(bareCpu, 1e-6));
    return 0;
}
