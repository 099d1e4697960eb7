/*
 * Turns one JSON banner into a record; the three image variants are only type-checked, and a
 * channel page whose banner throws here fails as a whole.
 */
#include "bean/banner_bean.h"

#include "bean/json_reader.h"

BannerBean BannerBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "BannerBean");
    BannerBean banner;
    banner.contentType = r.integer("contentType");
    banner.contentId = r.text("contentId");
    banner.link = r.text("link");
    banner.imageFullUrl = r.text("imageFullUrl");
    banner.title = r.text("title");
    banner.description = r.text("description");
    banner.id = r.text("id");
    r.validateTexts({"imageUrl", "imageUrlSmall", "imageUrlLarge"});
    return banner;
}
