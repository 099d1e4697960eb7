// Covers from a warm disk cache through ImageUtils (lookup, bounded decode on a worker, hand-back to the UI
// thread), against bare QImageReader decodes of the same stored bytes at the same bounds, in the same run.
// Also reports the longest gap of the UI event loop while the cache path runs.
#include "bench_support.h"
#include "fake_backend.h"
#include "test_env.h"

#include "db/user_data.h"
#include "interfaces/standard_directories.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/image_utils.h"
#include "utils/log_utils.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QNetworkDiskCache>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>
#include <memory>

namespace {
// Distinct covers: the first gradient hue is n * 37 % 360, and since 37 and 360 share no factor,
// no two of the 200 start from the same hue.
constexpr int kCovers = 200;
// A multiple of three, so with the rotation in main each of the three ways goes first exactly
// seven times.
constexpr int kRounds = 21;

// A distinct photo-like cover: a gradient with noise, so that no two encode alike.
QByteArray cover(int n) {
    QImage image(600, 600, QImage::Format_RGB32);
    // Seeding from n alone makes the noise repeatable: a cover has the same pixels in every run of
    // the program, yet differs from its neighbours (seed 1 for n = 0, 7920 for n = 1).
    QRandomGenerator random(quint32(n) * 7919u + 1u);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 600, 600);
    gradient.setColorAt(0, QColor::fromHsv(n * 37 % 360, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i) {
        painter.fillRect(random.bounded(600), random.bounded(600), 12, 12,
                         QColor::fromRgb(random.bounded(256), random.bounded(256), random.bounded(256), 90));
    }
    // Ended before the image is encoded, so that no painter is still active on it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpeg", 85);
    return bytes;
}

// The baseline: one decode on the calling thread, with no cache around it. The size comes from the
// header, and scaling is asked of the reader before read(), so the decoder may shrink as it goes.
// It only ever shrinks: a 600x600 picture in bounds of 300x200 is read as 200x200, a smaller one
// as it is.
QImage bareDecode(const QByteArray &bytes, QSize bounds) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    if (natural.isValid() && (natural.width() > bounds.width() || natural.height() > bounds.height()))
        reader.setScaledSize(natural.scaled(bounds, Qt::KeepAspectRatio));
    return reader.read();
}

