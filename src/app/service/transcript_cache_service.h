#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

struct DownloadedEpisode;

// The text with a <base href="baseUrl"> tag added, so that the relative links of a stored page still reach the
// server: right after the first opening head tag, or in front of everything when there is none. A page that
// already has a base tag (or anything starting with "<base", in any case) comes back unchanged.
QString injectBaseHref(const QString &html, const QString &baseUrl);

// Local copies (snapshots) of the handout pages of downloaded episodes, one file per episode in the documents'
// "transcript" folder, so a handout can be read without a network. Snapshots are never cancelled: a removal
// raises the episode's generation, and a snapshot that sees its generation move deletes what it wrote.
class TranscriptCacheService {
public:
    static TranscriptCacheService &instance();

    // The longest a snapshot waits for the whole response, body included.
    static constexpr int timeoutSeconds = 20;
    // How many rows a snapshot pass looks at before it lets the event loop run.
    static constexpr int rowsPerTurn = 1000;

    // Fetches the handout and stores it; true only when the file is in place and the episode was not removed
    // meanwhile. Never throws: failures are logged and answer false.
    QCoro::Task<bool> snapshot(QString episodeId, QString textWebUrl);
    // Takes a snapshot, one after another, of every finished download that has a handout and lacks one. Does
    // nothing while a pass runs, and skips the pass while the device is offline. Never throws.
    QCoro::Task<> backfill(QList<DownloadedEpisode> rows);
    // Where the episode's snapshot is (or would be); neither creates the folder nor checks the file.
    QString pathFor(const QString &episodeId) const;
    // Whether the episode has a snapshot; false for an empty id and on any error.
    QCoro::Task<bool> exists(QString episodeId);
    // Deletes the episode's snapshot and makes every snapshot of it still running discard its result.
    QCoro::Task<> remove(QString episodeId);

    // Forgets the in-memory state, as in a fresh process.
    void resetForTests();

private:
    TranscriptCacheService() = default;

    // The episode id as URL-safe Base64 of its UTF-8 bytes, without "=".
    static QString _safeId(const QString &episodeId);
    // The snapshot's file name in the folder.
    static QString _fileNameOf(const QString &episodeId);
    QString _baseDir() const;
    static QString _documentsDir();
    int _generationOf(const QString &episodeId) const { return _generations.value(episodeId, 0); }

    bool _backfillRunning = false;
    QHash<QString, int> _generations;
    QSet<QString> _removedDuringBackfill;
};
