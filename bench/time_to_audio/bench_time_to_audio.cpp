// Time from a play request to audible playback, and the processor time of playing, for the playback engine
// against a bare libmpv handle with the player plugin's options. Sources: a WAV tone from a server in this process,
// and the same tone as MP3 from a server in a process of its own, as a real host would be.
// The bare handle is measured twice: loading unpaused (it plays as soon as the file is open) and loading paused and
// asking for playback once the file is open, which is how the engine loads; the latter is the like-for-like
// baseline. The engine is measured without its fixed settle time after stopping the player before a load, and,
// on the in-process WAV, with it as well. Each round runs every kind once, in an order that rotates from round to
// round; each figure gives the best round, the median and the 75th percentile.
//
// Usage: bench_time_to_audio [rounds] [cpu-seconds]
#include "bare_mpv.h"
#include "bench_support.h"
#include "engine_bench_support.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "sample_catalogue.h"
#include "server_process.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "service/audio_player_service.h"
#include "utils/log_utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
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

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const QString &path, const std::string &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// One figure: a way of getting to audio, measured once per round.
struct Kind {
    std::string name;
    std::function<double()> measure;
    std::vector<double> seconds;
};
} // namespace

int main(int argc, char **argv) {
    // The media server process: "--serve" followed by (url path, file, content type) triples.
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
        FakeBackend server;
        for (int i = 2; i + 2 < argc; i += 3)
            server.serveFile(argv[i], readFile(argv[i + 1]), argv[i + 2]);
        return serveUntilStdinCloses(server);
    }

    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = nullptr; // keep the figures readable
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1]) | 1) : 21;
    const int cpuSpan = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    FakeBackend server;
    if (!server.start())
        return 1;
    const std::string tone = makeWavTone(6, 440, 44100);
    server.serveFile("/media/tone.wav", tone, "audio/wav");
    server.serveFile("/media/long.wav", makeWavTone(cpuSpan + 10, 440, 44100), "audio/wav");

    // The same tone as MP3, encoded here, served by a process of its own.
    QTemporaryDir media;
    const QString wavPath = media.filePath(QStringLiteral("tone.wav"));
    const QString mp3Path = media.filePath(QStringLiteral("tone.mp3"));
    if (!media.isValid() || !writeFile(wavPath, tone) ||
        !encodeWithMpv(wavPath.toStdString(), mp3Path.toStdString(), "libmp3lame")) {
        std::fprintf(stderr, "cannot make the MP3 tone\n");
        return 1;
    }
    ServerProcess mediaServer(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--serve"), QStringLiteral("/media/tone.mp3"), mp3Path, QStringLiteral("audio/mpeg")});

    const std::string wavUrl = server.baseUrl() + "/media/tone.wav";
    const std::string mp3Url = mediaServer.baseUrl() + "/media/tone.mp3";
    const std::string longUrl = server.baseUrl() + "/media/long.wav";

    BenchEngine bench(server);
    AudioPlayerService *engine = bench.engine;
    BareMpv bare;
    int round = 1;

    auto bareKind = [&](const std::string &url, bool paused) {
        return [&bare, url, paused] {
            const double seconds = bare.timeToAudio(url, paused);
            bare.stop();
            return seconds;
        };
    };
    auto engineKind = [&](const std::string &url, std::chrono::milliseconds settle) {
        return [engine, &round, url, settle] {
            AudioPlayerService::setStopSettleDelayForBench(settle);
            return engineRound(*engine, url, round++);
        };
    };
    std::vector<Kind> kinds;
    kinds.push_back({"WAV in-process, bare libmpv, unpaused load", bareKind(wavUrl, false), {}});
    kinds.push_back({"WAV in-process, bare libmpv, paused load", bareKind(wavUrl, true), {}});
    kinds.push_back({"WAV in-process, engine without the settle wait", engineKind(wavUrl, 0ms), {}});
    kinds.push_back({"WAV in-process, engine", engineKind(wavUrl, 300ms), {}});
    kinds.push_back({"MP3 server process, bare libmpv, unpaused load", bareKind(mp3Url, false), {}});
    kinds.push_back({"MP3 server process, bare libmpv, paused load", bareKind(mp3Url, true), {}});
    kinds.push_back({"MP3 server process, engine without the settle wait", engineKind(mp3Url, 0ms), {}});
    const std::size_t wavBare = 1, wavEngine = 2, wavSettle = 3, mp3BareUnpaused = 4, mp3Bare = 5, mp3Engine = 6;

    const auto started = std::chrono::steady_clock::now();
    // Warm every kind: the first load of a process pays for codec and network set-up.
    for (Kind &kind : kinds)
        kind.measure();
    for (int i = 0; i < rounds; ++i) {
        // Each round starts one kind later and runs forwards or backwards in turn, so that no kind always runs
        // first, or right after the same other kind.
        const std::size_t n = kinds.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t at = i % 2 == 0 ? k : n - 1 - k;
            Kind &kind = kinds[(at + std::size_t(i / 2)) % n];
            kind.seconds.push_back(kind.measure());
        }
    }
    AudioPlayerService::setStopSettleDelayForBench(300ms);

    // Processor time of playing, each for the same span of the long tone.
    const double bareCpuStart = cpuSeconds();
    bare.playFor(longUrl, std::chrono::seconds(cpuSpan));
    const double bareCpu = cpuSeconds() - bareCpuStart;
    bare.stop();
    engine->playMediaItem(toneItem(longUrl, round++));
    QElapsedTimer playing;
    playing.start();
    waitForAudio(*engine, playing);
    const double engineCpuStart = cpuSeconds();
    spin(std::chrono::seconds(cpuSpan));
    const double engineCpu = cpuSeconds() - engineCpuStart;
    const bool stillPlaying = engine->isPlaying();

    std::printf("time from the play request to a position past zero while playing; %d rounds per figure\n", rounds);
    std::printf("target: engine without the 300 ms settle at most 1.3x bare libmpv loading paused; CPU while playing "
                "at most 1.2x\n");
    for (const Kind &kind : kinds)
        printSpread(kind.name.c_str(), kind.seconds, 1000, "ms");
    const auto ratio = [&](std::size_t ours, std::size_t base) {
        return medianOf(kinds[ours].seconds) / medianOf(kinds[base].seconds);
    };
    std::printf("bare libmpv CPU over %d s of playing: %.3f s\n", cpuSpan, bareCpu);
    std::printf("engine CPU over %d s of playing: %.3f s%s\n", cpuSpan, engineCpu,
                stillPlaying ? "" : " (stopped early)");
    std::printf("ratio WAV in-process, engine without the settle wait / bare paused load: %.2f\n",
                ratio(wavEngine, wavBare));
    std::printf("ratio WAV in-process, engine with the settle wait / bare paused load: %.2f\n",
                ratio(wavSettle, wavBare));
    std::printf("ratio MP3 server process, engine without the settle wait / bare unpaused load: %.2f\n",
                ratio(mp3Engine, mp3BareUnpaused));
    std::printf("CPU ratio: %.2f\n", engineCpu / std::max(bareCpu, 1e-6));
    std::printf("bench took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::printf("MP3 server process, engine time to audio without the settle wait: %.1f ms\n",
                medianOf(kinds[mp3Engine].seconds) * 1000);
    std::printf("ratio: %.2f\n", ratio(mp3Engine, mp3Bare));
    return 0;
}
