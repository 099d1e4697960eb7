#pragma once

#include "bean/podcast_bean.h"

#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// One subscription of the user.
struct SubPodcastBean {
    std::optional<QString> podcastId;
    std::optional<PodcastBean> podcast;
    bool unSubscribed = false;
    qint64 episodeRecentUpdatedCount = 0; // new episodes since the user last looked
    std::optional<QString> id;

    static SubPodcastBean fromJson(const qy::ordered_json &json);

    bool operator==(const SubPodcastBean &) const = default;
};
