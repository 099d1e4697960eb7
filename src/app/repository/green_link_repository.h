#pragma once

#include "net/net_result.h"

#include <QCoroTask>
#include <QString>

#include "json/json.h"

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class CancelToken;

// A share link that could not be made. The message is shown to the listener as it stands.
class GreenLinkException : public std::runtime_error {
public:
    explicit GreenLinkException(const QString &message)
        : std::runtime_error(("GreenLinkException: " + message).toStdString()), _message(message) {}
    QString message() const { return _message; }
    // "GreenLinkException: " + message.
    QString toString() const { return QStringLiteral("GreenLinkException: ") + _message; }

private:
    QString _message;
};

// Turns a deep link of the app into a public share link through the REST service.
class GreenLinkRepository {
public:
    // Sends the request for link and gives the answer; the token cancels it.
    using Fetcher = std::function<QCoro::Task<NetResult>(QString link, CancelToken *token)>;

    static const QString shareLinkPath; // "/api/podcast-management/flutter-share-link"
    static constexpr std::chrono::milliseconds timeout{15000};

    explicit GreenLinkRepository(Fetcher fetcher = &GreenLinkRepository::_defaultFetcher);

    // The public link for link. Fails only with a GreenLinkException: "分享链接为空", "生成分享链接超时",
    // "生成分享链接失败" or "分享链接服务返回无效".
    QCoro::Task<QString> createShareLink(QString link);

    // The link trimmed when it is an https link without inner white space and with a host; none otherwise.
    static std::optional<QString> validGreenLink(const std::optional<QString> &link);
    // The text under "link" of the answer (a JSON object, or a non-empty text holding one); none otherwise.
    static std::optional<QString> _extractLink(const qy::ordered_json &answer);

    // POSTs {"link": link} as JSON text, silent, so that a failure shows nothing by itself.
    static QCoro::Task<NetResult> _defaultFetcher(QString link, CancelToken *token);

private:
    Fetcher _fetcher;
};
