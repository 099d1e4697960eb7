/*
 * Maps a download row to and from JSON under one set of key names. Both directions cover the same
 * twenty fields, so a new stored field has to be added to both. The task's status and speed take
 * part in neither: a row that was read starts with their defaults.
 */
#include "bean/local_audio_bean.h"

#include "bean/json_reader.h"

namespace {

using Json = qy::ordered_json;

} // namespace

LocalAudioBean LocalAudioBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "LocalAudioBean");
    LocalAudioBean row;
    // Keys are looked up by name, so this order may differ from the one in toJson. A missing
    // column raises no error and leaves its field null or 0.
    row.name = r.text("name");
    row.logoFullUrl = r.text("logoFullUrl");
    row.description = r.text("description");
    row.logo = r.text("logo");
    row.episodeId = r.text("episodeId");
    row.publishDate = r.text("publishDate");
    row.podcastId = r.text("podcastId");
    row.albumId = r.text("albumId");
    row.albumName = r.text("albumName");
    row.textWebUrl = r.text("textWebUrl");
    row.videoUrl = r.text("videoUrl");
    row.pathUrl = r.text("pathUrl");
    row.filePath = r.text("filePath");
    row.podcastName = r.text("podcastName");
    row.playedCountStr = r.text("playedCountStr");
    row.duration = r.integer("duration");
    row.downloadedSize = r.integer("downloadedSize");
    row.totalSize = r.integer("totalSize");
    row.progress = r.integer("progress");
    // Read as an integer like the other counters, so a JSON true or a real such as 1.0 throws and
    // the row is rejected.
    row.isDownloaded = r.integer("isDownloaded");
    return row;
}

qy::ordered_json LocalAudioBean::toJson() const {
    // The download storage writes this map as it is; the key order is part of the stored form.
    Json row = Json::object();
    // Null texts are written as explicit nulls, so each row carries the same keys whatever is
    // filled in.
    row["name"] = JsonReader::textOrNull(name);
    row["logoFullUrl"] = JsonReader::textOrNull(logoFullUrl);
    row["description"] = JsonReader::textOrNull(description);
    row["albumId"] = JsonReader::textOrNull(albumId);
    row["albumName"] = JsonReader::textOrNull(albumName);
    row["logo"] = JsonReader::textOrNull(logo);
    row["episodeId"] = JsonReader::textOrNull(episodeId);
    row["publishDate"] = JsonReader::textOrNull(publishDate);
    row["podcastId"] = JsonReader::textOrNull(podcastId);
    row["textWebUrl"] = JsonReader::textOrNull(textWebUrl);
    row["videoUrl"] = JsonReader::textOrNull(videoUrl);
    row["pathUrl"] = JsonReader::textOrNull(pathUrl);
    row["podcastName"] = JsonReader::textOrNull(podcastName);
    row["filePath"] = JsonReader::textOrNull(filePath);
    row["playedCountStr"] = JsonReader::textOrNull(playedCountStr);
    row["duration"] = duration;
    row["totalSize"] = totalSize;
    row["progress"] = progress;
    row["isDownloaded"] = isDownloaded;
    row["downloadedSize"] = downloadedSize;
    return row;
}
