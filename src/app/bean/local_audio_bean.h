#pragma once

#include "constant/download_status.h"

#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// One downloaded or downloading episode: a row of the downloads table, plus the live state of its task.
// LocalAudioBean{} is a new row: integers 0, waiting, "0 KB/s".
struct LocalAudioBean {
    // Stored; each field's column and map key is its own name.
    std::optional<QString> name;
    std::optional<QString> logoFullUrl; // the podcast's icon
    std::optional<QString> description;
    std::optional<QString> logo;
    std::optional<QString> episodeId; // identifies the download
    std::optional<QString> publishDate;
    std::optional<QString> podcastId;
    std::optional<QString> albumId;
    std::optional<QString> albumName;
    std::optional<QString> textWebUrl;
    std::optional<QString> videoUrl;
    std::optional<QString> pathUrl;  // the online address being downloaded
    std::optional<QString> filePath; // where it lands on disk
    std::optional<QString> podcastName;
    std::optional<QString> playedCountStr;
    qint64 duration = 0; // seconds
    qint64 downloadedSize = 0;
    qint64 totalSize = 0; // 0 while unknown
    qint64 progress = 0;  // percent
    qint64 isDownloaded = 0;

    // In memory only, never written: a row read back after a restart is waiting again.
    DownloadStatus status = DownloadStatus::waiting;
    QString speed = initialSpeed();

    static QString initialSpeed() { return QStringLiteral("0 KB/s"); }

    // From a map of column name to value as the database returns it.
    static LocalAudioBean fromJson(const qy::ordered_json &json);
    // The twenty stored fields, keys in the table's fixed order; null texts stay null.
    qy::ordered_json toJson() const;

    bool operator==(const LocalAudioBean &) const = default;
};
