/*
 * Converts a livestream between its record and JSON, in both directions under the same keys, and
 * leaves each source to LivestreamSourceBean. A field added to one direction needs its counterpart
 * in the other.
 */
#include "bean/livestream_bean.h"

#include "bean/json_reader.h"

namespace {

using Json = qy::ordered_json;

} // namespace

LivestreamBean LivestreamBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "LivestreamBean");
    LivestreamBean livestream;
    livestream.id = r.text("id");
    livestream.podcastId = r.text("podcastId");
    livestream.name = r.text("name");
    livestream.description = r.text("description");
    livestream.logoFullUrl = r.text("logoFullUrl");
    livestream.bannerFullUrl = r.text("bannerFullUrl");
    // list throws when "sources" is present but not a list; absent, null and empty all end as an
    // empty list. One bad source rejects the whole livestream.
    if (const Json *sources = r.list("sources")) {
        livestream.sources.reserve(qsizetype(sources->size()));
        r.forEachObject(*sources, "sources",
                        [&](const Json &source) { livestream.sources.append(LivestreamSourceBean::fromJson(source)); });
    }
    return livestream;
}

qy::ordered_json LivestreamBean::toJson() const {
    Json livestream = Json::object();
    livestream["id"] = JsonReader::textOrNull(id);
    livestream["podcastId"] = JsonReader::textOrNull(podcastId);
    livestream["name"] = JsonReader::textOrNull(name);
    livestream["description"] = JsonReader::textOrNull(description);
    livestream["logoFullUrl"] = JsonReader::textOrNull(logoFullUrl);
    livestream["bannerFullUrl"] = JsonReader::textOrNull(bannerFullUrl);
    // Starting from an explicit array makes a livestream without sources write [] and not null.
    Json sourceList = Json::array();
    for (const LivestreamSourceBean &source : sources)
        sourceList.push_back(source.toJson());
    livestream["sources"] = std::move(sourceList);
    return livestream;
}
