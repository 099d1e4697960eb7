/*
 * Turns sizes and timer state into pixel sizes and texts, keeping no state between calls.
 */
#include "screen/play/audio_playing_layout.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace AudioPlayingLayout {

// A page of 400 by 800 gives 0.32 * 400 = 128, raised to 180; the quarter height of 200 does not
// cut it.
double coverSize(double w, double h) {
    double s = 0;
    if (w < 100 || h < 100)
        s = 50;
    else if (w > h)
        s = std::clamp(0.35 * h, 150.0, 250.0);
    else
        s = std::clamp(0.32 * w, 180.0, 300.0);
    if (s > 0.25 * h && 0.25 * h > 100)
        s = 0.25 * h;
    s = std::clamp(s, 50.0, 350.0);
    // Taken last, so it can go below 50: a page of 50 by 50 gives 20.
    return std::min({s, 0.8 * w, 0.4 * h});
}

TransportMetrics transportMetrics(double width) {
    TransportMetrics m;
    m.compact = width < 320;
    m.buttonSize = m.compact ? 36 : 44;
    m.iconSize = m.compact ? 24 : (width < 360 ? 26 : 28);
    // Width 390: (390 - (44 * 6 + 60)) / 6 = 11.
    m.gap = std::clamp((width - (m.buttonSize * 6 + 60)) / 6.0, 2.0, 30.0);
    return m;
}

int functionIconSize(double w) {
    return w > 360 ? 36 : 32;
}

int starIconSize(double w) {
    return w > 360 ? 28 : 24;
}

int downloadIconSize(double w) {
    return w > 360 ? 32 : 26;
}

int speedChipSize(double w) {
    return w > 360 ? 42 : 36;
}

std::optional<QString> sleepTimerBadge(const std::optional<QDateTime> &endsAt, bool stopAfterCurrent,
                                       const QDateTime &now) {
    if (!endsAt)
        return stopAfterCurrent ? std::optional<QString>(QStringLiteral("本集后")) : std::nullopt;
    const qint64 seconds = now.msecsTo(*endsAt) / 1000;
    // 61 seconds read as 2 minutes; an end already past reads as 0.
    const qint64 minutes = std::clamp<qint64>(qint64(std::ceil(double(seconds) / 60.0)), 0, 999);
    return QStringLiteral("剩") + QString::number(minutes) + QStringLiteral("分");
}

QString sleepTimerTooltip(const std::optional<QDateTime> &endsAt, bool stopAfterCurrent) {
    if (endsAt)
        return QStringLiteral("定时关闭，倒计时中");
    return stopAfterCurrent ? QStringLiteral("定时关闭，播完本集") : QStringLiteral("定时关闭");
}

} // namespace AudioPlayingLayout
