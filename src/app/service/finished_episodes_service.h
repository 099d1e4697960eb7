#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

// Which episodes the current listener (the signed-in user or the guest device) has finished, for the "finished"
// badges of episode rows. Rows register the ids they show; the service collects them for 300 ms, asks the server in
// batches of at most 100, caches the answers per identity and tells rows to rebuild by raising revision. The
// engine and the video page mark episodes finished when the server confirms a write. Everything is forgotten when
// the identity changes, and answers that began under an older identity are dropped by the identity generation.
class FinishedEpisodesService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static FinishedEpisodesService &instance();
    // Retires the instance (work still under way finds it gone); the next instance() starts afresh.
    static void resetForTests();

    // A row shows this episode: its state is asked for in the next batch unless it is known or asked already.
    void register_(const QString &episodeId);
    bool isFinished(const QString &episodeId) const;
    // The server confirmed a completion of a write that began under generation; dropped when the identity has
    // changed since.
    void markFinished(const QString &episodeId, int generation);
    // The identity generation, after bringing the identity up to date.
    int generation();
    int revision() const { return _revision; }
    // Brings the identity up to date now: a changed identity forgets every state and moves the generation on.
    void _syncIdentity();

    // The identity the cache belongs to ("id|myDefId"), none before the first synchronisation.
    std::optional<QString> identityKey() const { return _identityKey; }

    static const QString completedEpisodesPath;
    static constexpr int batchSize = 100;
    static constexpr std::chrono::milliseconds debounce{300};

signals:
    void revisionChanged(int revision);

private:
    enum class FinishedState { inFlight, finished, notFinished, failed };
    struct Identity {
        QString userId;
        QString deviceId;
        QString key() const { return userId + QLatin1Char('|') + deviceId; }
    };

    FinishedEpisodesService();
    void _listenIdentityEvents();
    static Identity _currentIdentity();
    QString _currentKey() const { return _currentIdentity().key(); }
    void _raiseRevision();
    QCoro::Task<> _flush();
    // The finished ids among ids; none when the lookup failed.
    static QCoro::Task<std::optional<QSet<QString>>> _fetchFromServer(QStringList ids, std::optional<QString> deviceId);

    QHash<QString, FinishedState> _states;
    QHash<QString, int> _failedLookups;
    QStringList _pendingIds; // in registration order, no duplicates
    QSet<QString> _pendingSet;
    QTimer _debounceTimer;
    int _generation = 0;
    std::optional<QString> _identityKey;
    int _revision = 0;
};
