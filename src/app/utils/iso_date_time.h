#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>

#include <optional>

// An ISO-8601 date-time as the server writes it: the date and time as written, and the zone
// offset when the text names one.
struct IsoDateTime {
    QDate date;
    QTime time;
    std::optional<int> offsetSeconds; // none when the text has no zone designator

    // The instant in UTC; a text without a zone is taken as UTC.
    QDateTime toUtc() const;
    // The same instant at the offset the text gave (UTC for a text without a zone): its date and time read as
    // written.
    QDateTime asWritten() const;
};

// Reads "2024-03-05", "2024-03-05T09:07", "2024-03-05 09:07:00.1234567", "...Z", "...+08:00",
// "...+0800" or "...-05" (the separator may also be "t"; the fraction is cut to milliseconds).
// Out-of-range fields (month 13, 24:00, 30 February) give none rather than rolling over.
std::optional<IsoDateTime> parseIsoDateTime(QStringView text);
