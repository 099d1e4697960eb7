/*
 * Converts one stream source between its record and JSON. Reading is strict except for
 * qualityType, which goes through truncatedNumber so that a real is accepted; writing puts it out
 * as an integer.
 */
#include "bean/livestream_source_bean.h"

#include "bean/json_reader.h"

#include <cmath>

namespace {

using Json = qy::ordered_json;

// Absent or null gives 0, integers pass unchanged, and reals lose their fraction: 2.9 becomes 2
// and -2.9 becomes -2.
qint64 truncatedNumber(const JsonReader &r, std::string_view key) {
    const Json *value = r.find(key);
    if (!value)
        return 0;
    if (const std::optional<qint64> number = JsonRead::integerValue(*value))
        return *number;
    if (!value->is_number_float())
        r.fail(key, "a number", *value);
    // The upper limit is exclusive because 2^63 is exact as a double but one above the largest
    // qint64, and converting it would be undefined. The negated test also catches NaN, which fails
    // both comparisons.
    const double truncated = std::trunc(value->get<double>());
    // Beyond 64 bits there is nothing to truncate to: such a value is as wrong as a text.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        r.fail(key, "a number within 64 bits", *value);
    return qint64(truncated);
}

} // namespace

LivestreamSourceBean LivestreamSourceBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "LivestreamSourceBean");
    LivestreamSourceBean source;
    source.id = r.text("id");
    source.livestreamId = r.text("livestreamId");
    source.url = r.text("url");
    source.qualityType = truncatedNumber(r, "qualityType");
    source.name = r.text("name");
    source.logoFullUrl = r.text("logoFullUrl");
    return source;
}

qy::ordered_json LivestreamSourceBean::toJson() const {
    Json source = Json::object();
    source["id"] = JsonReader::textOrNull(id);
    source["livestreamId"] = JsonReader::textOrNull(livestreamId);
    source["url"] = JsonReader::textOrNull(url);
    source["qualityType"] = qualityType;
    source["name"] = JsonReader::textOrNull(name);
    source["logoFullUrl"] = JsonReader::textOrNull(logoFullUrl);
    return source;
}
