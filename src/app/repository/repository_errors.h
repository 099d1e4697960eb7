#pragma once

#include "net/net_response.h"

#include <QString>

#include <stdexcept>

// A call that cannot go on from what the server answered: the favourite toggles when the answer is not a boolean.
class StateError : public std::logic_error {
public:
    explicit StateError(const QString &message) : std::logic_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

// A failed request, thrown by the few methods that have no failure value of their own.
class RequestFailedError : public std::runtime_error {
public:
    explicit RequestFailedError(NetResponse response)
        : std::runtime_error(response.message.value_or(QStringLiteral("网络请求失败")).toStdString()),
          _response(std::move(response)) {}
    const NetResponse &response() const { return _response; }

private:
    NetResponse _response;
};
