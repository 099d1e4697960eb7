/*
 * Keeps the URL and id of an uploaded resource and only checks the other listed keys. Reads and
 * checks form one sequence, and their order matters: with several wrong keys, the first one
 * reached is the one the error names.
 */
#include "bean/source_result_bean.h"

#include "bean/author_bean.h"
#include "bean/json_reader.h"

SourceResultBean SourceResultBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "SourceResultBean");
    SourceResultBean resource;
    // Not kept, but a wrong type still rejects the answer.
    r.validateTexts({"podcasterId"});
    // The returned author is dropped, so this call serves only to check the nested object.
    r.record<AuthorBean>("podcaster");
    r.validateTexts({"name", "blobName", "description"});
    r.validateIntegers({"resourceType", "baseUrlType"});
    r.validateTexts({"url", "externalUrl"});
    resource.fullUrl = r.text("fullUrl");
    r.validateIntegers({"size"});
    r.validateTexts({"mimeType"});
    r.validateIntegers({"duration", "usageCount"});
    r.validateBooleans({"isComment", "blocked"});
    r.validateTexts({"blockedTime", "blockedReason"});
    r.validateIntegers({"unBlockedType"});
    r.validateTexts(
        {"unBlockedReason", "unBlockedTime", "lastModificationTime", "lastModifierId", "creationTime", "creatorId"});
    resource.id = r.text("id");
    return resource;
}
