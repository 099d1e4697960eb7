#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// STAND-IN until the playback engine's completion tracking lands: it keeps only the listening identity that the
// real service derives, so that callers which switch the identity (the guest device registration) can already
// call it. It holds no finished episodes and no caches yet.
class FinishedEpisodesService {
public:
    static FinishedEpisodesService &instance();

    // Re-derives the identity key from the stored user id and guest device id; a changed key moves the identity
    // generation on, and the change counter too when there was a key before. Never fails.
    void _syncIdentity();

    std::optional<QString> identityKey() const { return _identityKey; }
    quint64 identityGeneration() const { return _identityGeneration; }
    quint64 identityChanges() const { return _identityChanges; }
    // How often _syncIdentity ran, for tests of its callers.
    int syncIdentityCalls() const { return _syncIdentityCalls; }

    // Forgets the identity and the counts.
    static void resetForTests();

private:
    FinishedEpisodesService() = default;

    std::optional<QString> _identityKey;
    quint64 _identityGeneration = 0;
    quint64 _identityChanges = 0;
    int _syncIdentityCalls = 0;
};
