#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// How the feedback history shows when an entry was created: "刚刚", "5分钟前", "3小时前",
// "2天前", or the local month and day once it is a week old. A text that does not read as a
// date-time is shown as it came.
QString formatFeedbackHistoryDate(const QString &creationTime);

// The creation time as a UTC date-time. The server may leave out the zone or the whole time
// part; both are read as UTC ("2024-03-05" is midnight UTC). None when the text does not parse.
std::optional<QDateTime> parseFeedbackCreationTime(const QString &text);
