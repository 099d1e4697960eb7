#pragma once

#include "bean/audio_bean.h"

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// One episode's place in an album.
struct AlbumEpisodesBean {
    std::optional<QString> albumId;
    std::optional<QString> episodeId;
    std::optional<QString> podcastName;
    std::optional<QString> albumName;
    std::optional<QString> id;
    std::optional<AudioBean> episode;

    static AlbumEpisodesBean fromJson(const qy::ordered_json &json);
    // The linked episode with the link's own non-empty ids and names laid over it; none without an episode.
    std::optional<AudioBean> toAudioBean() const;

    bool operator==(const AlbumEpisodesBean &) const = default;
};
