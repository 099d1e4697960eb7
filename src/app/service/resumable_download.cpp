#include "resumable_download.h"

#include "net/cancel_token.h"
#include "net/http_client_error.h"
#include "net/plain_http_client.h"
#include "utils/file_system_exception.h"
#include "whole_file_writer.h"

#include "json/json.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <unistd.h>

bool isDownloadableUrl(const std::optional<QString> &url) {
    const QUrl parsed(url.value_or(QString()));
    if (!parsed.isValid())
        return false;
    // QUrl keeps the scheme in lower case, so "HTTPS://..." passes too.
    const QString scheme = parsed.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

QString partFileOf(const QString &file) {
    return file + QStringLiteral(".part");
}

QString validatorFileOf(const QString &file) {
    return file + QStringLiteral(".validator");
}

namespace {

// Whether there was a file to remove.
bool removeIfThere(const QString &path) {
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    const int error = errno;
    if (error != ENOENT)
        throw FileSystemException(QStringLiteral("Cannot delete file"), path, error);
    return false;
}

} // namespace

bool discardPartial(const QString &file) {
    const bool part = removeIfThere(partFileOf(file));
    const bool validator = removeIfThere(validatorFileOf(file));
    return part || validator;
}

namespace {

// The most a reply buffers before Qt stops reading the socket; an unbounded buffer costs a lot of throughput.
constexpr qint64 kReadBufferBytes = 1 << 20;

// Wakes the transfer when something it waits for happens. It fires once per wait: the awaiter resumes through a
// queued call, and a second emission before that call runs would queue a call into an awaiter that is gone.
class Wakeup : public QObject {
    Q_OBJECT
public:
    QCoro::Task<> wait() {
        _armed = true;
        co_await qCoro(this, &Wakeup::fired);
    }
    void fire() {
        if (!_armed)
            return;
        _armed = false;
        emit fired();
    }
signals:
    void fired();

private:
    bool _armed = false;
};

// Released later, never inside the signal delivery that resumes the waiter.
using WakeupPtr = std::unique_ptr<Wakeup, void (*)(Wakeup *)>;
WakeupPtr makeWakeup() {
    return WakeupPtr(new Wakeup, [](Wakeup *w) { w->deleteLater(); });
}

using ReplyPtr = OwnedReply;

struct ContentRange {
    std::optional<qint64> start; // none for the unsatisfied form "*"
    std::optional<qint64> total; // none when the length is "*"
};

const QRegularExpression &contentRangePattern() {
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(?:(\\d+)-\\d+|\\*)/(\\d+|\\*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

std::optional<ContentRange> parseContentRange(const QNetworkReply &reply) {
    if (!reply.hasRawHeader("Content-Range"))
        return std::nullopt;
    const QString value = QString::fromLatin1(reply.rawHeader("Content-Range")).trimmed();
    const QRegularExpressionMatch match = contentRangePattern().match(value);
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    bool ok = true;
    if (match.capturedLength(1) > 0) {
        range.start = match.captured(1).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (match.captured(2) != QLatin1String("*")) {
        range.total = match.captured(2).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return range;
}

int statusOf(const QNetworkReply &reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

std::optional<qint64> contentLengthOf(const QNetworkReply &reply) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return std::nullopt;
    return length.toLongLong();
}

HttpClientError transportError(const QNetworkReply &reply) {
    HttpClientError::Kind kind = HttpClientError::Kind::unknown;
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        kind = HttpClientError::Kind::connectionError;
        break;
    case QNetworkReply::OperationCanceledError:
        kind = HttpClientError::Kind::cancel;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        kind = HttpClientError::Kind::badCertificate;
        break;
    default:
        break;
    }
    return HttpClientError(kind, reply.errorString());
}

// What names one version of the resource: the header it came in and its value, sent back as If-Range.
struct Validator {
    QByteArray header; // "ETag" or "Last-Modified"
    QByteArray value;
};

// The answer's validator: a strong ETag, else Last-Modified. A weak ETag may not stand in If-Range.
std::optional<Validator> validatorOf(const QNetworkReply &reply) {
    const QByteArray etag = reply.rawHeader("ETag").trimmed();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return Validator{"ETag", etag};
    const QByteArray modified = reply.rawHeader("Last-Modified").trimmed();
    if (!modified.isEmpty())
        return Validator{"Last-Modified", modified};
    return std::nullopt;
}

// Whether a range answer says it is of another version than the part file: a server that ignores If-Range
// still names the version it sends.
bool contradicts(const QNetworkReply &reply, const Validator &stored) {
    const QByteArray value = reply.rawHeader(stored.header).trimmed();
    return !value.isEmpty() && value != stored.value;
}

// The validator file as read: absent, or holding a validator, or there but unreadable (the part file's version
// is then unknown).
struct StoredValidator {
    bool present = false;
    std::optional<Validator> validator;
};

StoredValidator readValidator(const QString &path) {
    StoredValidator stored;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        stored.present = QFileInfo::exists(path);
        return stored;
    }
    stored.present = true;
    try {
        const qy::ordered_json map = qy::parseJson(in.readAll().toStdString());
        if (!map.is_object() || map.size() != 1)
            return stored;
        const std::string key = map.begin().key();
        const qy::ordered_json &value = map.begin().value();
        if ((key != "ETag" && key != "Last-Modified") || !value.is_string() || value.get<std::string>().empty())
            return stored;
        stored.validator =
            Validator{QByteArray::fromStdString(key), QByteArray::fromStdString(value.get<std::string>())};
    } catch (const qy::JsonDecodeError &) {
    }
    return stored;
}

// Records the version the part file is now written from, or that it has none. Written whole, so that a crash
// leaves the old file or the new one.
void storeValidator(const QString &path, const std::optional<Validator> &validator) {
    if (!validator) {
        removeIfThere(path);
        return;
    }
    const qy::ordered_json map = {{validator->header.toStdString(), validator->value.toStdString()}};
    const qy::WholeFileWrite written = qy::writeFileWhole(path, QByteArray::fromStdString(map.dump()));
    if (!written.ok())
        throw FileSystemException(QStringLiteral("Cannot write file: ") + written.error, path);
}

// The body stopped because the connection went away: the transfer ends short, which is no error here.
bool connectionEnded(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionClosedError:
        return true;
    default:
        return false;
    }
}

// Sends a GET (with a Range from offset when offset > 0, made conditional on ifRange when given) and waits for
// the final answer's headers, or for the cancel signal, whichever comes first. A reply left behind by a cancelled
// wait has its body dropped.
QCoro::Task<ReplyPtr> sendOrCancelled(PlainHttpClient *client, QUrl url, qint64 offset,
                                      std::optional<Validator> ifRange, CancelToken *cancel) {
    if (cancel->isCancelled())
        throw ResumableDownloadCancelled();
    // Identity: Qt would otherwise ask for gzip and inflate on its own, and byte offsets would count inflated
    // bytes, so a resumed range would splice the wrong bytes together.
    QList<QPair<QByteArray, QByteArray>> headers{{"Accept-Encoding", "identity"}};
    if (offset > 0) {
        headers.append({"Range", "bytes=" + QByteArray::number(offset) + "-"});
        if (ifRange)
            headers.append({"If-Range", ifRange->value});
    }
    ReplyPtr reply(client->get(url, headers));

    const WakeupPtr wake = makeWakeup();
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, wake.get(), &Wakeup::fire);
    QObject::connect(reply.get(), &QNetworkReply::finished, wake.get(), &Wakeup::fire);
    QObject::connect(cancel, &CancelToken::cancelled, wake.get(), &Wakeup::fire);
    while (true) {
        if (cancel->isCancelled())
            throw ResumableDownloadCancelled();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reply->isFinished()) {
            // No status at all, or a redirect that could not be followed (too many, or to a less safe scheme).
            const QNetworkReply::NetworkError error = reply->error();
            if (!status.isValid() || error == QNetworkReply::TooManyRedirectsError ||
                error == QNetworkReply::InsecureRedirectError)
                throw transportError(*reply);
            break;
        }
        // A redirect's own headers come first; the answer that counts is the one after the last redirect.
        if (status.isValid() && status.toInt() / 100 != 3) {
            // Qt (6.4) drops the end of a chunked body whose connection closes while the reply's capped buffer is
            // full, and may then never finish the reply: a cut chunked transfer would hang for good. A cap set
            // only now could come too late, so the buffer starts unbounded and is capped once the body is known
            // not to be chunked.
            if (!reply->rawHeader("Transfer-Encoding").toLower().contains("chunked"))
                reply->setReadBufferSize(kReadBufferBytes);
            break;
        }
        QCoro::Task<> waiting = wake->wait();
        co_await std::move(waiting);
    }
    co_return reply;
}

// Whether the server offers bytes of the same version past the first length ones. An answer that says nothing
// about it (no range support, a changed version, an error status) leaves the body as it was taken; a transport
// failure counts as more bytes, so that nothing unconfirmed is kept as whole.
QCoro::Task<bool> hasBytesPast(PlainHttpClient *client, QUrl url, qint64 length, std::optional<Validator> version,
                               CancelToken *cancel) {
    ReplyPtr probe;
    try {
        QCoro::Task<ReplyPtr> sending = sendOrCancelled(client, url, length, version, cancel);
        probe = co_await std::move(sending);
    } catch (const ResumableDownloadCancelled &) {
        throw;
    } catch (const HttpClientError &) {
        co_return true;
    }
    const std::optional<ContentRange> range = parseContentRange(*probe);
    co_return statusOf(*probe) == 206 && range && range->start == length;
}

// Appends the whole chunk to the part file. Written here rather than through QFile: a write that stops short
// leaves QFile without an error to tell, and the listener must learn that the disk is full. A file grown past the
// size the process may write (EFBIG) or past the user's quota counts as full too.
void appendChunk(QFile &out, const QByteArray &chunk, const QString &part) {
    const char *data = chunk.constData();
    qint64 left = chunk.size();
    while (left > 0) {
        const ssize_t written = ::write(out.handle(), data, size_t(left));
        if (written < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error == ENOSPC || error == EFBIG || error == EDQUOT)
                throw FileSystemException(QStringLiteral("磁盘空间不足"), part, error);
            throw FileSystemException(QStringLiteral("Cannot write to file"), part, error);
        }
        data += written;
        left -= written;
    }
}

