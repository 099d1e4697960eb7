#pragma once

#include "bean/album_bean.h"
#include "bean/audio_bean.h"

#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// One entry of the server's play history. PlayHistoryBean{} is the zero entry a failed report gives; a null or
// empty id marks it.
struct PlayHistoryBean {
    std::optional<QString> episodeId;
    std::optional<QString> albumId;
    std::optional<QString> lastPlayedTime; // ISO-8601
    std::optional<QString> id;
    qint64 currentDuration = 0; // seconds
    qint64 totalDuration = 0;   // seconds
    bool finished = false;
    qint64 completedCount = 0;
    std::optional<AlbumBean> album;
    std::optional<AudioBean> episode;

    static PlayHistoryBean fromJson(const qy::ordered_json &json);

    bool operator==(const PlayHistoryBean &) const = default;
};
