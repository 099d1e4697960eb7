/*
 * Opens a listening session, keeps it alive and ends it, with all errors turned into return
 * values. startSession yields the id that sendHeartbeat and endSession need, so it has to succeed
 * before either is useful. Those two build their path from the id and share postSucceeds, which
 * reduces the outcome to a bool. Nothing is remembered between calls: the caller holds the id.
 */
#include "livestream_session_repository.h"

#include "net/app_net.h"
#include "net/http_client_error.h"
#include "utils/app_utils.h"
#include "utils/path_segment.h"

#include "json/json.h"

#include <stdexcept>

using qy::ordered_json;

const QString LivestreamSessionRepository::sessionPrefix =
    QStringLiteral("/api/podcast-management/livestream-session/");
// Has to stay below sessionPrefix: variables of one source file are initialised in the order of
// their definitions, and this one reads the other.
const QString LivestreamSessionRepository::startPath = sessionPrefix + QStringLiteral("start");

namespace {

// With the suffix "/heartbeat", an id whose segment is "abc" gives
// "/api/podcast-management/livestream-session/abc/heartbeat".
std::optional<QString> sessionPath(const QString &sessionId, const QString &suffix) {
    try {
        return LivestreamSessionRepository::sessionPrefix + pathSegment(sessionId) + suffix;
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
}

// Keeps a null QString apart from an empty one: null becomes JSON null, "" stays "". toStdString
// alone would turn both into "".
ordered_json textOrNull(const QString &text) {
    if (text.isNull())
        return nullptr;
    return text.toStdString();
}

// Accepts the optional path as it comes, so a refused id ends in false here without a request.
QCoro::Task<bool> postSucceeds(std::optional<QString> path) {
    if (!path)
        co_return false;
    try {
        const NetResult answer = co_await AppNet::instance().post(*path);
        co_return !answer.isFailure();
    } catch (...) {
    }
    co_return false;
}

} // namespace

std::optional<QString> LivestreamSessionRepository::_heartbeatPath(const QString &sessionId) {
    return sessionPath(sessionId, QStringLiteral("/heartbeat"));
}

std::optional<QString> LivestreamSessionRepository::_endPath(const QString &sessionId) {
    return sessionPath(sessionId, QStringLiteral("/end"));
}

QCoro::Task<std::optional<QString>> LivestreamSessionRepository::startSession(QString deviceId, QString livestreamId,
                                                                              QString livestreamSourceId) {
    ordered_json body = ordered_json::object();
    body["livestreamId"] = textOrNull(livestreamId);
    body["livestreamSourceId"] = textOrNull(livestreamSourceId);
    if (!deviceId.isEmpty())
        body["deviceId"] = deviceId.toStdString();
    const RequestData data = std::move(body);
    try {
        const NetResult answer = co_await AppNet::instance().post(startPath, data);
        if (answer.isFailure() || !answer.body().is_object())
            co_return std::nullopt;
        const ordered_json &session = answer.body();
        // find is used because the body is const and the key may be absent. {"sessionId": null,
        // "id": "a1"} gives "a1", while {"sessionId": 7, "id": "a1"} gives none.
        auto id = session.find("sessionId");
        // "id" only stands in for a missing "sessionId", not for one of the wrong type.
        if (id == session.end() || id->is_null())
            id = session.find("id");
        if (id == session.end() || !id->is_string())
            co_return std::nullopt;
        co_return QString::fromStdString(id->get<std::string>());
    } catch (const HttpClientError &error) {
        // Only a transport error is reported; any other exception is swallowed below and shows up
        // just as the missing id.
        AppUtils::instance().printErrByRepository(QStringLiteral("LivestreamSessionRepository"),
                                                  QStringLiteral("startSession"), error);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<bool> LivestreamSessionRepository::sendHeartbeat(QString sessionId) {
    co_return co_await postSucceeds(_heartbeatPath(sessionId));
}

QCoro::Task<bool> LivestreamSessionRepository::endSession(QString sessionId) {
    co_return co_await postSucceeds(_endPath(sessionId));
}
