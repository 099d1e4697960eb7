#pragma once

#include "interfaces/audio_player.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>

// Filters the audio player's errors before the engine handles them as playback errors. While a load attempt is
// tracked, the errors the player raises belong to that load, which answers for them through its own result; they
// are dropped here, as is the player's load-aborted error at any time.
class PlayerErrorGate : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const PlayerError &)>;

    // Subscribes to the player's errors at once; the subscription ends with the gate or with close().
    PlayerErrorGate(IAudioPlayer *player, Handler onError, QObject *parent = nullptr);
    ~PlayerErrorGate() override;

    // Runs one load attempt with the gate closed. On success the gate opens at once; on failure it opens on the
    // next turn of the event loop, so that errors the player emits together with the failed load are still
    // dropped. The action's failure is passed on.
    QCoro::Task<> trackLoad(std::function<QCoro::Task<>()> action);

    // Raised by one at every tracked load: a caller compares it to notice that a load started meanwhile.
    int loadSequence() const { return _loadSequence; }
    bool isTrackingLoad() const { return _loadToken != nullptr; }

    // Stops forwarding errors (the engine that owns the gate is retired).
    void close();

private:
    struct LoadToken {};

    void _route(const PlayerError &error);

    Handler _onError;
    QMetaObject::Connection _subscription;
    std::shared_ptr<LoadToken> _loadToken;
    int _loadSequence = 0;
};
