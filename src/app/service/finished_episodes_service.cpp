/*
 * Episode ids are lower-cased and queued, then a debounce timer hands the whole queue to a flush
 * that posts it in slices and stores one state per id. The cached states count only for the
 * identity key they were gathered under. When that key changes, the states are cleared and the
 * generation rises, so a flush or a completion report that began earlier sees a different number
 * and drops its result. The revision signal is raised when a change may alter what isFinished()
 * returns.
 */
#include "finished_episodes_service.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "utils/app_clock.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QPointer>

namespace {
FinishedEpisodesService *&finishedEpisodesSlot() {
    static FinishedEpisodesService *slot = nullptr;
    return slot;
}
} // namespace

const QString FinishedEpisodesService::completedEpisodesPath =
    QStringLiteral("/api/podcast-management/play-history/flutter/completed-episodes");

FinishedEpisodesService &FinishedEpisodesService::instance() {
    FinishedEpisodesService *&slot = finishedEpisodesSlot();
    if (!slot)
        slot = new FinishedEpisodesService();
    return *slot;
}

void FinishedEpisodesService::resetForTests() {
    FinishedEpisodesService *&slot = finishedEpisodesSlot();
    if (!slot)
        return;
    // Deletion waits for the event loop, so the timer is stopped first; otherwise the retired
    // instance could still start a flush.
    slot->_debounceTimer.stop();
    slot->deleteLater();
    slot = nullptr;
}

FinishedEpisodesService::FinishedEpisodesService() {
    _debounceTimer.setSingleShot(true);
    connect(&_debounceTimer, &QTimer::timeout, this, [this] { startDetached(_flush()); });
    _listenIdentityEvents();
}

void FinishedEpisodesService::_listenIdentityEvents() {
    EventBus::instance().on<LoginStateChangedEvent>(this, [this](const LoginStateChangedEvent &) { _syncIdentity(); });
    EventBus::instance().on<LogoutEvent>(this, [this](const LogoutEvent &) { _syncIdentity(); });
}

FinishedEpisodesService::Identity FinishedEpisodesService::_currentIdentity() {
    const UserData &prefs = UserData::instance();
    return Identity{prefs.getStringValue(PrefKeys::id), prefs.getStringValue(PrefKeys::myDefId)};
}

void FinishedEpisodesService::_raiseRevision() {
    ++_revision;
    emit revisionChanged(_revision);
}

void FinishedEpisodesService::_syncIdentity() {
    const QString key = _currentKey();
    if (_identityKey == key)
        return;
    // Before the first synchronisation no state can have been stored, so moving from no key to a
    // key gives rows nothing to rebuild.
    const bool hadKey = _identityKey.has_value();
    _identityKey = key;
    ++_generation;
    _failedLookups.clear();
    _states.clear();
    // Waiting ids and a running debounce stay: they are asked for under the new identity.
    if (hadKey)
        _raiseRevision();
}

int FinishedEpisodesService::generation() {
    _syncIdentity();
    return _generation;
}

void FinishedEpisodesService::register_(const QString &episodeId) {
    if (episodeId.isEmpty())
        return;
    const QString id = episodeId.toLower();
    // The keys are compared without synchronising, so registering a row never emits
    // revisionChanged. After an identity change the old states do not count: a known id is queued
    // again, and _flush() clears the old states before asking.
    if (_currentKey() == _identityKey && (_states.contains(id) || _pendingSet.contains(id)))
        return;
    if (!_pendingSet.contains(id)) {
        _pendingSet.insert(id);
        _pendingIds.append(id);
    }
    // Every new id postpones the batch, so ids registered close together go out together.
    AppClock::instance().start(_debounceTimer, debounce);
}

bool FinishedEpisodesService::isFinished(const QString &episodeId) const {
    if (_currentKey() != _identityKey)
        return false;
    // inFlight, failed and unknown ids all read as not finished.
    return _states.value(episodeId.toLower(), FinishedState::notFinished) == FinishedState::finished;
}

