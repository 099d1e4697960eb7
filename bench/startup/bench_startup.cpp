// Time from process start to the first paint of the root view, against a Qt window that shows the
// same Chinese title (it pays for loading the fonts, as any window with text does) and against an
// empty Qt window, each started the same way and reporting the same moment (first_paint_watcher.h).
// The three run interleaved, in an order that rotates every round, after a warm-up run of each,
// each in a fresh home, offscreen unless a display is set. The app's home holds settings that point
// it at a sample server that this bench runs on a free port of its own (never the build's port,
// where someone else's server may answer): its API base, its probe base and the server's CDN
// candidates, as if a refresh had cached them.
//
//   bench_startup [rounds]     (41 by default)
#include "fake_backend.h"
#include "sample_preferences.h"
#include "sample_server.h"

#include "db/pref_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "json/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
struct Start {
    double ms = 0;
    double peakMib = 0;
};

std::optional<Start> timeToFirstPaint(const QString &program, const QStringList &arguments,
                                      const QByteArray &preferences) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!preferences.isEmpty()) {
        const QString folder = home.filePath(QStringLiteral("data/qingyu-tingfang"));
        QFile file(folder + QStringLiteral("/preferences.json"));
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(preferences) != preferences.size())
            return std::nullopt;
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    std::optional<double> paintedAt;
    QByteArray output;
    // The peak line follows the paint line at once.
    while (!output.contains("peak-kib:") && timer.elapsed() < 20000) {
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
            break;
        output += process.readAllStandardOutput();
        if (!paintedAt && output.contains("first-paint"))
            paintedAt = double(timer.nsecsElapsed()) / 1e6;
    }
    // What comes after the first paint is not measured: the process is ended.
    process.kill();
    process.waitForFinished(5000);
    if (!paintedAt) {
        std::fprintf(stderr, "%s: no first paint\n%s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    Start start{*paintedAt, 0};
    const qsizetype at = output.indexOf("peak-kib:");
    if (at >= 0)
        start.peakMib = output.mid(at + 9).split('\n').value(0).trimmed().toDouble() / 1024.0;
    return start;
}

// The value below which the given share of the sorted values lies (nearest rank).
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 41;

    FakeBackend server;
    installSampleServer(server, [](const std::string &) {});
    if (!server.start()) { // a free port, chosen by the system
        std::fprintf(stderr, "cannot start the sample server on 127.0.0.1\n");
        return 1;
    }
    const QByteArray preferences = samplePreferencesJson(server.baseUrl());
    if (preferences.isEmpty()) {
        std::fprintf(stderr, "the sample server on %s gave no CDN candidates\n", server.baseUrl().c_str());
        return 1;
    }

    const QDir dir(QCoreApplication::applicationDirPath());
    const QString baselineProbe = dir.filePath(QStringLiteral("empty_window_probe"));
    struct Side {
        const char *name;
        QString program;
        QStringList arguments;
        QByteArray preferences;
        std::vector<double> ms;
        std::vector<double> peakMib;
    };
    Side sides[] = {{"app, root view", dir.filePath(QStringLiteral("startup_probe")), {}, preferences, {}, {}},
                    {"window with the title", baselineProbe, {QStringLiteral("--text")}, {}, {}, {}},
                    {"empty window", baselineProbe, {}, {}, {}, {}}};
    constexpr int kSides = 3;

    // Warm-up: the first start of each pays for cold caches (libraries, fonts).
    for (const Side &side : sides) {
        if (!timeToFirstPaint(side.program, side.arguments, side.preferences))
            return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < kSides; ++i) {
            Side &side = sides[(round + i) % kSides];
            const std::optional<Start> start = timeToFirstPaint(side.program, side.arguments, side.preferences);
            if (!start)
                return 1;
            side.ms.push_back(start->ms);
            side.peakMib.push_back(start->peakMib);
        }
    }

    std::printf("rounds: %d, order rotating; sample server on %s\n", rounds, server.baseUrl().c_str());
    std::printf("%-24s %9s %9s %9s   %s\n", "to first paint (ms)", "min", "median", "p75", "peak memory, median");
    for (const Side &side : sides) {
        std::printf("%-24s %9.1f %9.1f %9.1f   %.1f MiB\n", side.name, percentile(side.ms, 0), median(side.ms),
                    percentile(side.ms, 0.75), median(side.peakMib));
    }
    const double ours = median(sides[0].ms);
    const double title = median(sides[1].ms);
    const double empty = median(sides[2].ms);
    std::printf("ratio to the empty window: %.2f\n", ours / empty);
    std::printf("startup to first paint: %.1f ms\n", ours);
    std::printf("ratio: %.2f\n", ours / title);
    return 0;
}
