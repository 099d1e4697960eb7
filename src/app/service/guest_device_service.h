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
    // The id as the waiters of one registration share it. Copied, never moved: the shared outcome hands its
    // value to each waiter in turn, and a waiter that moved it out would leave the empty text to the others.
    struct SharedId {
        QString id;
        SharedId(QString value) : id(std::move(value)) {}
        SharedId(const SharedId &) = default;
        SharedId &operator=(const SharedId &) = default;
    };

    static QCoro::Task<QString> _create();
    static QCoro::Task<QString> _createAndRecord();

    static SingleFlight<SharedId> _inFlight;
    static std::optional<qint64> _lastFailureMs; // app-clock wall time of the last failed registration
};
