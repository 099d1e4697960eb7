#pragma once

#include <QByteArray>
#include <QString>

#include "json/json.h"

#include <optional>
#include <stdexcept>

// A response that came with an HTTP error.
struct HttpErrorResponse {
    int statusCode = 0;
    bool hasBody = false;
    qy::ordered_json body; // decoded like a successful body

    // The service's own reason for an error status: the text "message" inside the body's "error" object.
    std::optional<QString> serverMessage() const {
        if (!body.is_object())
            return std::nullopt;
        const auto error = body.find("error");
        if (error == body.end() || !error->is_object())
            return std::nullopt;
        const auto message = error->find("message");
        if (message == error->end() || !message->is_string())
            return std::nullopt;
        return QString::fromStdString(message->get<std::string>());
    }
};

// A failure of the HTTP client: the transport could not connect, timed out, was cancelled, or
// the server answered with an error status.
class HttpClientError : public std::runtime_error {
public:
    enum class Kind {
        connectionError, // no connection could be made (refused, host not found, unreachable, offline)
        connectionTimeout,
        sendTimeout,
        receiveTimeout,
        badCertificate,
        badResponse, // an HTTP error status; response is set
        cancel,
        unknown,
    };

    HttpClientError(Kind kind, const QString &message, std::optional<HttpErrorResponse> response = std::nullopt)
        : std::runtime_error(message.toStdString()), _kind(kind), _message(message), _response(std::move(response)) {}

    Kind kind() const { return _kind; }
    QString message() const { return _message; }
    const std::optional<HttpErrorResponse> &response() const { return _response; }
    bool isConnectionError() const { return _kind == Kind::connectionError; }

private:
    Kind _kind;
    QString _message;
    std::optional<HttpErrorResponse> _response;
};
