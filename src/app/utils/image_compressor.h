#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// Turns a picked picture into a small upright JPEG for upload. Safe to run on a worker thread.
struct ImageCompressor {
    QSize minimumSize{800, 600};
    int quality = 90;

    // Reads the picture at path, turns it upright by its orientation metadata, scales it down
    // (never up) to the smallest size that still covers minimumSize with its aspect kept, and
    // encodes it as a JPEG without any metadata. Throws std::runtime_error naming the reason.
    QByteArray compress(const QString &path) const;

    // The size the picture is scaled to.
    QSize targetSize(QSize source) const;
};
