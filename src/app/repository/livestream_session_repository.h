#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The listening session the playback engine keeps open while a livestream plays. Stateless. The requests are not
// silent: a failure shows the pipeline's message. No method throws.
class LivestreamSessionRepository {
public:
    static const QString sessionPrefix; // "/api/podcast-management/livestream-session/"
    static const QString startPath;     // sessionPrefix + "start"

    // The new session's id: "sessionId", or "id" when "sessionId" is absent or null, when that value is a text.
    // None for a failed request, any other answer, and every error. An empty deviceId is left out of the body.
    QCoro::Task<std::optional<QString>> startSession(QString deviceId, QString livestreamId,
                                                     QString livestreamSourceId);
    // Whether the request succeeded; false on every failure, printing nothing.
    QCoro::Task<bool> sendHeartbeat(QString sessionId);
    QCoro::Task<bool> endSession(QString sessionId);

    // The session's paths; none for an id that cannot be one path segment ("", ".", "..").
    static std::optional<QString> _heartbeatPath(const QString &sessionId);
    static std::optional<QString> _endPath(const QString &sessionId);
};
