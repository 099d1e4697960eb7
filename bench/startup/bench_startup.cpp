// Time from process start to the first paint of the root view, against an empty Qt window
// started the same way, and against a window that shows the same Chinese title (the cost of
// loading fonts, which any window with text pays). The probes run interleaved, in an order that
// rotates every round, after a warm-up run of each, each in a fresh home (offscreen unless a
// display is set); the figures are medians.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
std::optional<double> timeToFirstPaint(const QString &program, const QStringList &arguments) {
    QTemporaryDir home; // a fresh install each run: no preferences yet
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    bool painted = false;
    QByteArray output;
    while (!painted && timer.elapsed() < 20000) {
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
            break;
        output += process.readAllStandardOutput();
        painted = output.contains("first-paint");
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!process.waitForFinished(5000))
        process.kill();
    if (!painted) {
        std::fprintf(stderr, "%s: no first paint\n%s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString baselineProbe = dir.filePath(QStringLiteral("empty_window_probe"));
    struct Side {
        QString program;
        QStringList arguments;
        std::vector<double> ms;
    };
    Side sides[] = {{dir.filePath(QStringLiteral("startup_probe")), {}, {}},
                    {baselineProbe, {}, {}},
                    {baselineProbe, {QStringLiteral("--text")}, {}}};
    constexpr int kSides = 3;

    // Warm-up: the first start of each pays for cold caches (libraries, fonts).
    for (const Side &side : sides) {
        if (!timeToFirstPaint(side.program, side.arguments))
            return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < kSides; ++i) {
            Side &side = sides[(round + i) % kSides];
            const auto ms = timeToFirstPaint(side.program, side.arguments);
            if (!ms)
                return 1;
            side.ms.push_back(*ms);
        }
    }
    const double ours = median(sides[0].ms);
    const double empty = median(sides[1].ms);
    const double text = median(sides[2].ms);
    std::printf("rounds: %d\n", rounds);
    std::printf("startup to first paint: %.1f ms\n", ours);
    std::printf("empty window to first paint: %.1f ms\n", empty);
    std::printf("window with the title to first paint: %.1f ms\n", text);
    std::printf("ratio to the window with the title: %.2f\n", ours / text);
    std::printf("ratio: %.2f\n", ours / empty);
    return 0;
}
