#pragma once

#include <QString>

// When playback should stop, in the order the sleep timer sheet lists them. Kept in memory only: never stored or
// sent. The engine keeps the chosen one beside its timer; the sheet shows them as rows and returns the chosen one.
enum class SleepTimerOption { min15, min30, min45, min60, afterCurrentEpisode, off };

// "SleepTimerOption." followed by the value's name.
QString toString(SleepTimerOption option);
