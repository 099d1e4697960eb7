/*
 * Opens a server session for a playing livestream, confirms it from a repeating timer and closes
 * it again. start() detaches and ends the old session, asks the repository for a new one and
 * starts the timer only once an id has arrived and the stream still plays. Every start, end or
 * reset raises a generation number, and a coroutine that resumes after waiting for the server
 * compares its own number before it installs a session. Timer ticks and connectivity changes share
 * the time of the last confirmation, which decides between keeping the session and replacing it.
 */
#include "service/livestream_heartbeat_service.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/connectivity.h"
#include "plugin_registry.h"
#include "repository/livestream_session_repository.h"
#include "utils/app_clock.h"
#include "utils/app_random.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr std::chrono::seconds kHeartbeatInterval{30};
// A session not confirmed for this long is replaced by a new one.
constexpr qint64 kSessionStaleMs = 300'000;
} // namespace

LivestreamHeartbeatService &LivestreamHeartbeatService::instance() {
    // Lives as long as the process; ticks and late server answers may still reach it at exit.
    static LivestreamHeartbeatService *service = new LivestreamHeartbeatService();
    return *service;
}

LivestreamHeartbeatService::LivestreamHeartbeatService()
    : _repository(std::make_unique<LivestreamSessionRepository>()) {
    _sessionGeneration = 0;
    _online = true;
    _heartbeatTimer.setSingleShot(false);
    connect(&_heartbeatTimer, &QTimer::timeout, this, [this] { startDetached(_onHeartbeat()); });
    _initConnectivityListener();
}

LivestreamHeartbeatService::~LivestreamHeartbeatService() = default;

void LivestreamHeartbeatService::_initConnectivityListener() {
    // The listener is set up again by resetForTests(), so the earlier connection is dropped first;
    // otherwise one change could be handled twice.
    disconnect(_connectivitySubscription);
    IConnectivity *connectivity =
        PluginRegistry::hasGlobal() ? PluginRegistry::global().find<IConnectivity>() : nullptr;
    if (!connectivity)
        return;
    _connectivitySubscription = connect(connectivity, &IConnectivity::connectivityChanged, this,
                                        [this](const QList<ConnectivityResult> &results) {
                                            // One entry other than none is enough to count as
                                            // online. An empty list counts as offline.
                                            _onNetworkChanged(std::any_of(results.begin(), results.end(), [](auto r) {
                                                return r != ConnectivityResult::none;
                                            }));
                                        });
}

QCoro::Task<> LivestreamHeartbeatService::start(LivestreamBean live, LivestreamSourceBean source, Probe isBuffering,
                                                Probe isPlaying) {
    // Taken before anything is awaited, so an earlier start that is still waiting sees at once
    // that it has been overtaken.
    const int generation = ++_sessionGeneration;
    _startingGeneration = generation;
    try {
        // The two probes change places here: start() takes isBuffering first, _startSession()
        // takes isPlaying first. Both have the same type, so the compiler would not notice a
        // mix-up.
        QCoro::Task<> started = _startSession(generation, std::move(live), std::move(source), std::move(isPlaying),
                                              std::move(isBuffering));
        co_await std::move(started);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("🔴 heartbeat session start failed: ") + QString::fromUtf8(e.what()));
    }
    // A newer start has put its own number here, and an older one that finishes late must not
    // clear it.
    if (_startingGeneration == generation)
        _startingGeneration.reset();
}

