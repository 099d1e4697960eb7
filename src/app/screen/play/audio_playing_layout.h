#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The arithmetic of the audio page's layout, on the page's own width w and height h (the window's, never a
// phone-width column): run again on every resize.
namespace AudioPlayingLayout {

// The cover's diameter: landscape windows size it by their height, portrait ones by their width, never more
// than a quarter of a tall window, and always within 80 % of the width and 40 % of the height.
double coverSize(double w, double h);

// The transport row for the width it is given: compact under 320 px, with the touch size of its six small
// buttons, their icon size and the gap between neighbours.
struct TransportMetrics {
    bool compact = false;
    int buttonSize = 44;
    int iconSize = 28;
    double gap = 2;
};
TransportMetrics transportMetrics(double width);

// Icon sizes that follow the 360 px rule: the function buttons' pictures, the favourite star, the download picture
// and the speed chip.
int functionIconSize(double w);
int starIconSize(double w);
int downloadIconSize(double w);
int speedChipSize(double w);

// The sleep timer button's badge ("剩N分" with N the minutes left rounded up, "本集后", or none) and its tooltip.
std::optional<QString> sleepTimerBadge(const std::optional<QDateTime> &endsAt, bool stopAfterCurrent,
                                       const QDateTime &now);
QString sleepTimerTooltip(const std::optional<QDateTime> &endsAt, bool stopAfterCurrent);

} // namespace AudioPlayingLayout
