#pragma once

#include "interfaces/media_item.h"

#include <QCoroTask>
#include <QList>
#include <QtGlobal>

#include <chrono>
#include <optional>

// What the shell, the shared utilities and the navigation ask of the playback engine. The engine implements
// it; tests put a recording one in its place, so the callers are checked without playing anything.
struct LivestreamBean;
struct LivestreamSourceBean;

class PlaybackEngine {
public:
    virtual ~PlaybackEngine() = default;

    // Plays the item from the start; an episode that is already playing keeps playing. Returns at once.
    virtual void playMediaItem(const MediaItem &item) = 0;
    // Publishes items as the new queue and plays the one at startIndex (from initialPosition when given and
    // above zero); an index outside the list plays nothing. Callers start it without waiting.
    virtual QCoro::Task<> playNewQueue(QList<MediaItem> items, qsizetype startIndex,
                                       std::optional<std::chrono::milliseconds> initialPosition = std::nullopt) = 0;
    virtual QCoro::Task<> stop() = 0;
    // Puts the listener's last episode into the player at its saved position without playing it. Failures it
    // expects are logged, not thrown.
    virtual QCoro::Task<> restoreFromServerPlayHistory() = 0;

    // The application came back after a detach: playback may start again.
    virtual void onAppResumed() = 0;
    // The application is detached: stop playing and refuse new starts, but keep the engine alive.
    virtual QCoro::Task<> stopForAppDetached() = 0;

    // Plays a channel's stream from the source in livestream mode. Its own load failures become the engine's
    // loading error with a reconnection, so it normally completes without an error.
    virtual QCoro::Task<> playLivestream(LivestreamBean live, LivestreamSourceBean source) = 0;
    // True from the start of a livestream until the engine leaves livestream mode.
    virtual bool isLivestreamMode() const = 0;

    // After a sign-in: puts the listener's latest history entry into the player at its saved position. Handles
    // its own failures.
    virtual QCoro::Task<> restorePlayHistoryAfterLogin() = 0;
};
