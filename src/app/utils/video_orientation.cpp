/*
 * Turns a record's number and, once loaded, the picture's aspect ratio into an orientation. The
 * two ways agree on 1, 2 and 3; for other numbers or none, the first settles for landscape and the
 * second asks the ratio.
 */
#include "utils/video_orientation.h"

QString videoOrientationName(VideoOrientation orientation) {
    switch (orientation) {
    case VideoOrientation::portrait:
        return QStringLiteral("portrait");
    case VideoOrientation::landscape:
        return QStringLiteral("landscape");
    case VideoOrientation::square:
        return QStringLiteral("square");
    }
    return QStringLiteral("landscape");
}

VideoOrientation videoOrientationFromRecord(std::optional<qint64> recorded) {
    if (recorded == 2)
        return VideoOrientation::portrait;
    if (recorded == 3)
        return VideoOrientation::square;
    return VideoOrientation::landscape;
}

VideoOrientation videoOrientationAfterLoad(std::optional<qint64> recorded, double aspectRatio) {
    // The record wins over the picture: 1 with a ratio of 0.5625 stays landscape.
    if (recorded == 1)
        return VideoOrientation::landscape;
    if (recorded == 2)
        return VideoOrientation::portrait;
    if (recorded == 3)
        return VideoOrientation::square;
    // NaN fails both tests and becomes landscape.
    if (aspectRatio < 1.0)
        return VideoOrientation::portrait;
    if (aspectRatio == 1.0)
        return VideoOrientation::square;
    return VideoOrientation::landscape;
}
