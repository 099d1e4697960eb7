#pragma once

#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

// What a probe target is measured for; the index travels on the wire.
enum class ProbeTargetRole { unknown = 0, subject = 1, controlSelf = 2, controlVendor = 3 };
QString toString(ProbeTargetRole role);

// One target of the probe configuration: what to fetch and how its samples are labelled.
struct CdnProbeTargetBean {
    QString key;
    QString url;
    QString apex;
    ProbeTargetRole role = ProbeTargetRole::unknown;
    qint64 expectedBytes = 0; // 0 or less: up to 256 KiB

    // Throws std::invalid_argument when "key", "url", "apex" or "expectedBytes" has the wrong type; "role" is
    // read leniently and falls back to unknown.
    static CdnProbeTargetBean fromJson(const qy::ordered_json &json);
    qy::ordered_json toJson() const;
    static ProbeTargetRole roleFromJson(const qy::ordered_json &value);
};
