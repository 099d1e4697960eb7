/*
 * Turns successive position reports into completions by remembering, for the current episode,
 * whether a position below the threshold was seen and whether this pass was already reported.
 */
#include "playback_completion_tracker.h"

#include <QtGlobal>

#include <algorithm>

using std::chrono::microseconds;

bool PlaybackCompletionTracker::reached(microseconds position, microseconds duration) {
    const qint64 d = duration.count();
    if (d <= 0)
        return false;
    const qint64 p99 = d * 99 / 100;
    // Under two seconds the one-second margin would take half the item or more: 1.5 s completes at
    // 1.485 s, not at 0.5 s.
    const qint64 threshold = d < 2'000'000 ? p99 : std::min(d - 1'000'000, p99);
    return position.count() >= threshold;
}

bool PlaybackCompletionTracker::observe(const QString &episodeId, microseconds position,
                                        std::optional<microseconds> duration, bool explicitSeek) {
    if (episodeId.isEmpty())
        return false;
    if (_trackedEpisodeId != episodeId) {
        _trackedEpisodeId = episodeId;
        _seenBelowThreshold = false;
        _fired = false;
    }
    // Positions the player reports beyond the end neither arm nor disarm.
    if (!duration || duration->count() <= 0 || position > *duration + std::chrono::seconds(2))
        return false;
    if (reached(position, *duration)) {
        // Playback that begins past the threshold does not count unless a seek put it there.
        if (_fired || (!_seenBelowThreshold && !explicitSeek))
            return false;
        _fired = true;
        return true;
    }
    _seenBelowThreshold = true;
    _fired = false;
    return false;
}
