#include "finished_episodes_service.h"

#include "db/pref_keys.h"
#include "db/user_data.h"

FinishedEpisodesService &FinishedEpisodesService::instance() {
    static FinishedEpisodesService service;
    return service;
}

void FinishedEpisodesService::resetForTests() {
    instance() = FinishedEpisodesService();
}

void FinishedEpisodesService::_syncIdentity() {
    ++_syncIdentityCalls;
    const UserData &prefs = UserData::instance();
    const QString key = prefs.getStringValue(PrefKeys::id) + QLatin1Char('|') + prefs.getStringValue(PrefKeys::myDefId);
    if (_identityKey == key)
        return;
    const bool hadKey = _identityKey.has_value();
    _identityKey = key;
    ++_identityGeneration;
    if (hadKey)
        ++_identityChanges;
}
