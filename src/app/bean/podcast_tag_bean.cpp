/*
 * Keeps the id of one tag and only checks the type of its other three keys.
 */
#include "bean/podcast_tag_bean.h"

#include "bean/json_reader.h"

PodcastTagBean PodcastTagBean::formJson(const qy::ordered_json &json) {
    const JsonReader r(json, "PodcastTagBean");
    PodcastTagBean tag;
    tag.id = r.text("id");
    r.validateTexts({"tagId", "podcastId", "tagName"});
    return tag;
}
