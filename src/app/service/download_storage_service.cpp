/*
 * Finds, measures, compares and deletes downloaded media by location, which is a local path (plain
 * or in "file:" form) or a "content:" address that the platform answers for through
 * _channelHandler. A stored path may name a folder that has since moved, so resolve, _identity and
 * _read use _rebase to map it into the present app folders. finish ends a recorded transfer: it
 * reads the JSON journal named after the source, asks _referenced whether a row or the player
 * still uses a file, deletes what is left over and then the journal. When one of those steps
 * refuses, the journal stays for a later call. exists, resolve and deleteLocation record the
 * platform's answers in _existsCache, from which cachedExistence answers without waiting.
 */
#include "download_storage_service.h"

#include "service/app_file_paths.h"
#include "utils/file_system_exception.h"
#include "whole_file_writer.h"

#include "json/json.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

const QString DownloadStorageService::channelName = QStringLiteral("download_storage");
// Text of the exception _read throws when the name a journal has to move to is already taken; both
// journals are then left as they are.
const QString DownloadStorageService::journalConflictMessage = QStringLiteral("下载恢复记录发生冲突，保留所有文件");

namespace {

using Json = qy::ordered_json;

// The scheme of a location that parses as a URI, in lower case; "" for a plain path or text that does not parse.
QString schemeOf(const QString &location) {
    // Strict parsing makes malformed text invalid instead of repairing it, so such text gets ""
    // and is handled as a plain path.
    const QUrl url(location, QUrl::StrictMode);
    return url.isValid() ? url.scheme().toLower() : QString();
}

// The lower-case hexadecimal SHA-256 of a file, read as a stream on a worker thread.
QCoro::Task<QString> sha256Of(QString path) {
    // The path is captured by value because the lambda runs on another thread.
    QFuture<QString> hashing = QtConcurrent::run([path]() -> QString {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileSystemException(QStringLiteral("Cannot open file: ") + file.errorString(), path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // One block of 1 MiB is reused for the whole file, so memory use does not grow with the
        // size of the media.
        QByteArray block(1 << 20, Qt::Uninitialized);
        while (true) {
            const qint64 n = file.read(block.data(), block.size());
            if (n < 0)
                throw FileSystemException(QStringLiteral("Cannot read file: ") + file.errorString(), path);
            if (n == 0)
                break;
            // Just the n bytes read are hashed; the rest of the block may still hold bytes of the
            // read before.
            hash.addData(QByteArrayView(block.constData(), n));
        }
        return QString::fromLatin1(hash.result().toHex());
    });
    co_return co_await hashing;
}

// Last modification in microseconds since the epoch; none when the file cannot be asked.
std::optional<qint64> modifiedMicros(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Nanoseconds are cut down to microseconds: 5 s and 123456789 ns give 5000000 + 123456 =
    // 5123456. A stored time must be in the same unit, since _removeOriginal compares for
    // equality.
    return qint64(info.st_mtim.tv_sec) * 1000000 + qint64(info.st_mtim.tv_nsec) / 1000;
}

// The canonical form of a folder, or its cleaned form when it cannot be resolved.
QString canonicalFolder(const QString &path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A comparison of text alone, so both arguments must already be cleaned or canonical. The added
// slash keeps "/docs2/a" out of "/docs", and the length test rejects "/docs/" itself.
bool strictlyInside(const QString &path, const QString &folder) {
    return path.startsWith(folder + QLatin1Char('/')) && path.size() > folder.size() + 1;
}

// An absent key and a JSON null both give none. A value of another type throws, so that a damaged
// journal stops the work instead of passing for one without the entry.
std::optional<QString> optionalText(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("transfer journal: \"") + key + "\" is not a string");
    return QString::fromStdString(it->get<std::string>());
}

// As optionalText, for whole numbers: 12 is accepted, while 12.0 and "12" throw.
std::optional<qint64> storedInteger(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer())
        throw std::runtime_error(std::string("transfer journal: \"") + key + "\" is not an integer");
    return it->get<qint64>();
}

// For entries without which a journal cannot be acted on: absent or null throws here, where
// optionalText gives none.
QString requiredText(const Json &map, const char *key) {
    const std::optional<QString> value = optionalText(map, key);
    if (!value)
        throw std::runtime_error(std::string("transfer journal: \"") + key + "\" is missing");
    return *value;
}

qint64 requiredInteger(const Json &map, const char *key) {
    const std::optional<qint64> value = storedInteger(map, key);
    if (!value)
        throw std::runtime_error(std::string("transfer journal: \"") + key + "\" is missing");
    return *value;
}

} // namespace