void FinishedEpisodesService::markFinished(const QString &episodeId, int generation) {
    if (episodeId.isEmpty())
        return;
    const QString id = episodeId.toLower();
    // Synchronising first makes an identity change that no event has announced yet count in the
    // generation check below.
    _syncIdentity();
    if (generation != _generation)
        return;
    // A queued id left here would be set back to inFlight by the next _flush(), losing the
    // completion.
    if (_pendingSet.remove(id))
        _pendingIds.removeOne(id);
    const auto it = _states.constFind(id);
    if (it != _states.constEnd() && *it == FinishedState::finished)
        return;
    _states.insert(id, FinishedState::finished);
    _raiseRevision();
}

QCoro::Task<> FinishedEpisodesService::_flush() {
    _syncIdentity();
    if (_pendingIds.isEmpty())
        co_return;
    // The queue is emptied before the first wait, so ids registered during a request form the next
    // batch, while the inFlight marks keep these from being queued twice.
    const QStringList batch = _pendingIds;
    _pendingIds.clear();
    _pendingSet.clear();
    for (const QString &id : batch)
        _states.insert(id, FinishedState::inFlight);
    const int g = _generation;
    const Identity identity = _currentIdentity();
    // A device id is sent only for a guest; for a signed-in user it stays empty.
    const std::optional<QString> deviceId =
        identity.userId.isEmpty() ? std::optional<QString>(identity.deviceId) : std::nullopt;

    // The coroutine can outlive the service, so members are touched after a wait only once this
    // pointer has been checked.
    QPointer<FinishedEpisodesService> self(this);
    // One slice after the other, never in parallel.
    for (qsizetype start = 0; start < batch.size(); start += batchSize) {
        // 250 waiting ids go out as slices of 100, 100 and 50.
        const QStringList slice = batch.mid(start, batchSize);
        std::optional<QSet<QString>> finished;
        // A thrown error leaves finished empty, just like a failed answer, and the later slices
        // are still sent.
        try {
            QCoro::Task<std::optional<QSet<QString>>> fetching = _fetchFromServer(slice, deviceId);
            finished = co_await std::move(fetching);
        } catch (...) {
            debugPrint(QStringLiteral("FinishedEpisodesService: fetch error ") +
                       LogUtils::errorText(std::current_exception()));
        }
        // The identity changed meanwhile (or the service was retired): the states were cleared, the answer is stale.
        if (!self || _generation != g)
            co_return;
        bool anyFinished = false;
        for (const QString &id : slice) {
            // markFinished() may have confirmed this id during the wait, and an answer computed
            // before that write must not undo it.
            if (_states.value(id) == FinishedState::finished)
                continue;
            if (!finished) {
                // Asked once more on its next registration; a second failure is final under this identity.
                const int failures = ++_failedLookups[id];
                // The first failure removes the state, so register_() accepts the id again; the
                // second stores failed, which register_() treats as known.
                if (failures > 1)
                    _states.insert(id, FinishedState::failed);
                else
                    _states.remove(id);
            } else if (finished->contains(id)) {
                _states.insert(id, FinishedState::finished);
                anyFinished = true;
            } else {
                _states.insert(id, FinishedState::notFinished);
            }
        }
        if (anyFinished)
            _raiseRevision();
    }
}

QCoro::Task<std::optional<QSet<QString>>> FinishedEpisodesService::_fetchFromServer(QStringList ids,
                                                                                    std::optional<QString> deviceId) {
    qy::ordered_json body = qy::ordered_json::object();
    qy::ordered_json list = qy::ordered_json::array();
    for (const QString &id : ids)
        list.push_back(id.toStdString());
    body["episodeIds"] = std::move(list);
    if (deviceId && !deviceId->isEmpty())
        body["deviceId"] = deviceId->toStdString();
    NetOptions options;
    options.extra.insert(NetExtra::silentError, true);
    QCoro::Task<NetResult> posting = AppNet::instance().post(completedEpisodesPath, body, options);
    const NetResult result = co_await std::move(posting);
    // No value means the lookup failed, whereas an empty array is a valid answer that makes the
    // whole slice notFinished.
    if (result.isFailure() || !result.body().is_array())
        co_return std::nullopt;
    QSet<QString> finished;
    for (const qy::ordered_json &element : result.body()) {
        // Each element turned into text.
        const QString text = element.is_string() ? QString::fromStdString(element.get<std::string>())
                                                 : QString::fromStdString(element.dump());
        // Lower case matches the keys made by register_(); a numeric element 42 becomes "42".
        finished.insert(text.toLower());
    }
    co_return finished;
}
