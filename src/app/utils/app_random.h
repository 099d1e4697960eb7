#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <utility>

// The application's one source of chance (sampling, shuffling, batch ids). Seedable in tests.
// Identifiers that must not be guessed come from secureBytes(), which the seed never touches.
class AppRandom {
public:
    static AppRandom &instance();

    void seed(quint32 value);
    void reseedFromSystem();

    quint32 bounded(quint32 highExclusive); // 0 <= n < highExclusive
    double nextDouble();                    // 0 <= x < 1

    template <typename T> void shuffle(QList<T> &list) {
        for (qsizetype i = list.size() - 1; i > 0; --i)
            list.swapItemsAt(i, qsizetype(bounded(quint32(i + 1))));
    }

    static QByteArray secureBytes(int count);
    static QString secureHex(int byteCount);

private:
    AppRandom();
    QRandomGenerator _generator;
};
