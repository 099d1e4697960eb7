/*
 * Downloads handout pages and keeps them as HTML files named after the encoded episode id.
 * snapshot fetches one page, adds a base tag and writes it; backfill walks a list of downloads and
 * calls snapshot for those without a file. Other calls can run while these coroutines are
 * suspended, so remove leaves two marks for them: a raised generation, which snapshot compares
 * before it writes, and an entry in _removedDuringBackfill, which backfill consults before it
 * starts on a row.
 */
#include "service/transcript_cache_service.h"

#include "db/database_helper.h"
#include "interfaces/connectivity.h"
#include "net/http_client_error.h"
#include "net/plain_http_client.h"
#include "plugin_registry.h"
#include "service/app_file_paths.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_clock.h"
#include "utils/file_system_exception.h"
#include "utils/log_utils.h"
#include "whole_file_writer.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// The whole response did not arrive within the limit.
class SnapshotTimeout : public std::runtime_error {
public:
    SnapshotTimeout()
        : std::runtime_error(QStringLiteral("no complete response within %1 s")
                                 .arg(TranscriptCacheService::timeoutSeconds)
                                 .toStdString()) {}
};

// The page's bytes; none for a status outside 200-299 or an empty body. Transport errors and the time-out throw.
QCoro::Task<std::optional<QByteArray>> fetchPage(PlainHttpClient *client, QUrl url) {
    // Owned by the frame, so the reply goes to ReplyDropper on every way out, exceptions included.
    const std::unique_ptr<QNetworkReply, ReplyDropper> reply(client->get(url, {}));
    // Shared with the timer callback, which holds its own reference and so does not depend on this
    // coroutine's frame.
    const auto timedOut = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    // The flag is set before abort because abort emits finished, which can resume this coroutine
    // at once. In the other order the time-out could be taken for a plain transport error.
    AppClock::instance().singleShot(std::chrono::seconds(TranscriptCacheService::timeoutSeconds), raw, [raw, timedOut] {
        *timedOut = true;
        raw->abort();
    });
    // A reply that has already finished will not emit the signal again, so awaiting it without
    // this test would wait for nothing.
    if (!reply->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    if (*timedOut)
        throw SnapshotTimeout();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer arrived at all, for example when the host could not be
    // reached.
    if (!status.isValid())
        throw HttpClientError(HttpClientError::Kind::connectionError, reply->errorString());
    // Tested before reply->error(), since Qt also reports an error for statuses such as 404. Those
    // should give an empty result and not an exception.
    if (status.toInt() < 200 || status.toInt() > 299)
        co_return std::nullopt;
    // A connection that broke off inside the body is a failure, not a shorter page.
    if (reply->error() != QNetworkReply::NoError)
        throw HttpClientError(HttpClientError::Kind::unknown, reply->errorString());
    QByteArray body = reply->readAll();
    if (body.isEmpty())
        co_return std::nullopt;
    co_return body;
}

// True for an empty string as well. snapshot uses it to decide whether the address can go into a
// page whose character set it does not know.
bool isAscii(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() > 127)
            return false;
    }
    return true;
}

} // namespace

