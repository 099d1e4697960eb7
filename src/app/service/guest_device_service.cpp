#include "guest_device_service.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "repository/me_repository.h"
#include "service/finished_episodes_service.h"
#include "utils/app_clock.h"
#include "utils/log_utils.h"

#include <chrono>
#include <exception>
#include <functional>

using namespace std::chrono_literals;

namespace {
// A failed registration is not retried sooner: every screen that needs the id asks for it.
constexpr qint64 kRetryBlockMs = std::chrono::milliseconds(60s).count();

} // namespace

SingleFlight<QString> GuestDeviceService::_inFlight;
std::optional<qint64> GuestDeviceService::_lastFailureMs;

void GuestDeviceService::resetForTests() {
    _lastFailureMs.reset();
}

QCoro::Task<QString> GuestDeviceService::ensure() {
    const QString stored = UserData::instance().getStringValue(PrefKeys::myDefId);
    if (!stored.isEmpty())
        co_return stored;
    if (!_inFlight.isRunning() && _lastFailureMs && AppClock::instance().nowMs() - *_lastFailureMs < kRetryBlockMs)
        co_return QString();
    // Named, not a temporary inside the co_await expression.
    const std::function<QCoro::Task<QString>()> create = &GuestDeviceService::_createAndRecord;
    const QString id = co_await _inFlight.run(create);
    co_return id;
}

QCoro::Task<QString> GuestDeviceService::_createAndRecord() {
    const QString id = co_await _create();
    if (id.isEmpty())
        _lastFailureMs = AppClock::instance().nowMs();
    else
        _lastFailureMs.reset();
    co_return id;
}

QCoro::Task<QString> GuestDeviceService::_create() {
    std::exception_ptr error;
    try {
        const DefUserBean device = co_await MeRepository().createDefUserIdByNoLogin(qy::ordered_json::object());
        if (!device.id || device.id->isEmpty())
            co_return QString();
        // The registration started without an id; one stored while it ran (a sign-in, the livestream heartbeat) is
        // newer than this answer, and a stored id is never replaced.
        UserData &prefs = UserData::instance();
        if (const QString storedMeanwhile = prefs.getStringValue(PrefKeys::myDefId); !storedMeanwhile.isEmpty())
            co_return storedMeanwhile;
        const QString id = *device.id;
        co_await prefs.setStringValue(PrefKeys::myDefId, id);
        // Completion tracking follows the new identity at once.
        FinishedEpisodesService::instance()._syncIdentity();
        co_return id;
    } catch (...) {
        error = std::current_exception();
    }
    debugPrint(QStringLiteral("GuestDeviceService: create device id failed: ") + LogUtils::errorText(error));
    co_return QString();
}
