/*
 * Keeps only the id of an episode tag; the other keys are type-checked and dropped.
 */
#include "bean/audio_tag_bean.h"

#include "bean/json_reader.h"

AudioTagBean AudioTagBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "AudioTagBean");
    AudioTagBean tag;
    tag.id = r.text("id");
    r.validateTexts({"tagId", "episodeId", "tagName"});
    return tag;
}
