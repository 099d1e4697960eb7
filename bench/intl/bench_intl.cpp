// Text lookup cost: 1,000,000 accessor calls of S (the Chinese table loaded, every key in turn) against
// 1,000,000 lookups in a QHash<QString, QString> holding the same keys and texts, the plainest map a
// hand-written catalogue would use. Rounds alternate the order of the sides; every figure is a median.
// Goal: accessors within 2x of the map.
#include "bench_support.h"
#include "generated/app_locale.h"
#include "generated/l10n.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    constexpr int calls = 1000000;

    const auto texts = S::load(AppLocale(QStringLiteral("zh")));
    const QList<S::Accessor> &accessors = S::accessors();
    QHash<QString, QString> baselineTable;
    QList<QString> keys;
    for (const S::Accessor &accessor : accessors) {
        keys.append(QString::fromLatin1(accessor.key));
        baselineTable.insert(keys.last(), (*texts.*accessor.text)());
    }
    const int keyCount = int(keys.size());

    // Text lengths summed per side: keeps the work from being optimised away and shows both read the same.
    std::size_t oursSum = 0;
    std::size_t baselineSum = 0;
    auto ours = [&] {
        const S s;
        for (int i = 0, k = 0; i < calls; ++i, k = (k + 1 == keyCount ? 0 : k + 1))
            oursSum += std::size_t((s.*accessors[k].text)().size());
    };
    auto baseline = [&] {
        for (int i = 0, k = 0; i < calls; ++i, k = (k + 1 == keyCount ? 0 : k + 1))
            baselineSum += std::size_t(baselineTable.value(keys[k]).size());
    };

    std::vector<double> oursSeconds;
    std::vector<double> baselineSeconds;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            oursSeconds.push_back(secondsOf(ours));
            baselineSeconds.push_back(secondsOf(baseline));
        } else {
            baselineSeconds.push_back(secondsOf(baseline));
            oursSeconds.push_back(secondsOf(ours));
        }
    }
    if (oursSum != baselineSum) {
        std::fprintf(stderr, "the two sides read different texts (%zu against %zu)\n", oursSum, baselineSum);
        return 1;
    }

    const double oursMedian = medianOf(oursSeconds);
    const double baselineMedian = medianOf(baselineSeconds);
    std::printf("%d keys, %d calls per side and round, medians of %d rounds (checksum %zu)\n", keyCount, calls, rounds,
                oursSum);
    std::printf("QHash<QString, QString> lookup: %.1f ns\n", baselineMedian * 1e9 / calls);
    std::printf("S accessor: %.1f ns\n", oursMedian * 1e9 / calls);
    std::printf("ratio: %.2f\n", oursMedian / baselineMedian);
    return 0;
}
