#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

class CancelToken;
class PlainHttpClient;

// Whether url is an address the download transfer can fetch: scheme http or https with a non-empty host.
// Null, unparsable text, local file paths and other schemes give false.
bool isDownloadableUrl(const std::optional<QString> &url);

// The side file that holds the bytes of an unfinished transfer into file: its path + ".part".
QString partFileOf(const QString &file);

struct ResumableDownloadResult {
    bool complete = false; // the target file now holds the whole resource
    qint64 total = 0;      // the resource length when the server gave one, else the bytes received
    qint64 received = 0;   // bytes in the part file (in the target file when complete)

    bool operator==(const ResumableDownloadResult &) const = default;
};

// A transfer ended because its cancel signal fired.
class ResumableDownloadCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "ResumableDownloadCancelled"; }
};

// The server answered with a status the transfer cannot use.
class HttpStatusException : public std::runtime_error {
public:
    HttpStatusException(int statusCode, const QUrl &uri)
        : std::runtime_error(messageFor(statusCode).toStdString()), _statusCode(statusCode), _uri(uri) {}

    static QString messageFor(int statusCode) {
        return QStringLiteral("下载失败，状态码: ") + QString::number(statusCode);
    }
    QString message() const { return messageFor(_statusCode); }
    int statusCode() const { return _statusCode; }
    QUrl uri() const { return _uri; }

private:
    int _statusCode;
    QUrl _uri;
};

// Fetches url into file, keeping what has arrived in partFileOf(file) so that a later call continues with a byte
// range where this one stopped. The part file becomes the target only once the whole resource is there; a
// transfer that ends short leaves it for the next call and reports complete = false.
//
// cancelSignal fires when the caller cancels: every wait ends at once with ResumableDownloadCancelled.
// ensureNotCancelled is awaited before the body is written, before every chunk and before the rename; whatever it
// throws ends the transfer. onStart gets the length found on disk, before any request; onProgress gets (received,
// total or none) when writing begins and after every chunk. expectedTotal, when known, is the resource length the
// part file was started against: a range answer for a resource of another length starts again from byte 0.
//
// Throws ResumableDownloadCancelled, what ensureNotCancelled throws, HttpStatusException, HttpClientError
// (transport) and FileSystemException.
QCoro::Task<ResumableDownloadResult>
downloadResumable(CancelToken *cancelSignal, std::function<QCoro::Task<>()> ensureNotCancelled, PlainHttpClient *client,
                  QString file, std::function<void(qint64 offset)> onStart,
                  std::function<void(qint64 received, std::optional<qint64> total)> onProgress, QUrl url,
                  std::optional<qint64> expectedTotal = std::nullopt);
