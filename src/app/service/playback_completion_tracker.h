#pragma once

#include <QString>

#include <chrono>
#include <optional>

// Decides when playing an episode counts as completing it: the position must pass the threshold near the end
// (one second before it for items shorter than 100 seconds, 99 % for longer ones) coming from below it within
// one episode, or an explicit seek must land past it. Each pass over the threshold counts once; going back below
// it arms it again. All arithmetic is in whole microseconds.
class PlaybackCompletionTracker {
public:
    // True exactly when this observation completes the episode.
    bool observe(const QString &episodeId, std::chrono::microseconds position,
                 std::optional<std::chrono::microseconds> duration, bool explicitSeek = false);

    // Whether position has reached the completion threshold of duration; never for a duration of zero or less.
    static bool reached(std::chrono::microseconds position, std::chrono::microseconds duration);

private:
    std::optional<QString> _trackedEpisodeId;
    bool _seenBelowThreshold = false;
    bool _fired = false;
};
