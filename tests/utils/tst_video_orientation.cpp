/*
 * Checks which shape a video gets before and after its load, over a table of recorded numbers
 * crossed with tall, square and wide pictures. A recorded 1, 2 or 3 settles the shape in both
 * phases; with no number or 0 the shape starts as landscape and the picture decides after the
 * load. Both functions are called directly with the row's values and keep nothing between rows.
 */
#include "utils/video_orientation.h"

#include <QtTest>

#include <optional>

// Declared as meta types so that the data table can carry both as columns.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(VideoOrientation)

// The shape of a video before its load (from the record) and after it (the record, else the picture).
class TestVideoOrientation : public QObject {
    Q_OBJECT
private slots:
    void shapeFollowsTheRecordThenThePicture_data() {
        QTest::addColumn<std::optional<qint64>>("recorded");
        QTest::addColumn<double>("aspectRatio");
        QTest::addColumn<VideoOrientation>("before");
        QTest::addColumn<VideoOrientation>("after");
        using V = VideoOrientation;
        // A typed empty value; streaming std::nullopt itself would not match the column's type.
        const std::optional<qint64> none;
        // Columns: the record's number, the picture's width over height, the shape before and after the load.
        QTest::newRow("record 1, tall picture")
            << std::optional<qint64>(qint64(1)) << 0.5625 << V::landscape << V::landscape;
        QTest::newRow("record 1, square picture")
            << std::optional<qint64>(qint64(1)) << 1.0 << V::landscape << V::landscape;
        QTest::newRow("record 1, wide picture")
            << std::optional<qint64>(qint64(1)) << 16.0 / 9.0 << V::landscape << V::landscape;
        // The record wins even against the picture: 2 stays portrait for a 16:9 picture as well as
        // for this one at 0.5625, which is 9 / 16.
        QTest::newRow("record 2, tall picture")
            << std::optional<qint64>(qint64(2)) << 0.5625 << V::portrait << V::portrait;
        QTest::newRow("record 2, square picture")
            << std::optional<qint64>(qint64(2)) << 1.0 << V::portrait << V::portrait;
        QTest::newRow("record 2, wide picture")
            << std::optional<qint64>(qint64(2)) << 16.0 / 9.0 << V::portrait << V::portrait;
        QTest::newRow("record 3, tall picture") << std::optional<qint64>(qint64(3)) << 0.5625 << V::square << V::square;
        QTest::newRow("record 3, square picture") << std::optional<qint64>(qint64(3)) << 1.0 << V::square << V::square;
        QTest::newRow("record 3, wide picture")
            << std::optional<qint64>(qint64(3)) << 16.0 / 9.0 << V::square << V::square;
        // Only rows without a usable number can change with the load. Here the ratio is below 1,
        // so landscape turns into portrait; at exactly 1.0 it turns into square, and above 1 it
        // stays landscape.
        QTest::newRow("record none, tall picture")
            << std::optional<qint64>(none) << 0.5625 << V::landscape << V::portrait;
        QTest::newRow("record none, square picture") << std::optional<qint64>(none) << 1.0 << V::landscape << V::square;
        QTest::newRow("record none, wide picture")
            << std::optional<qint64>(none) << 16.0 / 9.0 << V::landscape << V::landscape;
        // A recorded 0 counts as no record, so these three rows repeat the results of the three
        // above.
        QTest::newRow("record 0, tall picture")
            << std::optional<qint64>(qint64(0)) << 0.5625 << V::landscape << V::portrait;
        QTest::newRow("record 0, square picture")
            << std::optional<qint64>(qint64(0)) << 1.0 << V::landscape << V::square;
        QTest::newRow("record 0, wide picture")
            << std::optional<qint64>(qint64(0)) << 16.0 / 9.0 << V::landscape << V::landscape;
    }
    void shapeFollowsTheRecordThenThePicture() {
        QFETCH(std::optional<qint64>, recorded);
        QFETCH(double, aspectRatio);
        QFETCH(VideoOrientation, before);
        QFETCH(VideoOrientation, after);
        // Names are compared instead of enum values, so a failing row prints the shapes in words.
        QCOMPARE(videoOrientationName(videoOrientationFromRecord(recorded)), videoOrientationName(before));
        QCOMPARE(videoOrientationName(videoOrientationAfterLoad(recorded, aspectRatio)), videoOrientationName(after));
    }
};

// No widget or window is used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestVideoOrientation)
#include "tst_video_orientation.moc"
