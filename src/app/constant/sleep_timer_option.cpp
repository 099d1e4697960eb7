/*
 * Gives a sleep timer choice its printable text, such as "SleepTimerOption.min15".
 */
#include "sleep_timer_option.h"

QString toString(SleepTimerOption option) {
    // The starting value remains when no case matches, as for a number cast to the enum, so name
    // always points to a text.
    const char *name = "off";
    switch (option) {
    case SleepTimerOption::min15:
        name = "min15";
        break;
    case SleepTimerOption::min30:
        name = "min30";
        break;
    case SleepTimerOption::min45:
        name = "min45";
        break;
    case SleepTimerOption::min60:
        name = "min60";
        break;
    case SleepTimerOption::afterCurrentEpisode:
        name = "afterCurrentEpisode";
        break;
    case SleepTimerOption::off:
        name = "off";
        break;
    }
    return QStringLiteral("SleepTimerOption.") + QLatin1String(name);
}
