/*
 * Reads the candidate configuration from JSON and writes it back. tryParse applies the strict
 * conditions and leaves the rest to fromJson, which is lenient: wrong types become defaults and
 * bad entries are dropped. The URL lists of groups and API hosts alike are filtered by usableUrls
 * through isUsableCandidateUrl. Media types are written by name, while reading accepts names and
 * ordinals.
 */
#include "cdn_baseurl_candidates_bean.h"

#include <QUrl>

#include <exception>
#include <limits>

using qy::ordered_json;

namespace {
// The value must already be known to be a string, as get_ref throws on any other type. Passing the
// byte count keeps an embedded NUL from cutting the text short.
QString toQString(const ordered_json &value) {
    const auto &text = value.get_ref<const std::string &>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The usable string elements of an array, in order; anything but an array reads as empty.
QStringList usableUrls(const ordered_json &object, const char *key) {
    QStringList urls;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return urls;
    for (const ordered_json &element : *found) {
        if (!element.is_string())
            continue;
        QString url = toQString(element);
        if (CdnBaseUrlCandidateGroup::isUsableCandidateUrl(url))
            urls << std::move(url);
    }
    return urls;
}

// Unsigned numbers are tested first because is_number_integer holds for them too. One above
// 9223372036854775807 does not fit qint64 and would turn negative in the cast, so it reads as
// unknown. Reals, booleans and null reach the last line.
CdnBaseUrlType typeFromJson(const ordered_json &value) {
    if (value.is_number_unsigned()) {
        const auto index = value.get<std::uint64_t>();
        if (index > std::uint64_t(std::numeric_limits<qint64>::max()))
            return CdnBaseUrlType::unknown;
        return CdnBaseUrlType::fromOrdinal(qint64(index));
    }
    if (value.is_number_integer())
        return CdnBaseUrlType::fromOrdinal(value.get<qint64>());
    if (value.is_string())
        return CdnBaseUrlType::fromName(toQString(value));
    return CdnBaseUrlType::unknown;
}

ordered_json toJsonArray(const QStringList &list) {
    ordered_json array = ordered_json::array();
    for (const QString &entry : list)
        array.push_back(entry.toStdString());
    return array;
}
} // namespace

bool CdnBaseUrlCandidateGroup::isUsableCandidateUrl(const QString &url) {
    // Tested on the raw text, so a "?" or "#" rejects the URL even when nothing follows it.
    if (url.isEmpty() || url.endsWith(QLatin1Char('/')) || url.contains(QLatin1Char('?')) ||
        url.contains(QLatin1Char('#')))
        return false;
    // QUrl also calls relative references valid, so validity alone is not enough: the scheme test
    // rejects those, and the host test rejects an http URL that names no server.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !parsed.host().isEmpty();
}

CdnBaseUrlCandidateGroup CdnBaseUrlCandidateGroup::fromJson(const ordered_json &json) {
    CdnBaseUrlCandidateGroup group;
    if (!json.is_object())
        return group;
    if (const auto type = json.find("baseUrlType"); type != json.end())
        group.baseUrlType = typeFromJson(*type);
    group.candidates = usableUrls(json, "candidates");
    const auto fallback = json.find("isFallback");
    // The is_boolean test must come before get<bool>, which throws on a text or a number.
    group.isFallback = fallback != json.end() && fallback->is_boolean() && fallback->get<bool>();
    return group;
}

ordered_json CdnBaseUrlCandidateGroup::toJson() const {
    ordered_json json = ordered_json::object();
    json["baseUrlType"] = baseUrlType.enumName().toStdString();
    json["candidates"] = toJsonArray(candidates);
    json["isFallback"] = isFallback;
    return json;
}

CdnBaseUrlCandidatesBean CdnBaseUrlCandidatesBean::fromJson(const ordered_json &json) {
    CdnBaseUrlCandidatesBean bean;
    if (!json.is_object())
        return bean;
    if (const auto version = json.find("configVersion"); version != json.end() && version->is_string())
        bean.configVersion = toQString(*version);
    if (const auto groups = json.find("groups"); groups != json.end() && groups->is_array()) {
        for (const ordered_json &element : *groups) {
            if (!element.is_object())
                continue;
            // One malformed group must not cost the others.
            try {
                bean.groups << CdnBaseUrlCandidateGroup::fromJson(element);
            } catch (const std::exception &) {
            }
        }
    }
    bean.apiHosts = usableUrls(json, "apiHosts");
    return bean;
}

ordered_json CdnBaseUrlCandidatesBean::toJson() const {
    ordered_json json = ordered_json::object();
    json["configVersion"] = configVersion.toStdString();
    ordered_json groupArray = ordered_json::array();
    for (const CdnBaseUrlCandidateGroup &group : groups)
        groupArray.push_back(group.toJson());
    json["groups"] = std::move(groupArray);
    json["apiHosts"] = toJsonArray(apiHosts);
    return json;
}

std::optional<CdnBaseUrlCandidatesBean> CdnBaseUrlCandidatesBean::tryParse(const ordered_json &json) {
    if (!json.is_object())
        return std::nullopt;
    // Checked on the raw JSON because fromJson turns a missing version or a wrong type into a
    // default, after which the cases can no longer be told apart.
    const auto version = json.find("configVersion");
    if (version == json.end() || !version->is_string() || version->get_ref<const std::string &>().empty())
        return std::nullopt;
    const auto groups = json.find("groups");
    if (groups == json.end() || !groups->is_array())
        return std::nullopt;
    CdnBaseUrlCandidatesBean bean = fromJson(json);
    // The raw array decides here, not bean.groups. An empty array is accepted, but an array
    // holding only a text is refused: the text is skipped, bean.groups stays empty and the loop
    // below finds nothing usable.
    if (groups->empty())
        return bean;
    for (const CdnBaseUrlCandidateGroup &group : bean.groups) {
        if (group.isUsable())
            return bean;
    }
    return std::nullopt;
}
