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

// The side file that names the version of the resource the part file of file was started on (the first
// answer's ETag, else its Last-Modified): its path + ".validator". A resume asks for the rest of that version
// only (If-Range); the server then sends the whole resource again if it has changed.
QString validatorFileOf(const QString &file);

// Removes what an unfinished transfer into file left: its part file and its validator file. Whether there was
// anything to remove; throws FileSystemException when one of them stays.
bool discardPartial(const QString &file);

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

// The server sent the body encoded (compressed) although the transfer asked for the bytes as they are: those
// bytes are not the file, and byte offsets into them cannot be resumed.
class ContentEncodingException : public std::runtime_error {
public:
    explicit ContentEncodingException(const QString &encoding)
        : std::runtime_error(messageFor(encoding).toStdString()), _encoding(encoding) {}

    static QString messageFor(const QString &encoding) { return QStringLiteral("下载失败，内容编码: ") + encoding; }
    QString encoding() const { return _encoding; }

private:
    QString _encoding;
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
// transfer that ends short (the connection closed before the announced length, or a chunked body without its
// final chunk) leaves it for the next call and reports complete = false.
//
// The version of the first answer is kept in validatorFileOf(file); a resume sends it as If-Range, and a whole
// answer (the resource changed) or a range of another version starts the part file again from byte 0. Without a
// validator the resume trusts the range.
//
// cancelSignal fires when the caller cancels: every wait ends at once with ResumableDownloadCancelled.
// ensureNotCancelled is awaited before the body is written, before every chunk and before the rename; whatever it
// throws ends the transfer. onStart gets the length found on disk, before any request; onProgress gets (received,
// total or none) when writing begins and after every chunk. expectedTotal, when known, is the resource length the
// part file was started against: a range answer for a resource of another length starts again from byte 0.
//
// Throws ResumableDownloadCancelled, what ensureNotCancelled throws, HttpStatusException,
// ContentEncodingException (the part file is left as it was), HttpClientError (transport) and
// FileSystemException.
QCoro::Task<ResumableDownloadResult>
downloadResumable(CancelToken *cancelSignal, std::function<QCoro::Task<>()> ensureNotCancelled, PlainHttpClient *client,
                  QString file, std::function<void(qint64 offset)> onStart,
                  std::function<void(qint64 received, std::optional<qint64> total)> onProgress, QUrl url,
                  std::optional<qint64> expectedTotal = std::nullopt);