QString injectBaseHref(const QString &html, const QString &baseUrl) {
    if (html.contains(QLatin1String("<base"), Qt::CaseInsensitive))
        return html;
    QString escaped = baseUrl;
    // The ampersand must go first, or it would escape the entities made by the later steps. The
    // query ?a=1&b=2 becomes ?a=1&amp;b=2.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    const QString tag = QLatin1String("<base href=\"") + escaped + QLatin1String("\">");
    static const QRegularExpression head(QStringLiteral("<head[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = head.match(html);
    if (!match.hasMatch())
        return tag + html;
    QString result = html;
    // capturedEnd is the index just past the matched tag: in <html><head><title> it is 12, so the
    // base tag lands between <head> and <title>.
    result.insert(match.capturedEnd(), tag);
    return result;
}

TranscriptCacheService &TranscriptCacheService::instance() {
    static TranscriptCacheService *service = new TranscriptCacheService();
    return *service;
}

void TranscriptCacheService::resetForTests() {
    _backfillRunning = false;
    _generations.clear();
    _removedDuringBackfill.clear();
}

// The encoding leaves letters, digits, "-" and "_", so an id holding a slash cannot point into
// another folder: a/b becomes YS9i.
QString TranscriptCacheService::_safeId(const QString &episodeId) {
    return QString::fromLatin1(
        episodeId.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString TranscriptCacheService::_documentsDir() {
    return AppFilePaths::applicationDocuments();
}

QString TranscriptCacheService::_baseDir() const {
    return _documentsDir() + QStringLiteral("/transcript");
}

QString TranscriptCacheService::_fileNameOf(const QString &episodeId) {
    return _safeId(episodeId) + QStringLiteral(".html");
}

QString TranscriptCacheService::pathFor(const QString &episodeId) const {
    return _baseDir() + QLatin1Char('/') + _fileNameOf(episodeId);
}

QCoro::Task<bool> TranscriptCacheService::exists(QString episodeId) {
    if (episodeId.isEmpty())
        co_return false;
    try {
        // A folder of that name does not count as a snapshot.
        co_return QFileInfo(pathFor(episodeId)).isFile();
    } catch (...) {
        LogUtils::log(QStringLiteral("TranscriptCache exists(") + episodeId + QStringLiteral(") failed: ") +
                      LogUtils::errorText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<> TranscriptCacheService::remove(QString episodeId) {
    if (episodeId.isEmpty())
        co_return;
    // Both marks are set before the file is touched, so they hold even when there is no file yet
    // or the deletion fails. With a generation of 0, a running snapshot remembers 0, finds 1 here
    // and drops its page.
    _generations[episodeId] = _generationOf(episodeId) + 1;
    _removedDuringBackfill.insert(episodeId);
    try {
        const QString path = pathFor(episodeId);
        // A missing file is the wanted state and no error. A failed deletion is logged below, and
        // the caller is not told.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw FileSystemException(QStringLiteral("Cannot delete file"), path);
    } catch (...) {
        LogUtils::log(QStringLiteral("TranscriptCacheService.remove failed for ") + episodeId + QStringLiteral(": ") +
                      LogUtils::errorText(std::current_exception()));
    }
}

QCoro::Task<bool> TranscriptCacheService::snapshot(QString episodeId, QString textWebUrl) {
    if (episodeId.isEmpty() || textWebUrl.isEmpty())
        co_return false;
    // The resolved address serves for the download and for the base tag, so relative links lead to
    // the host the page came from. Without a resolved one the given address is used.
    const QString url = CdnBaseUrlResolver::instance().resolve(textWebUrl).value_or(textWebUrl);
    // Taken before the first suspension, so a removal at any moment of the download is noticed.
    const int g0 = _generationOf(episodeId);
    // One client per call; its destructor closes it on every way out.
    PlainHttpClient client;
    try {
        QCoro::Task<std::optional<QByteArray>> fetching = fetchPage(&client, QUrl(url));
        std::optional<QByteArray> body = co_await std::move(fetching);
        if (!body)
            co_return false;

        const QString dir = _baseDir();
        if (!QDir().mkpath(dir))
            throw FileSystemException(QStringLiteral("Creation failed"), dir);
        const QString finalPath = pathFor(episodeId);
        // Latin-1 maps each byte to one character and back, so the page's bytes pass through whatever its
        // character set; only the ASCII tag is added.
        if (isAscii(url))
            body = injectBaseHref(QString::fromLatin1(*body), url).toLatin1();

        // Nothing suspends between this test and the end of the write, so a remove on the same
        // event loop comes either before, and is seen here, or after, and deletes the finished
        // file.
        if (_generationOf(episodeId) != g0)
            co_return false;
        // Written whole: a snapshot that does not fit on the disk leaves the earlier one, not a cut page.
        const qy::WholeFileWrite written = qy::writeFileWhole(finalPath, *body);
        if (!written.ok())
            throw FileSystemException(QStringLiteral("Cannot write to file: ") + written.error, finalPath);
        co_return true;
    } catch (...) {
        LogUtils::log(QStringLiteral("TranscriptCacheService.snapshot failed for ") + episodeId + QStringLiteral(": ") +
                      LogUtils::errorText(std::current_exception()));
        co_return false;
    }
}

// Takes the list by value because the loop keeps references to its rows across suspensions. Rows
// are handled in turn, so one page at most is being fetched by a pass.
QCoro::Task<> TranscriptCacheService::backfill(QList<DownloadedEpisode> rows) {
    if (_backfillRunning)
        co_return;
    _backfillRunning = true;
    // Cleared at the start, so removals made before this pass do not block an episode that is in
    // the new list.
    _removedDuringBackfill.clear();
    try {
        const QList<ConnectivityResult> status = PluginRegistry::global().get<IConnectivity>().checkConnectivity();
        // One entry other than none is enough to count as online; an empty list counts as offline.
        bool offline = true;
        for (const ConnectivityResult result : status) {
            if (result != ConnectivityResult::none)
                offline = false;
        }
        if (offline) {
            // This return skips the reset at the end, so the flag is cleared here. Left set, it
            // would turn every later pass away.
            _backfillRunning = false;
            co_return;
        }
        // The snapshots already there, from one listing of the folder: a library of thousands of downloads costs
        // one pass over the folder, not a look at the disk per row.
        const QStringList listed = QDir(_baseDir()).entryList(QDir::Files, QDir::Unsorted);
        const QSet<QString> present(listed.cbegin(), listed.cend());
        qsizetype examined = 0;
        for (const DownloadedEpisode &row : rows) {
            // A long list is walked a slice per turn of the event loop, so the screen stays responsive.
            if (++examined % rowsPerTurn == 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            const QString &id = row.episodeId;
            const QString &url = row.textWebUrl;
            // The rows were listed before the pass began, so an episode removed since then is
            // still among them. The generation cannot catch this case: a snapshot started after
            // the removal would see no change and store the page again.
            if (id.isEmpty() || url.isEmpty() || _removedDuringBackfill.contains(id))
                continue;
            if (present.contains(_fileNameOf(id)))
                continue;
            // It may have been written since the listing.
            QCoro::Task<bool> checking = exists(id);
            if (co_await std::move(checking))
                continue;
            // Asked again because a removal may have come in while the check was awaited.
            if (_removedDuringBackfill.contains(id))
                continue;
            QCoro::Task<bool> taking = snapshot(id, url);
            // The result is ignored: snapshot has logged its own failure, and one bad page does
            // not keep the later rows from their turn.
            co_await std::move(taking);
        }
    } catch (...) {
        LogUtils::log(QStringLiteral("TranscriptCacheService.backfill failed: ") +
                      LogUtils::errorText(std::current_exception()));
    }
    _backfillRunning = false;
}
