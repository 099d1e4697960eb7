#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>

// Stand-in: the livestream heartbeat service replaces this. It never starts a listening session,
// so end() only moves the session generation on; a test may put the server round trip of ending
// a session in its place.
class LivestreamHeartbeatService : public QObject {
    Q_OBJECT
public:
    static LivestreamHeartbeatService &instance();

    // Forgets the current listening session and ends it on the server when there was one.
    QCoro::Task<> end();

    quint64 sessionGeneration() const { return _sessionGeneration; }
    int endCalls() const { return _endCalls; }

    // Test seam: what ending a session awaits (for example a slow or hung server); empty: nothing.
    void setEndSessionForTests(std::function<QCoro::Task<>()> endSession);
    void resetForTests();

private:
    LivestreamHeartbeatService() = default;

    quint64 _sessionGeneration = 0;
    int _endCalls = 0;
    std::function<QCoro::Task<>()> _endSessionForTests;
};