// Moves the part file onto the target, replacing whatever is there in one step.
void promote(const QString &part, const QString &target) {
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        throw FileSystemException(QStringLiteral("Cannot rename file to '%1'").arg(target), part, error);
    }
}

} // namespace

QCoro::Task<ResumableDownloadResult>
downloadResumable(CancelToken *cancelSignal, std::function<QCoro::Task<>()> ensureNotCancelled, PlainHttpClient *client,
                  QString file, std::function<void(qint64 offset)> onStart,
                  std::function<void(qint64 received, std::optional<qint64> total)> onProgress, QUrl url,
                  std::optional<qint64> expectedTotal) {
    const QString parent = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(parent))
        throw FileSystemException(QStringLiteral("Creation failed"), parent);
    if (expectedTotal && *expectedTotal < 1)
        expectedTotal.reset();

    const QString part = partFileOf(file);
    const QString validatorFile = validatorFileOf(file);
    const bool hadPart = QFileInfo(part).isFile();
    qint64 offset = 0;
    if (hadPart)
        offset = QFileInfo(part).size();
    else if (QFileInfo(file).isFile())
        offset = QFileInfo(file).size();
    onStart(offset);
    const StoredValidator stored = readValidator(validatorFile);
    const std::optional<Validator> &version = stored.validator;

    // A complete-looking target without a part file: ask whether the resource is still exactly that long (and,
    // when its version is known, still that version: a changed one answers with the whole resource).
    if (!hadPart && offset > 0) {
        QCoro::Task<ReplyPtr> sending = sendOrCancelled(client, url, offset, version, cancelSignal);
        const ReplyPtr probe = co_await std::move(sending);
        const int status = statusOf(*probe);
        const std::optional<ContentRange> range = parseContentRange(*probe);
        if (status == 416 && range && !range->start && range->total == offset &&
            !(version && contradicts(*probe, *version))) {
            QFile::remove(validatorFile);
            co_return ResumableDownloadResult{true, offset, offset};
        }
        if (status != 200 && status != 206 && status != 416)
            throw HttpStatusException(status, url);
    }
    // Bytes of an unknown version are never continued.
    if (!hadPart || (stored.present && !version))
        offset = 0;

    // At most twice: a range answer that cannot be appended sends the request again from byte 0, where only a
    // 200 is any good.
    ReplyPtr reply;
    bool append = false;
    std::optional<qint64> total;
    while (true) {
        QCoro::Task<ReplyPtr> sending = sendOrCancelled(client, url, offset, version, cancelSignal);
        ReplyPtr answer = co_await std::move(sending);
        const int status = statusOf(*answer);
        const std::optional<ContentRange> range = parseContentRange(*answer);
        // The length the part file was started against must still hold: a resource of another length is another
        // resource, and its bytes must not be appended to the old ones. So must its version, where it names one.
        const bool sameResource = (!expectedTotal || !range || !range->total || *range->total == *expectedTotal) &&
                                  !(version && contradicts(*answer, *version));
        if (offset > 0 && status == 206) {
            if (range && range->start == offset && sameResource) {
                append = true;
                total = range->total;
                reply = std::move(answer);
                break;
            }
            offset = 0;
            continue;
        }
        if (offset > 0 && status == 416) {
            answer.reset();
            if (range && !range->start && range->total == offset && sameResource) {
                QCoro::Task<> check = ensureNotCancelled();
                co_await std::move(check);
                promote(part, file);
                QFile::remove(validatorFile);
                co_return ResumableDownloadResult{true, offset, offset};
            }
            offset = 0;
            continue;
        }
        if (status == 200) {
            total = contentLengthOf(*answer);
            reply = std::move(answer);
            break;
        }
        throw HttpStatusException(status, url);
    }
    // Asked for identity: an encoded body holds other bytes than the file, at other offsets.
    if (const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        !encoding.isEmpty() && encoding != "identity") {
        reply.reset();
        throw ContentEncodingException(QString::fromLatin1(encoding));
    }
    if (!append)
        offset = 0;
    {
        QCoro::Task<> check = ensureNotCancelled();
        co_await std::move(check);
    }
    onProgress(offset, total);

    QFile out(part);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (!out.open(append ? mode | QIODevice::Append : mode | QIODevice::Truncate))
        throw FileSystemException(QStringLiteral("Cannot open file: ") + out.errorString(), part);
    // The part file starts over: its version is this answer's. Recorded once the old bytes are gone, so that no
    // crash can leave old bytes under the new version's name.
    if (!append)
        storeValidator(validatorFile, validatorOf(*reply));

    qint64 received = offset;
    bool cut = false;
    bool lengthless = false;
    const std::optional<Validator> answerVersion = validatorOf(*reply);
    std::exception_ptr failure;
    try {
        const WakeupPtr wake = makeWakeup();
        QObject::connect(reply.get(), &QNetworkReply::readyRead, wake.get(), &Wakeup::fire);
        QObject::connect(reply.get(), &QNetworkReply::finished, wake.get(), &Wakeup::fire);
        QObject::connect(cancelSignal, &CancelToken::cancelled, wake.get(), &Wakeup::fire);
        while (true) {
            if (cancelSignal->isCancelled())
                throw ResumableDownloadCancelled();
            // What has arrived is written before the end or an error of the connection is looked at.
            if (reply->bytesAvailable() > 0) {
                QCoro::Task<> check = ensureNotCancelled();
                co_await std::move(check);
                const QByteArray chunk = reply->read(kReadBufferBytes);
                // A reply aborted meanwhile (its client was closed) still reports buffered bytes but reads none.
                if (chunk.isEmpty())
                    break;
                appendChunk(out, chunk, part);
                received += chunk.size();
                onProgress(received, total);
                continue;
            }
            if (reply->isFinished())
                break;
            QCoro::Task<> waiting = wake->wait();
            co_await std::move(waiting);
        }
        const QNetworkReply::NetworkError error = reply->error();
        if (error != QNetworkReply::NoError && !connectionEnded(error))
            throw transportError(*reply);
        // A body whose connection went away has not ended, whatever its length: without a length (chunked) the
        // bytes so far are no file, and with one they fall short of it.
        cut = error != QNetworkReply::NoError;
        const std::optional<qint64> length = contentLengthOf(*reply);
        if (length && received - offset < *length)
            cut = true;
        if (!append) {
            // Read again now that the body is over: right after a redirect, Qt can show the final status while
            // the headers are still the redirect's.
            total = length;
            // A whole answer sent chunked has no length to hold its bytes to: its end rests on the transport's word.
            lengthless = !length && reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    reply.reset();
    const bool flushed = out.flush();
    const QString flushError = out.errorString();
    out.close();
    if (failure)
        std::rethrow_exception(failure);
    if (!flushed)
        throw FileSystemException(QStringLiteral("Cannot flush file: ") + flushError, part);

    bool complete = !cut && (!total || received == *total);
    // Qt (6.4) can end a chunked body whose connection closed before its final chunk as though it had ended
    // cleanly. Such a body is kept only once the server has nothing past it: a range from its end that is
    // answered with more bytes means it was cut, and the part file waits to be continued.
    if (complete && lengthless && received > 0) {
        QCoro::Task<bool> asking = hasBytesPast(client, url, received, answerVersion, cancelSignal);
        complete = !(co_await std::move(asking));
    }
    if (complete) {
        QCoro::Task<> check = ensureNotCancelled();
        co_await std::move(check);
        promote(part, file);
        QFile::remove(validatorFile);
    }
    co_return ResumableDownloadResult{complete, total.value_or(received), received};
}

#include "resumable_download.moc"
