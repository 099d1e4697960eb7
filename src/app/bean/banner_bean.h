#pragma once

#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// One banner of the home carousel, a category tab or a channel page. What a tap does depends on contentType:
// 1 a podcast, 2 an episode, 5 an album (contentId names it), 8 a web page inside the app, 9 a page in the
// external browser (link); any other type does nothing.
struct BannerBean {
    qint64 contentType = 0;
    std::optional<QString> contentId;
    std::optional<QString> link;
    std::optional<QString> imageFullUrl;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> id;

    static BannerBean fromJson(const qy::ordered_json &json);

    bool operator==(const BannerBean &) const = default;
};
