/*
 * Keeps the keyword and id of a history entry; the other listed keys are only checked, so a wrong
 * type there still rejects it.
 */
#include "bean/search_result_bean.h"

#include "bean/json_reader.h"

SearchResultBean SearchResultBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "SearchResultBean");
    SearchResultBean entry;
    entry.keyword = r.text("keyword");
    entry.id = r.text("id");
    r.validateTexts({"ownerId", "lastModificationTime", "lastModifierId", "creationTime", "creatorId"});
    r.validateIntegers({"searchCount"});
    return entry;
}
