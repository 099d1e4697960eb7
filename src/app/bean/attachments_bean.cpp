/*
 * Reads one attachment, keeping its texts and type numbers and checking the rest for type only.
 */
#include "bean/attachments_bean.h"

#include "bean/json_reader.h"
#include "bean/podcast_bean.h"

AttachmentsBean AttachmentsBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "AttachmentsBean");
    AttachmentsBean attachment;
    attachment.name = r.text("name");
    attachment.description = r.text("description");
    attachment.url = r.text("url");
    attachment.externalUrl = r.text("externalUrl");
    attachment.fullUrl = r.text("fullUrl");
    attachment.id = r.text("id");
    attachment.resourceType = r.integer("resourceType");
    attachment.baseUrlType = r.integer("baseUrlType");

    r.validateTexts({"podcastId", "resourceId", "entityId", "entityName", "creationTime"});
    r.validateBooleans({"useExternalUrl"});
    r.validateIntegers({"entityType"});
    // The podcast is parsed and dropped, so a broken one fails this attachment;
    // readAudioAttachments then clears the episode's whole list.
    r.record<PodcastBean>("podcast");
    return attachment;
}
