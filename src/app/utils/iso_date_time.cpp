/*
 * Reads ISO-8601 text into a date, a time and an optional offset, and turns these into a
 * QDateTime. The pattern settles only the shape; QDate, QTime and the offset test then settle the
 * ranges.
 */
#include "utils/iso_date_time.h"

#include <QRegularExpression>

QDateTime IsoDateTime::toUtc() const {
    if (!offsetSeconds)
        return QDateTime(date, time, Qt::UTC);
    return QDateTime(date, time, Qt::OffsetFromUTC, *offsetSeconds).toUTC();
}

QDateTime IsoDateTime::asWritten() const {
    if (!offsetSeconds)
        return QDateTime(date, time, Qt::UTC);
    return QDateTime(date, time, Qt::OffsetFromUTC, *offsetSeconds);
}

std::optional<IsoDateTime> parseIsoDateTime(QStringView text) {
    // The year first takes up to six digits and gives some back when the rest does not fit:
    // "20240305" splits into 2024, 03 and 05.
    static const QRegularExpression pattern(QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
                                                           R"((?:[Tt ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
                                                           R"( ?([zZ]|([+-])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };

    IsoDateTime result;
    result.date = QDate(number(1), number(2), number(3));
    if (!result.date.isValid())
        return std::nullopt;
    // Milliseconds from the first three digits of the fraction; the rest is below our resolution.
    const int millis = match.capturedView(7).isEmpty() ? 0 : match.captured(7).left(3).leftJustified(3, u'0').toInt();
    // Groups that did not match read as 0, so a date alone means midnight. The fraction was padded
    // first, so ".5" is 500 ms and not 5.
    result.time = QTime(number(4), number(5), number(6), millis);
    if (!result.time.isValid())
        return std::nullopt;

    // "Z" fills group 8 but not 9 and gives offset 0, which stays distinct from no designator.
    if (match.hasCaptured(8)) {
        int offset = 0;
        if (match.hasCaptured(9)) {
            const int hours = number(10);
            const int minutes = number(11);
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            // "-05:30" gives (5 * 60 + 30) * 60 = 19800 seconds, then -19800.
            offset = (hours * 60 + minutes) * 60;
            if (match.capturedView(9) == u"-")
                offset = -offset;
        }
        result.offsetSeconds = offset;
    }
    return result;
}
