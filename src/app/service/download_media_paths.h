#pragma once

#include "bean/local_audio_bean.h"

#include <QString>

#include <optional>

// Where a download of the row is staged: documentsPath + "/video/" or "/audio/", then the episode id as one URI
// component ("%" for an empty id, "%h" + the SHA-256 of the id when the encoded form is over 120 characters), then
// ".mp4" or ".mp3".
QString mediaStagePath(const QString &documentsPath, const LocalAudioBean &row);

// Whether the row is (or was downloaded as) a video: a non-blank videoUrl; else whether the location (or the row's
// filePath) is a local path ending in ".mp4" in any case, or one containing "/video/".
bool downloadedVideo(const LocalAudioBean &row, const std::optional<QString> &location = std::nullopt);
