#pragma once

#include "constant/cdn_base_url_type.h"

#include <QList>
#include <QString>
#include <QStringList>

#include "json/json.h"

#include <optional>

// One media type's candidate bases, first preferred.
class CdnBaseUrlCandidateGroup {
public:
    CdnBaseUrlType baseUrlType = CdnBaseUrlType::unknown;
    QStringList candidates;  // each passes isUsableCandidateUrl; duplicates stay
    bool isFallback = false; // carried from the server and stored again; selection ignores it

    // Lenient: a key of the wrong type reads as its default, unusable candidates are dropped.
    static CdnBaseUrlCandidateGroup fromJson(const qy::ordered_json &json);
    // {"baseUrlType" (wire name), "candidates", "isFallback"} in this order.
    qy::ordered_json toJson() const;
    bool isUsable() const { return baseUrlType != CdnBaseUrlType::unknown && !candidates.isEmpty(); }

    // An absolute http(s) URL with a host and neither query, fragment nor trailing slash, so that a path is
    // always joined to it with exactly one "/".
    static bool isUsableCandidateUrl(const QString &url);

    bool operator==(const CdnBaseUrlCandidateGroup &other) const {
        return baseUrlType == other.baseUrlType && candidates == other.candidates && isFallback == other.isFallback;
    }
};

// The server's candidate configuration: candidate bases per media type and the API hosts.
class CdnBaseUrlCandidatesBean {
public:
    QString configVersion;                  // compared for equality only
    QList<CdnBaseUrlCandidateGroup> groups; // server order; unusable groups stay
    QStringList apiHosts;                   // API base candidates, first preferred

    static CdnBaseUrlCandidatesBean fromJson(const qy::ordered_json &json);
    // {"configVersion", "groups", "apiHosts"} in this order; reading it back gives an equal configuration.
    qy::ordered_json toJson() const;

    // The only way the resolver turns JSON into a configuration: null unless "configVersion" is a non-empty
    // string, "groups" is an array, and the array is empty or at least one parsed group is usable.
    static std::optional<CdnBaseUrlCandidatesBean> tryParse(const qy::ordered_json &json);

    bool operator==(const CdnBaseUrlCandidatesBean &other) const {
        return configVersion == other.configVersion && groups == other.groups && apiHosts == other.apiHosts;
    }
};