DownloadStorageService &DownloadStorageService::instance() {
    static DownloadStorageService service;
    return service;
}

// Once the handler is gone, calls for content locations throw MissingPluginError until another one
// is set; local paths work without it.
void DownloadStorageService::resetForTests() {
    _existsCache.clear();
    _channelHandler = nullptr;
}

bool DownloadStorageService::isContent(const QString &location) {
    return schemeOf(location) == QLatin1String("content");
}

// A content location is asked for at the platform each time, and the answer replaces the cached
// one. A local path is looked up on disk and not cached; a folder there counts as missing.
QCoro::Task<bool> DownloadStorageService::exists(QString location) {
    if (location.isEmpty())
        co_return false;
    if (isContent(location)) {
        QVariantMap arguments{{QStringLiteral("location"), location}};
        QCoro::Task<QVariant> stat = _invoke(QStringLiteral("stat"), std::move(arguments));
        const QVariant answer = co_await std::move(stat);
        // Anything but a map whose "exists" is exactly true counts as missing.
        const QVariant value = answer.toMap().value(QStringLiteral("exists"));
        const bool found = value.typeId() == QMetaType::Bool && value.toBool();
        _existsCache.insert(location, found);
        co_return found;
    }
    co_return QFileInfo(_filePathOf(location)).isFile();
}

