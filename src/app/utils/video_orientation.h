#pragma once

#include <QString>

#include <optional>

// The shape of a video. It picks the height rule of the video area, the screen orientation of full screen, the
// label of the full-screen button and whether a video enters full screen by itself once it has loaded.
enum class VideoOrientation { portrait, landscape, square };

QString videoOrientationName(VideoOrientation orientation);

// Before a load, from the record's number: 2 portrait, 3 square, anything else (none included) landscape.
VideoOrientation videoOrientationFromRecord(std::optional<qint64> recorded);

// After a load: the record's number when it is 1, 2 or 3, else the picture's width over height (below 1
// portrait, exactly 1 square, above 1 landscape).
VideoOrientation videoOrientationAfterLoad(std::optional<qint64> recorded, double aspectRatio);
