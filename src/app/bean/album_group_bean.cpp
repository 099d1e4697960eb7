/*
 * Parses an album's group mainly to check the types of its fields; the id is the one value it
 * keeps.
 */
#include "bean/album_group_bean.h"

#include "bean/json_reader.h"

AlbumGroupBean AlbumGroupBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "AlbumGroupBean");
    AlbumGroupBean group;
    group.id = r.text("id");
    r.validateTexts({"podcastId", "name", "description", "logo", "banner", "playerCountStr"});
    r.validateIntegers({"likedCount", "sharedCount"});
    r.validateBooleans({"isDefault", "hidden"});
    return group;
}