QString DownloadStorageService::_filePathOf(const QString &location) {
    if (location.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(location);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return location;
}

// Gives the last recorded answer, which may be out of date, and none for a location not asked
// about yet. Local paths that exist looks up are not recorded, so they give none too.
std::optional<bool> DownloadStorageService::cachedExistence(const QString &location) const {
    const auto it = _existsCache.constFind(location);
    if (it == _existsCache.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<QVariant> DownloadStorageService::_invoke(QString method, QVariantMap arguments) {
    if (!_channelHandler)
        throw MissingPluginError(QStringLiteral("No implementation found for method %1 on channel %2")
                                     .arg(method, channelName)
                                     .toStdString());
    // A copy: the handler may be replaced while this call waits.
    const ChannelHandler handler = _channelHandler;
    QCoro::Task<QVariant> call = handler(std::move(method), std::move(arguments));
    co_return co_await std::move(call);
}

// The two kinds of location fail differently: a missing local file throws, while a content
// location whose size is absent or not a number gives -1. finish compares the result with the
// recorded size, so -1 keeps the source file.
QCoro::Task<qint64> DownloadStorageService::byteLength(QString location) {
    if (isContent(location)) {
        QVariantMap arguments{{QStringLiteral("location"), location}};
        QCoro::Task<QVariant> stat = _invoke(QStringLiteral("stat"), std::move(arguments));
        const QVariant answer = co_await std::move(stat);
        const QVariant size = answer.toMap().value(QStringLiteral("size"));
        bool ok = false;
        const qint64 length = size.isValid() && !size.isNull() ? qint64(size.toDouble(&ok)) : -1;
        co_return ok ? length : -1;
    }
    const QString path = _filePathOf(location);
    const QFileInfo info(path);
    if (!info.isFile())
        throw FileSystemException(QStringLiteral("Cannot retrieve length of file"), path, ENOENT);
    co_return info.size();
}

// A local file that is already gone is no error, so a deletion may be repeated.
QCoro::Task<> DownloadStorageService::deleteLocation(QString location) {
    if (isContent(location)) {
        QVariantMap arguments{{QStringLiteral("location"), location}};
        QCoro::Task<QVariant> removing = _invoke(QStringLiteral("delete"), std::move(arguments));
        co_await std::move(removing);
        // Recorded after the platform call has returned; if the call throws, the cached answer
        // stays as it was.
        _existsCache.insert(location, false);
        co_return;
    }
    const QString path = _filePathOf(location);
    if (QFileInfo(path).isFile() && !QFile::remove(path))
        throw FileSystemException(QStringLiteral("Cannot delete file"), path, errno);
}

// Maps a stored path into the present app folders by text alone, without checking that the result
// exists. "/old/kwim-private/a/1.mp3" becomes the private root + "/a/1.mp3", and
// "/old/docs/audio/1.mp3" becomes the documents folder + "/audio/1.mp3". Whatever cannot be
// mapped, including other schemes, is returned as given, so callers detect a mapping by comparing.
QString DownloadStorageService::_rebase(const QString &location) {
    const QString scheme = schemeOf(location);
    if (!scheme.isEmpty() && scheme != QLatin1String("file"))
        return location;
    const QString path = _filePathOf(location);

    QString base;
    QString candidate;
    const QString marker = QStringLiteral("/kwim-private/");
    // The last marker counts, so that a path with the marker twice keeps just the part after the
    // inner one.
    const qsizetype at = path.lastIndexOf(marker);
    if (at >= 0) {
        base = AppFilePaths::privateRoot();
        candidate = base + QLatin1Char('/') + path.mid(at + marker.size());
    } else {
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        qsizetype first = -1;
        // The leftmost matching folder wins: "/old/audio/video/1.mp4" keeps "audio/video/1.mp4".
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (parts[i] == QLatin1String("audio") || parts[i] == QLatin1String("video") ||
                parts[i] == QStringLiteral("下载")) {
                first = i;
                break;
            }
        }
        if (first < 0)
            return location;
        base = AppFilePaths::applicationDocuments();
        candidate = base + QLatin1Char('/') + parts.mid(first).join(QLatin1Char('/'));
    }
    // ".." after the marker must not lead out of the folder it was mapped into.
    candidate = QDir::cleanPath(candidate);
    // With the root "/data/p", "/x/kwim-private/../1.mp3" is cleaned to "/data/1.mp3", which lies
    // outside, so the original location is returned.
    return strictlyInside(candidate, QDir::cleanPath(base)) ? candidate : location;
}

// Gives a location that exists now, or none. Schemes other than file and content, such as http,
// give none at once. For a local file the path as stored is tried before the rebased one, so a
// file still in its old place wins.
QCoro::Task<std::optional<QString>> DownloadStorageService::resolve(QString location) {
    const QString scheme = schemeOf(location);
    if (!scheme.isEmpty() && scheme != QLatin1String("file") && scheme != QLatin1String("content"))
        co_return std::nullopt;
    if (scheme != QLatin1String("content")) {
        const QString path = _filePathOf(location);
        QCoro::Task<bool> here = exists(path);
        if (co_await std::move(here))
            co_return path;
        const QString rebased = _rebase(path);
        if (rebased != path) {
            QCoro::Task<bool> there = exists(rebased);
            if (co_await std::move(there))
                co_return rebased;
        }
        co_return std::nullopt;
    }
    QVariantMap arguments{{QStringLiteral("location"), location}};
    QCoro::Task<QVariant> stat = _invoke(QStringLiteral("stat"), std::move(arguments));
    const QVariantMap answer = (co_await std::move(stat)).toMap();
    const QVariant found = answer.value(QStringLiteral("exists"));
    if (found.typeId() == QMetaType::Bool && found.toBool()) {
        const QVariant canonical = answer.value(QStringLiteral("location"));
        // The platform may answer with another spelling of the location. That one is returned and
        // cached; without it the location asked for is used.
        const QString result = canonical.isValid() && !canonical.isNull() ? canonical.toString() : location;
        _existsCache.insert(result, true);
        co_return result;
    }
    _existsCache.insert(location, false);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DownloadStorageService::resolveForPlayback(QString location) {
    QCoro::Task<std::optional<QString>> resolving = resolve(std::move(location));
    co_return co_await std::move(resolving);
}

// Builds a key by which two spellings of one file compare equal. It waits for nothing and does not
// ask the platform, so _referenced can call it for every candidate.
QString DownloadStorageService::_identity(const QString &location) {
    const QString scheme = schemeOf(location);
    if (scheme == QLatin1String("content")) {
        QUrl url(location);
        QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (url.authority() == QLatin1String("media") && !segments.isEmpty() &&
            (segments.first() == QLatin1String("external") || segments.first() == QLatin1String("external_primary"))) {
            segments.first() = QStringLiteral("external");
            url.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')));
            return url.toString();
        }
        return location;
    }
    if (!scheme.isEmpty() && scheme != QLatin1String("file"))
        return location;
    QString path = _filePathOf(location);
    // Rebased just when nothing exists at the stored path; an existing file keeps its own identity
    // even if a file of the same name lies in the present folder.
    if (!QFileInfo::exists(path))
        path = _rebase(path);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The canonical form follows symbolic links, so a link and its target match. A missing file
    // has no canonical form and falls back to its cleaned absolute path, which still lets it be
    // compared.
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

QCoro::Task<QString> DownloadStorageService::identity(QString location) {
    co_return _identity(location);
}

// The staged file is itself the published copy: nothing is moved or copied, and the caller gets
// back the path it gave.
QCoro::Task<QString> DownloadStorageService::publish(QString stagedPath) {
    co_return stagedPath;
}

// Has no work of its own. It hands an empty task to runExclusive and ends when that has had its
// turn.
QCoro::Task<> DownloadStorageService::reconcile() {
    QCoro::Task<> waiting = runExclusive([]() -> QCoro::Task<> { co_return; });
    co_await std::move(waiting);
}

QCoro::Task<> DownloadStorageService::requestLegacyPermission() {
    co_return;
}

// Deletes nothing, whatever the arguments; a caller must not count on the staged file being gone
// afterwards.
QCoro::Task<> DownloadStorageService::discardStage(LocalAudioBean, std::optional<QString>, QStringList,
                                                   QList<LocalAudioBean>) {
    co_return;
}

// Tells whether a row or the player still uses the file, under whatever spelling. finish asks this
// before each deletion, so a true answer here is what keeps a file.
QCoro::Task<bool> DownloadStorageService::_referenced(QString location, QList<LocalAudioBean> rows,
                                                      QStringList playingIds) {
    QString key;
    try {
        QCoro::Task<std::optional<QString>> resolving = resolve(location);
        const std::optional<QString> resolved = co_await std::move(resolving);
        // A file that is missing everywhere still gets a key from its rebased path, so a row
        // pointing at it counts as a reference.
        key = resolved ? *resolved : _rebase(location);
    } catch (const PlatformException &) {
        // The platform refused to say (a permission, say): the location as given is the best key there is.
        key = location;
    }
    key = _identity(key);

    QStringList candidates = playingIds;
    for (const LocalAudioBean &row : rows) {
        if (!row.filePath)
            continue;
        candidates << *row.filePath;
        // An unfinished row also holds its part file: with filePath "/a/1.mp3" and isDownloaded 0,
        // "/a/1.mp3.part" is in use as well. Content locations have no such neighbour.
        if (row.isDownloaded == 0 && !isContent(*row.filePath))
            candidates << *row.filePath + QStringLiteral(".part");
    }
    for (const QString &candidate : candidates) {
        // Equal text is accepted first, which spares the disk lookups of _identity and also
        // matches locations that cannot be resolved.
        if (candidate == location || _identity(candidate) == key)
            co_return true;
    }
    co_return false;
}

// Limits what _removeOriginal may delete to mp3 and mp4 files, or their part files, inside the
// app's two folders. "1.mp3.part" loses its last 5 characters and is judged as "1.mp3".
bool DownloadStorageService::_privateMediaSource(const QString &path) {
    QString base = path;
    if (base.endsWith(QLatin1String(".part")))
        base.chop(5);
    const QString extension = QFileInfo(base).suffix().toLower();
    if (extension != QLatin1String("mp3") && extension != QLatin1String("mp4"))
        return false;
    // The resolved path is tested, so a link inside the app folder that points elsewhere is
    // refused. The folders are made canonical too; otherwise a root reached through a link would
    // not match.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return false;
    for (const QString &folder : {AppFilePaths::applicationDocuments(), AppFilePaths::privateRoot()}) {
        if (strictlyInside(resolved, canonicalFolder(folder)))
            return true;
    }
    return false;
}

// True means the file is gone, false that it must stay because it is not the recorded one or lies
// outside the app folders. An already missing file gives true, so that a finish cut short can be
// run again.
QCoro::Task<bool> DownloadStorageService::_removeOriginal(QString path, std::optional<QString> hash, qint64 size,
                                                          std::optional<qint64> modified) {
    const QFileInfo info(path);
    if (!info.exists())
        co_return true;
    if (!_privateMediaSource(path))
        co_return false;
    // The size is compared first because it costs no reading; a file of another size is not
    // hashed.
    if (info.size() != size)
        co_return false;
    if (hash) {
        QCoro::Task<QString> hashing = sha256Of(path);
        // A hash, when recorded, decides alone and the modification time is ignored. With neither
        // recorded, the matching size is enough.
        if (co_await std::move(hashing) != *hash)
            co_return false;
    } else if (modified) {
        if (modifiedMicros(path) != modified)
            co_return false;
    }
    if (!QFile::remove(path))
        throw FileSystemException(QStringLiteral("Cannot delete file"), path, errno);
    co_return true;
}

// The digest gives a file name of fixed length without slashes for any source. It depends on the
// exact text, so the same source spelled differently leads to another journal.
QString DownloadStorageService::_journalPathOf(const QString &source) {
    const QByteArray digest = QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex();
    return AppFilePaths::transferJournals() + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".json");
}

void DownloadStorageService::_writeJournal(const QString &journal, const qy::ordered_json &map) {
    // Written whole: a reader finds the old journal or the new one, never a cut one, even on a full disk.
    const qy::WholeFileWrite written = qy::writeFileWhole(journal, QByteArray::fromStdString(map.dump()));
    if (!written.ok())
        throw FileSystemException(QStringLiteral("Cannot write file: ") + written.error, journal);
}

// Returns the journal with its paths mapped into the present folders. If the source path changed,
// the file moves to the name belonging to the new path, so the caller must work out the journal
// path again from "source".
QCoro::Task<qy::ordered_json> DownloadStorageService::_read(QString journal) {
    QFile in(journal);
    if (!in.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Cannot open file: ") + in.errorString(), journal);
    Json map = Json::parse(in.readAll().toStdString());
    if (!map.is_object())
        throw std::runtime_error("transfer journal is not a JSON object");

    const QString storedSource = requiredText(map, "source");
    const QString source = _rebase(storedSource);
    map["source"] = source.toStdString();
    if (const std::optional<QString> location = optionalText(map, "location"))
        map["location"] = _rebase(*location).toStdString();
    if (map.contains("legacyFiles") && map["legacyFiles"].is_array()) {
        for (Json &entry : map["legacyFiles"]) {
            if (entry.is_object())
                entry["path"] = _rebase(requiredText(entry, "path")).toStdString();
        }
    }

    if (source != storedSource) {
        const QString moved = _journalPathOf(source);
        if (moved != journal) {
            // A journal already there may describe another transfer to the same source;
            // overwriting it would lose that record, so both stay and the call fails.
            if (QFileInfo::exists(moved))
                throw FileSystemException(journalConflictMessage);
            // The new journal is written before the old one is removed. A stop in between leaves
            // two records, whereas the other order could leave none.
            _writeJournal(moved, map);
            if (!QFile::remove(journal))
                throw FileSystemException(QStringLiteral("Cannot delete file"), journal, errno);
        } else {
            _writeJournal(moved, map);
        }
    }
    // If the source path did not change, rebased "location" and "legacyFiles" entries exist just
    // in the returned map; the file keeps the old ones.
    co_return map;
}

// Withdraws a published copy that nothing uses. The map is the caller's own and is changed here,
// so it must outlive the wait.
QCoro::Task<> DownloadStorageService::_retirePublication(QString journal, qy::ordered_json &map) {
    if (map.value("targetRetired", false) == true)
        co_return;
    if (const std::optional<QString> location = optionalText(map, "location")) {
        QCoro::Task<bool> present = exists(*location);
        if (co_await std::move(present)) {
            const std::optional<QString> sourceHash = optionalText(map, "sourceHash");
            // Without a recorded hash the copy is deleted as it is. With one, a local copy goes
            // just when its bytes match, and a content copy is left in place.
            bool remove = !sourceHash;
            if (sourceHash && !isContent(*location)) {
                QCoro::Task<QString> hashing = sha256Of(_filePathOf(*location));
                remove = co_await std::move(hashing) == *sourceHash;
            }
            if (remove) {
                QCoro::Task<> removing = deleteLocation(*location);
                co_await std::move(removing);
            }
        }
    }
    // Set even when the copy was missing or kept, so that later runs skip this step. It is written
    // after the deletion: a stop in between leaves the mark unset, and the next run finds the copy
    // gone and sets it.
    map["targetRetired"] = true;
    _writeJournal(journal, map);
}

// Deletes in a fixed order: an unused published copy, the source, the legacy files, then the
// journal. Each check that fails ends the call with the journal in place, so it can be repeated
// with fresh rows and playing ids.
QCoro::Task<> DownloadStorageService::finish(QString source, QStringList playingIds, QList<LocalAudioBean> rows) {
    QString journal = _journalPathOf(source);
    if (!QFileInfo::exists(journal))
        co_return;

    QCoro::Task<Json> reading = _read(journal);
    Json map = co_await std::move(reading);
    const QString src = requiredText(map, "source");
    // _read may have moved the journal to a new name; the path from before would then point at a
    // deleted file.
    journal = _journalPathOf(src);
    const std::optional<QString> location = optionalText(map, "location");
    const qint64 size = requiredInteger(map, "size");

    {
        // A source still in use stops everything, before the published copy is touched.
        QCoro::Task<bool> check = _referenced(src, rows, playingIds);
        if (co_await std::move(check))
            co_return;
    }
    if (location) {
        QCoro::Task<bool> check = _referenced(*location, rows, playingIds);
        if (co_await std::move(check)) {
            // The copy in use must be whole before its source goes.
            QCoro::Task<bool> present = exists(*location);
            if (!co_await std::move(present))
                co_return;
            QCoro::Task<qint64> length = byteLength(*location);
            // With a recorded size of 1000, a copy of 600 bytes is not whole, so the source stays
            // as the one complete file.
            if (co_await std::move(length) != size)
                co_return;
        } else if (map.value("targetRetired", false) != true) {
            QCoro::Task<> retiring = _retirePublication(journal, map);
            co_await std::move(retiring);
        }
    }

    {
        QCoro::Task<bool> removing =
            _removeOriginal(src, optionalText(map, "sourceHash"), size, storedInteger(map, "sourceModified"));
        if (!co_await std::move(removing))
            co_return;
    }
    if (map.contains("legacyFiles") && map["legacyFiles"].is_array()) {
        const Json legacy = map["legacyFiles"];
        // Files removed by an earlier, interrupted run count as gone in _removeOriginal, so the
        // loop passes over them and goes on with the rest.
        for (const Json &entry : legacy) {
            const QString path = requiredText(entry, "path");
            QCoro::Task<bool> check = _referenced(path, rows, playingIds);
            if (co_await std::move(check))
                co_return;
            // Legacy entries are checked by size, and by hash if they have one; no modification
            // time is passed for them.
            QCoro::Task<bool> removing =
                _removeOriginal(path, optionalText(entry, "hash"), requiredInteger(entry, "size"), std::nullopt);
            if (!co_await std::move(removing))
                co_return;
        }
    }
    // The journal goes last because it is the sole list of what remains to be deleted. A failed
    // removal is an error just when the file is still there.
    if (!QFile::remove(journal) && QFileInfo::exists(journal))
        throw FileSystemException(QStringLiteral("Cannot delete file"), journal, errno);
}
