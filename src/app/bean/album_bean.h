#pragma once

#include "bean/attachments_bean.h"
#include "bean/podcast_bean.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// An album (a collection of episodes). AlbumBean{} is the empty album a failed detail request gives.
struct AlbumBean {
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> logoFullUrl;
    std::optional<PodcastBean> podcast;
    std::optional<QString> playedCountStr;
    qint64 episodeCount = 0;
    QList<AttachmentsBean> attachments;
    std::optional<QString> id;

    // The name of the one attachment made from an album that carries its material's address itself.
    static QString materialsAttachmentName();

    static AlbumBean fromJson(const qy::ordered_json &json);

    bool operator==(const AlbumBean &) const = default;
};
