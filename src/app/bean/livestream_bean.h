#pragma once

#include "bean/livestream_source_bean.h"

#include <QList>
#include <QString>

#include "json/json_fwd.h"

#include <optional>

// A 24-hour audio channel with its stream sources.
struct LivestreamBean {
    std::optional<QString> id;
    std::optional<QString> podcastId; // the podcast it belongs to
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> logoFullUrl;
    std::optional<QString> bannerFullUrl;
    QList<LivestreamSourceBean> sources;

    static LivestreamBean fromJson(const qy::ordered_json &json);
    // Every field under its own key, in the order above; the sources as their own maps.
    qy::ordered_json toJson() const;

    bool operator==(const LivestreamBean &) const = default;
};
