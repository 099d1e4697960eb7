/*
 * Turns a creation time given as text into a short age label, or a local month and day from seven
 * days on. The text is completed to a zoned date-time, parsed to UTC and measured against the app
 * clock.
 */
#include "utils/feedback_history_date.h"

#include "utils/app_clock.h"
#include "utils/iso_date_time.h"

#include <QRegularExpression>

std::optional<QDateTime> parseFeedbackCreationTime(const QString &text) {
    // A time part that ends in a zone designator.
    static const QRegularExpression zoned(QStringLiteral(R"([Tt ].*(?:[zZ]|[+-]\d{2}(?::?\d{2})?)$)"));
    QString normalized = text.trimmed();
    // The pattern asks for a "T" or space first; otherwise the "-05" that ends "2024-03-05" would
    // pass for an offset and no time would be added.
    if (!zoned.match(normalized).hasMatch()) {
        const bool hasTime = normalized.contains(u'T') || normalized.contains(u't') || normalized.contains(u' ');
        normalized += hasTime ? QStringLiteral("Z") : QStringLiteral("T00:00:00Z");
    }
    const std::optional<IsoDateTime> parsed = parseIsoDateTime(normalized);
    if (!parsed)
        return std::nullopt;
    return parsed->toUtc();
}

QString formatFeedbackHistoryDate(const QString &creationTime) {
    if (creationTime.isEmpty())
        return QString();
    const std::optional<QDateTime> created = parseFeedbackCreationTime(creationTime);
    if (!created)
        return creationTime;

    // Whole units, truncated towards zero; anything in the future counts as just now.
    const qint64 elapsedMs = AppClock::instance().nowMs() - created->toMSecsSinceEpoch();
    constexpr qint64 minuteMs = 60 * 1000;
    constexpr qint64 hourMs = 60 * minuteMs;
    constexpr qint64 dayMs = 24 * hourMs;
    // The limits ascend, so each division below gives at least 1: 59999 ms is still "刚刚", 60000 ms
    // is "1分钟前".
    if (elapsedMs < minuteMs)
        return QStringLiteral("刚刚");
    if (elapsedMs < hourMs)
        return QString::number(elapsedMs / minuteMs) + QStringLiteral("分钟前");
    if (elapsedMs < dayMs)
        return QString::number(elapsedMs / hourMs) + QStringLiteral("小时前");
    if (elapsedMs < 7 * dayMs)
        return QString::number(elapsedMs / dayMs) + QStringLiteral("天前");
    // Converted before the date is taken: 20:00 UTC on 5 March is 6 March at UTC+8.
    const QDate local = created->toLocalTime().date();
    return QString::number(local.month()) + QStringLiteral("月") + QString::number(local.day()) + QStringLiteral("日");
}