QCoro::Task<> LivestreamHeartbeatService::_startSession(int generation, LivestreamBean live,
                                                        LivestreamSourceBean source, Probe isPlaying,
                                                        Probe isBuffering) {
    // Detaching happens before the first wait, so sessionId() is empty at once, while the server
    // is told about the old session before a new one is requested.
    QCoro::Task<> endedOld = _endSession(_detachSession());
    co_await std::move(endedOld);
    if (_sessionGeneration != generation)
        co_return;
    // Kept for _restartSession(), which needs the channel and source to open a replacement.
    _live = live;
    _source = source;
    _isPlaying = std::move(isPlaying);
    _isBuffering = std::move(isBuffering);
    // A new start assumes the network is up until a connectivity change says otherwise.
    _online = true;
    if (!live.id || !source.id)
        co_return;
    const QString deviceId = _ensureDeviceId();
    std::optional<QString> id;
    try {
        QCoro::Task<std::optional<QString>> started = _repository->startSession(deviceId, *live.id, *source.id);
        id = co_await std::move(started);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("🔴 heartbeat session start error: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!id)
        co_return;
    if (_sessionGeneration != generation) {
        // Overtaken by end() or another start while the server answered: this session is not wanted.
        QCoro::Task<> ended = _endSession(id);
        co_await std::move(ended);
        co_return;
    }
    // Playback may have stopped while the server answered. The id was never stored in _sessionId,
    // so it has to be ended here from the local copy.
    if (_isPlaying && !_isPlaying()) {
        // A session exists only while the stream plays.
        _detachSession();
        QCoro::Task<> ended = _endSession(id);
        co_await std::move(ended);
        co_return;
    }
    _sessionId = id;
    // The successful start counts as the first confirmation, so the stale period runs from here.
    _lastSuccessAt = AppClock::instance().now();
    _startTimer();
}

void LivestreamHeartbeatService::_startTimer() {
    _heartbeatTimer.stop();
    AppClock::instance().start(_heartbeatTimer, kHeartbeatInterval);
}

bool LivestreamHeartbeatService::_sinceLastSuccessAtLeast(qint64 ms) const {
    // False when nothing has been confirmed yet. The limit itself counts: at exactly 300000 ms a
    // session is already stale.
    return _lastSuccessAt && AppClock::instance().nowMs() - _lastSuccessAt->toMSecsSinceEpoch() >= ms;
}

QCoro::Task<> LivestreamHeartbeatService::_onHeartbeat() {
    if (!_online)
        co_return;
    if (!_sessionId) {
        _heartbeatTimer.stop();
        co_return;
    }
    // Ticks skipped for pausing or buffering leave the timer running and the last confirmation
    // ageing. Confirmed at 0 s and buffering from 10 s to 310 s, the session is 330 s old at the
    // next tick that gets through and is replaced.
    if (_isPlaying && !_isPlaying())
        co_return;
    if (_isBuffering && _isBuffering())
        co_return;
    if (_sinceLastSuccessAtLeast(kSessionStaleMs)) {
        QCoro::Task<> restarted = _restartSession();
        co_await std::move(restarted);
        co_return;
    }
    // Copied because _sessionId may be cleared or replaced while the heartbeat is being sent.
    const QString id = *_sessionId;
    QCoro::Task<bool> sent = _repository->sendHeartbeat(id);
    const bool ok = co_await std::move(sent);
    // The answer of a session replaced meanwhile changes nothing.
    if (ok && _sessionId == id)
        _lastSuccessAt = AppClock::instance().now();
}

void LivestreamHeartbeatService::_onNetworkChanged(bool online) {
    // Repeated reports of the same state, such as a switch between two working networks, neither
    // restart the timer nor replace the session.
    if (online == _online)
        return;
    _online = online;
    if (!online) {
        // The session stays; it is confirmed again or replaced when the network returns.
        _heartbeatTimer.stop();
        return;
    }
    if (!_sessionId)
        return;
    // After a 120 s gap the session is kept and heartbeats resume; after 300 s or more, or with no
    // confirmation at all, it is replaced.
    if (_lastSuccessAt && !_sinceLastSuccessAtLeast(kSessionStaleMs))
        _startTimer();
    else
        startDetached(_restartSession());
}

QCoro::Task<> LivestreamHeartbeatService::_restartSession() {
    if (!_live || !_source) {
        QCoro::Task<> ended = end();
        co_await std::move(ended);
        co_return;
    }
    // start() leads to _detachSession(), which clears these members, so the replacement works from
    // copies.
    const LivestreamBean live = *_live;
    const LivestreamSourceBean source = *_source;
    QCoro::Task<> started = start(live, source, _isBuffering, _isPlaying);
    co_await std::move(started);
}

QCoro::Task<> LivestreamHeartbeatService::end() {
    // Raised before the session is detached: a start still waiting for its id then finds a
    // different number and ends that id itself.
    ++_sessionGeneration;
    QCoro::Task<> ended = _endSession(_detachSession());
    co_await std::move(ended);
}

std::optional<QString> LivestreamHeartbeatService::_detachSession() {
    _heartbeatTimer.stop();
    std::optional<QString> old = std::move(_sessionId);
    // Moving out of an optional leaves it holding a moved-from value, so it must be reset to read
    // as "no session".
    _sessionId.reset();
    _live.reset();
    _source.reset();
    // Dropping the probes also releases whatever they captured from the player.
    _isPlaying = nullptr;
    _isBuffering = nullptr;
    _lastSuccessAt.reset();
    return old;
}

QCoro::Task<> LivestreamHeartbeatService::_endSession(std::optional<QString> sessionId) {
    if (!sessionId)
        co_return;
    QCoro::Task<bool> ended = _repository->endSession(*sessionId);
    co_await std::move(ended);
}

QString LivestreamHeartbeatService::_ensureDeviceId() {
    UserData &prefs = UserData::instance();
    // While the store is closed nothing can be read or saved, so each call then makes a different
    // id.
    const QString stored = prefs.isOpen() ? prefs.getStringValue(PrefKeys::myDefId) : QString();
    if (!stored.isEmpty())
        return stored;
    const QString made = _generateDeviceId();
    if (prefs.isOpen())
        startDetached(prefs.setStringValue(PrefKeys::myDefId, made));
    return made;
}

QString LivestreamHeartbeatService::_generateDeviceId() {
    return AppRandom::secureHex(16);
}

void LivestreamHeartbeatService::resetForTests() {
    // A start still in flight from before the reset no longer matches and cannot install its
    // session afterwards.
    ++_sessionGeneration;
    _detachSession();
    _startingGeneration.reset();
    _online = true;
    _initConnectivityListener();
}
