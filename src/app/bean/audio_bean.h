#pragma once

#include "bean/attachments_bean.h"
#include "bean/podcast_bean.h"
#include "constant/episode_type_enum.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// The episode record: what lists, the player queue, downloads, history and deep links exchange.
//
// Also built in code with named fields, e.g. AudioBean{.podcastId = p, .name = n, .id = i}; AudioBean{} is the
// empty episode. Fields are mutable: album listings overwrite albumId and history sets currentDuration.
struct AudioBean {
    std::optional<QString> podcastId;
    std::optional<QString> name;
    std::optional<QString> albumId;
    std::optional<QString> albumName;
    std::optional<QString> description;
    qint64 duration = 0; // seconds
    qint64 size = 0;     // bytes
    std::optional<QString> logoFullUrl;
    std::optional<QString> playedCountStr;
    std::optional<QString> url; // relative to the CDN base of baseUrlType
    std::optional<QString> externalUrl;
    std::optional<QString> fullUrl;
    qint64 baseUrlType = 0;
    std::optional<QString> publishDate;
    QList<AttachmentsBean> attachments;
    std::optional<QString> id;
    std::optional<PodcastBean> podcast;
    qint64 currentDuration = 0; // seconds
    EpisodeTypeEnum episodeType = EpisodeTypeEnum::unknown;
    std::optional<qint64> videoOrientation;

    static AudioBean fromJson(const qy::ordered_json &json);

    bool operator==(const AudioBean &) const = default;
};
