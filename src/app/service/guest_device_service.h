#pragma once

#include "utils/shared_result.h"

#include <QCoroTask>
#include <QString>
#include <QtGlobal>

#include <optional>

// Gives a listener who is not signed in a server-issued device id ("myDefId"), under which the guest's play
// history and completions are kept. A stored id is never replaced.
class GuestDeviceService {
public:
    // The device id, or "" when none could be obtained. Never fails. Callers that come while a registration
    // runs share it; after a failed registration, new attempts wait 60 s.
    static QCoro::Task<QString> ensure();

    // Forgets the last failure (tests start each case afresh).
    static void resetForTests();

private:
    static QCoro::Task<QString> _create();
    static QCoro::Task<QString> _createAndRecord();

    static SingleFlight<QString> _inFlight;
    static std::optional<qint64> _lastFailureMs; // app-clock wall time of the last failed registration
};
