#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

// A call on a platform channel that no handler on this platform answers.
class MissingPluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where downloaded media is stored and whether it is still there. A location is a file path (or a "file" URI) or
// a "content" URI that only a platform handler can open; no such handler exists on this platform, so every
// content location is asked about through a channel call that fails, and what is known of it stays in the cache.
class DownloadStorageService {
public:
    static DownloadStorageService &instance();

    static const QString channelName; // "download_storage"

    // Whether location parses as a URI whose scheme is "content".
    static bool isContent(const QString &location);

    // False for "" without touching the file system. A content location asks the channel's "stat" (its error
    // is passed on) and remembers the answer; any other location is a file path tested at once.
    QCoro::Task<bool> exists(QString location);

    // The last known existence of a content location; none when it was never asked about.
    std::optional<bool> cachedExistence(const QString &location) const;
    // Written by exists() and by the storage operations that resolve or delete a content location.
    void rememberExistence(const QString &location, bool exists) { _existsCache.insert(location, exists); }

private:
    DownloadStorageService() = default;

    // One call on the "download_storage" channel; fails as a call that no handler answers.
    QCoro::Task<QVariant> _invoke(QString method, QVariantMap arguments);
    // A "file" URI as the path it names; anything else as it stands.
    static QString _filePathOf(const QString &location);

    QHash<QString, bool> _existsCache;
};
