#pragma once

#include "bean/local_audio_bean.h"
#include "service/serial_executor.h"

#include "json/json_fwd.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

// A call on a platform channel that no handler on this platform answers.
class MissingPluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform handler of a channel answered with an error, such as "NEED_PERMISSION".
class PlatformException : public std::runtime_error {
public:
    PlatformException(const QString &code, const QString &message = QString())
        : std::runtime_error(QStringLiteral("PlatformException(%1, %2)").arg(code, message).toStdString()), _code(code),
          _message(message) {}
    QString code() const { return _code; }
    QString message() const { return _message; }

private:
    QString _code;
    QString _message;
};

// Where downloaded media is stored and whether it is still there. A location is a file path (or a "file" URI) or
// a "content" URI that only a platform handler can open; no such handler exists on this platform, so a content
// location is asked about through a channel call that fails, and what is known of it stays in the cache.
//
// Besides the checks, the service maps paths of an older install or folder layout onto the current folders, tells
// whether two locations name the same stored item, and, after a download completes, removes older copies of the
// same media that a transfer journal records, only when nothing refers to them and they are provably the same
// bytes. The steps that touch several files run one at a time on the service's own executor.
class DownloadStorageService {
public:
    static DownloadStorageService &instance();

    static const QString channelName; // "download_storage"
    // Raised by finish() when a journal would move onto another one: nothing is removed.
    static const QString journalConflictMessage;

    // Whether location parses as a URI whose scheme is "content".
    static bool isContent(const QString &location);

    // False for "" without touching the file system. A content location asks the channel's "stat" (its error
    // is passed on) and remembers the answer; any other location is a file path tested at once.
    QCoro::Task<bool> exists(QString location);

    // The last known existence of a content location; none when it was never asked about.
    std::optional<bool> cachedExistence(const QString &location) const;
    // Written by exists() and by the storage operations that resolve or delete a content location.
    void rememberExistence(const QString &location, bool exists) { _existsCache.insert(location, exists); }

    // A content location's "size" from the channel (-1 when it gives none); a file's length, which fails when
    // there is no file.
    QCoro::Task<qint64> byteLength(QString location);
    // Deletes a file if it is there; a content location through the channel, remembered as missing afterwards.
    QCoro::Task<> deleteLocation(QString location);
    // Where the location can be found now: as it stands, or mapped onto the current folders; none when neither
    // exists, and for addresses other than files and content locations.
    QCoro::Task<std::optional<QString>> resolve(QString location);
    // resolve() for the player: every error, a permission refusal of the platform too, reaches the caller.
    QCoro::Task<std::optional<QString>> resolveForPlayback(QString location);
    // A key equal for every location that names the same stored item.
    QCoro::Task<QString> identity(QString location);
    // Where a finished download is kept: here, the staged path itself.
    QCoro::Task<QString> publish(QString stagedPath);
    // After a completed download into source: removes the older copies its journal records, when nothing in the
    // playing queue or the download rows refers to them and they are the recorded bytes. Does nothing without a
    // journal. Errors reach the caller, and the journal then stays for a later call.
    QCoro::Task<> finish(QString source, QStringList playingIds, QList<LocalAudioBean> rows);

    // Runs task (a callable giving a QCoro::Task) after every exclusive task queued before it; its error reaches
    // this caller only.
    template <typename Fn> auto runExclusive(Fn task) { return _executor.run(std::move(task)); }
    // Waits for the exclusive work queued before it.
    QCoro::Task<> reconcile();
    // Nothing to ask for on this platform.
    QCoro::Task<> requestLegacyPermission();
    // Nothing to discard on this platform: a staged file stays where it is.
    QCoro::Task<> discardStage(LocalAudioBean row, std::optional<QString> stagedPath, QStringList playingIds,
                               QList<LocalAudioBean> rows);

    // The platform's answer to one call on the "download_storage" channel: (method, arguments) → result.
    using ChannelHandler = std::function<QCoro::Task<QVariant>(QString method, QVariantMap arguments)>;
    // Installs the handler that answers the channel; none (the default here) fails every call as unanswered.
    void setChannelHandler(ChannelHandler handler) { _channelHandler = std::move(handler); }

    // Forgets remembered answers and the channel handler, as in a fresh process.
    void resetForTests();

private:
    friend class TestDownloadStorageService;

    DownloadStorageService() = default;

    // One call on the "download_storage" channel.
    QCoro::Task<QVariant> _invoke(QString method, QVariantMap arguments);
    // A "file" URI as the path it names; anything else as it stands.
    static QString _filePathOf(const QString &location);

    // An absolute path from an older install or layout, mapped onto the current folders; unchanged when it
    // cannot be.
    static QString _rebase(const QString &location);
    // The identity key of a location.
    static QString _identity(const QString &location);
    // Whether a playing item or a download row still refers to the location.
    QCoro::Task<bool> _referenced(QString location, QList<LocalAudioBean> rows, QStringList playingIds);
    // Whether the file may be removed at all: media of this application inside its own folders.
    static bool _privateMediaSource(const QString &path);
    // Removes the file when it is the recorded bytes; true when it is gone.
    QCoro::Task<bool> _removeOriginal(QString path, std::optional<QString> hash, qint64 size,
                                      std::optional<qint64> modified);
    // A journal's map with its paths mapped onto the current folders, moved to its new name when its source moved.
    QCoro::Task<qy::ordered_json> _read(QString journal);
    QCoro::Task<> _retirePublication(QString journal, qy::ordered_json &map);

    static QString _journalPathOf(const QString &source);
    static void _writeJournal(const QString &journal, const qy::ordered_json &map);

    QHash<QString, bool> _existsCache;
    ChannelHandler _channelHandler;
    SerialExecutor _executor;
};
