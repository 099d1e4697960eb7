#pragma once

#include "bean/livestream_bean.h"
#include "bean/livestream_source_bean.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class LivestreamSessionRepository;

// Keeps the one listening session of the process open on the server while a livestream plays: started by the
// playback engine when a stream begins, confirmed by a heartbeat every 30 seconds while the stream really plays and
// the network is up, and ended on pause, stop, errors and when the app's window goes away. A session that has not
// been confirmed for 300 seconds is replaced by a new one. A guest without a device id gets one made here.
class LivestreamHeartbeatService : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<bool()>;

    static LivestreamHeartbeatService &instance();
    ~LivestreamHeartbeatService() override;

    // Replaces any current session by a new one for this channel and source. isBuffering answers whether the
    // player loads or buffers, isPlaying the player's playing flag; either may be empty. Never fails.
    QCoro::Task<> start(LivestreamBean live, LivestreamSourceBean source, Probe isBuffering, Probe isPlaying);
    // Ends the current session, if any, and makes a start still waiting for the server end what it gets.
    QCoro::Task<> end();

    // The server's id of the current session; none while there is no session.
    const std::optional<QString> &sessionId() const { return _sessionId; }
    // A start of the current generation is still waiting for the server.
    bool isStarting() const { return _startingGeneration && *_startingGeneration == _sessionGeneration; }
    bool heartbeatTimerActive() const { return _heartbeatTimer.isActive(); }

    // Forgets the session without telling the server and follows the current plugin registry's connectivity.
    void resetForTests();

private:
    LivestreamHeartbeatService();

    void _initConnectivityListener();
    QCoro::Task<> _startSession(int generation, LivestreamBean live, LivestreamSourceBean source, Probe isPlaying,
                                Probe isBuffering);
    QCoro::Task<> _endSession(std::optional<QString> sessionId);
    std::optional<QString> _detachSession();
    QCoro::Task<> _onHeartbeat();
    void _onNetworkChanged(bool online);
    void _startTimer();
    QCoro::Task<> _restartSession();
    QString _ensureDeviceId();
    static QString _generateDeviceId();
    bool _sinceLastSuccessAtLeast(qint64 ms) const;

    std::unique_ptr<LivestreamSessionRepository> _repository;
    std::optional<QString> _sessionId;
    std::optional<LivestreamBean> _live;
    std::optional<LivestreamSourceBean> _source;
    Probe _isPlaying;
    Probe _isBuffering;
    QTimer _heartbeatTimer;
    std::optional<QDateTime> _lastSuccessAt;
    int _sessionGeneration = 0;
    std::optional<int> _startingGeneration;
    bool _online = true;
    QMetaObject::Connection _connectivitySubscription;
};