// Returns how many pictures were loaded. The arguments are taken by value because a coroutine may
// outlive the caller's temporaries; its frame keeps its own copies.
QCoro::Task<int> loadAll(QStringList urls, QSize bounds, bool together) {
    int loaded = 0;
    ImageUtils &utils = ImageUtils::getInstance();
    if (together) {
        // As a painted list asks: every row at once, each picture handed back by signal.
        QEventLoop loop;
        // Counts the requests still to be answered. The handler doesn't look at which picture
        // arrived, so nothing else may be asking ImageUtils for pictures meanwhile.
        int outstanding = 0;
        const QMetaObject::Connection ready = QObject::connect(&utils, &ImageUtils::pictureReady, [&] {
            ++loaded;
            if (--outstanding == 0)
                loop.quit();
        });
        // A null picture means it isn't in memory and will come by signal; one already there
        // counts at once. The signal was connected before this loop, so an answer can't be missed.
        for (const QString &url : urls) {
            if (utils.cachedPicture(url, bounds).isNull())
                ++outstanding;
            else
                ++loaded;
        }
        // With everything already in memory no signal would come to quit the loop, and exec()
        // would never return.
        if (outstanding > 0)
            loop.exec();
        // The handler refers to locals of this coroutine while utils lives on, so it must go
        // before they do.
        QObject::disconnect(ready);
        co_return loaded;
    }
    // Each picture is awaited before the next is asked for, so this way never has two requests of
    // its own under way.
    for (const QString &url : urls)
        loaded += (co_await utils.picture(url, bounds)) ? 1 : 0;
    co_return loaded;
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    // Log lines are dropped, so that printing doesn't add to the timings.
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    runInEventLoop(UserData::getInstance(), 10000);
    CdnBaseUrlResolver::resetForTests();
    FakeBackend server;
    if (!server.start())
        return 1;
    QStringList urls;
    for (int n = 0; n < kCovers; ++n) {
        const std::string path = "/cdn/image/cover-" + std::to_string(n) + ".jpg";
        server.serveFile(path, cover(n).toStdString(), "image/jpeg");
        urls << QString::fromStdString(server.baseUrl() + path);
    }
    const QSize bounds = ImageUtils::kNormalBounds;
    ImageUtils &utils = ImageUtils::getInstance();

    // Warm the disk cache, then read back what it stores: the bytes both sides decode.
    if (runInEventLoop(loadAll(urls, bounds, false), 120000) != kCovers)
        return 1;
    QNetworkDiskCache reader;
    // A second cache object on the directory ImageUtils stores into, so the baseline gets the very
    // bytes the cache path reads.
    reader.setCacheDirectory(
        QDir(PluginRegistry::global().get<IStandardDirectories>().cachePath()).filePath(QStringLiteral("images")));
    QList<QByteArray> stored;
    QElapsedTimer lookups;
    lookups.start();
    for (const QString &url : urls) {
        // data() hands over a new device that the caller must delete, or null when the entry is
        // missing, in which case there is nothing fair to compare and the run stops.
        std::unique_ptr<QIODevice> device(reader.data(ImageUtils::diskKey(url, bounds)));
        if (!device)
            return 1;
        stored << device->readAll();
    }
    // Covers finding the entries and reading their bytes, without any decoding.
    const double lookupMs = double(lookups.nsecsElapsed()) / 1e6;
    const int fetchesAfterWarmUp = utils.networkFetches();

    std::vector<double> cached, together, bare;
    double longestGapMs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    // The timer can only fire when the event loop is free, so the time between two ticks shows how
    // long the UI thread was held: a block of 30 ms makes the next tick record at least 30. The
    // maximum is kept over all rounds of both cache ways.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    // The three ways take turns going first, so that none always finds the machine warmed by another.
    const auto runCached = [&] {
        // Without this, rounds after the first would be answered from memory and time no decoding.
        // The gap clock is restarted too, so the time spent outside this way isn't taken for a
        // gap.
        utils.clearMemoryCache();
        sinceTick.start();
        ticker.start();
        cached.push_back(secondsOf([&] { runInEventLoop(loadAll(urls, bounds, false), 60000); }));
        ticker.stop();
    };
    const auto runTogether = [&] {
        utils.clearMemoryCache();
        sinceTick.start();
        ticker.start();
        together.push_back(secondsOf([&] { runInEventLoop(loadAll(urls, bounds, true), 60000); }));
        ticker.stop();
    };
    const auto runBare = [&] {
        bare.push_back(secondsOf([&] {
            for (const QByteArray &bytes : stored) {
                // A failed decode would be quicker than a real one and flatter the baseline, so it
                // ends the program.
                if (bareDecode(bytes, bounds).isNull())
                    std::abort();
            }
        }));
    };
    // Round 0 runs cached, together, bare; round 1 together, bare, cached; round 2 bare, cached,
    // together; then it starts over.
    const std::function<void()> ways[] = {runCached, runTogether, runBare};
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 3; ++i)
            ways[(round + i) % 3]();
    }
    // Any fetch since the warm-up means some round timed the server rather than the disk cache, so
    // no figures are printed.
    if (utils.networkFetches() != fetchesAfterWarmUp) {
        std::fprintf(stderr, "the cache path went to the network\n");
        return 1;
    }
    const auto report = [](const char *name, const std::vector<double> &seconds) {
        std::vector<double> ms;
        for (const double value : seconds)
            ms.push_back(value * 1000);
        const Spread spread = spreadOf(ms);
        std::printf("%-36s min %7.1f  median %7.1f  p75 %7.1f ms\n", name, spread.min, spread.median, spread.p75);
        return spread.median;
    };
    std::printf("%d covers at %dx%d, %d rounds, order rotating\n", kCovers, bounds.width(), bounds.height(), kRounds);
    const double b = report("bare QImageReader decodes:", bare);
    const double c = report("ImageUtils, one after another:", cached);
    const double t = report("ImageUtils, all requested at once:", together);
    std::printf("disk-cache lookups alone: %.1f ms\n", lookupMs);
    std::printf("longest event-loop gap (cache path): %.1f ms\n", longestGapMs);
    std::printf("covers one after another: %.1f ms\n", c);
    std::printf("covers all at once: %.1f ms\n", t);
    // Medians against the bare decodes: above 1 the cache path is slower, below 1 it finishes
    // sooner.
    std::printf("ratio one after another: %.2f\n", c / b);
    std::printf("ratio: %.2f\n", t / b);
    return 0;
}
