// Time from process start to the root view's first paint, for the host's start-up path.
// Runs the probe program several times (offscreen unless a display is set) and reports the median.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QString probe = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("startup_probe"));

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home; // a fresh install each run: no preferences yet
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        process.start(probe, {});
        bool painted = false;
        while (process.state() != QProcess::NotRunning || process.bytesAvailable()) {
            process.waitForReadyRead(100);
            if (process.readAllStandardOutput().contains("first-paint")) {
                painted = true;
                break;
            }
            if (timer.elapsed() > 20000)
                break;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        process.waitForFinished(5000);
        if (!painted) {
            std::fprintf(stderr, "run %d: no first paint\n%s\n", i, process.readAllStandardError().constData());
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("startup to first paint: median %.1f ms, min %.1f ms, max %.1f ms over %d runs\n",
                times[times.size() / 2], times.front(), times.back(), runs);
    return 0;
}
