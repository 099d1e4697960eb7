#pragma once

#include "bean/album_bean.h"
#include "bean/category_bean.h"

#include <QList>

#include "json/json_fwd.h"

#include <optional>

// One category block of the home tab or of a category tab: the category and its albums.
struct HomeCategoryBean {
    std::optional<CategoryBean> category;
    QList<AlbumBean> albums;

    static HomeCategoryBean fromJson(const qy::ordered_json &json);

    bool operator==(const HomeCategoryBean &) const = default;
};
