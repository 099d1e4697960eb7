/*
 * Forwards player errors to the handler unless they report an interruption or arrive while a load
 * token is held; trackLoad holds that token around its action and _route checks it.
 */
#include "player_error_gate.h"

#include "utils/log_utils.h"

#include <QTimer>

#include <exception>

PlayerErrorGate::PlayerErrorGate(IAudioPlayer *player, Handler onError, QObject *parent)
    : QObject(parent), _onError(std::move(onError)) {
    _subscription = connect(player, &IAudioPlayer::errorOccurred, this, &PlayerErrorGate::_route);
}

PlayerErrorGate::~PlayerErrorGate() {
    close();
}

void PlayerErrorGate::close() {
    // The destructor repeats this after an explicit close, which does no harm.
    QObject::disconnect(_subscription);
    _onError = nullptr;
}

QCoro::Task<> PlayerErrorGate::trackLoad(std::function<QCoro::Task<>()> action) {
    const auto token = std::make_shared<LoadToken>();
    // An overlapping load replaces the token, so the earlier one finds a mismatch when it ends and
    // cannot open the gate under the newer.
    _loadToken = token;
    ++_loadSequence;
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (_loadToken == token)
            _loadToken.reset();
        co_return;
    }
    // Errors emitted with the failed load may still be queued for this turn: they stay with the load.
    QTimer::singleShot(0, this, [this, token] {
        if (_loadToken == token)
            _loadToken.reset();
    });
    // Thrown with the timer already set, so the caller handles the failure while the gate is still
    // closed.
    std::rethrow_exception(failure);
}

void PlayerErrorGate::_route(const PlayerError &error) {
    if (error.code == PlayerError::kInterrupted) {
        debugPrint(QStringLiteral("🔇 player error dropped (load aborted): ") + error.toString());
        return;
    }
    if (_loadToken) {
        debugPrint(QStringLiteral("🔇 player error dropped (left to the pending load): ") + error.toString());
        return;
    }
    if (_onError)
        _onError(error);
}
