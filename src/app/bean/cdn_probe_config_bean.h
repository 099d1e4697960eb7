#pragma once

#include "bean/cdn_probe_target_bean.h"

#include <QList>
#include <QString>

#include "json/json.h"

#include <optional>

// The remote probe configuration: whether, how often and what to probe.
class CdnProbeConfigBean {
public:
    bool enabled = false;
    QString configVersion;             // compared for equality only
    double sampleRate = 0;             // share of occasions that probe: 0 never, 1 always
    qint64 dailyCap = 0;               // most batches per local day; 0 or less means none
    QList<CdnProbeTargetBean> targets; // server order

    // Throws on a present key of the wrong type (JsonParseError, or the target's std::invalid_argument): one bad
    // value makes the whole configuration unreadable. "targets" counts only when it is an array, and only its
    // object elements become targets.
    static CdnProbeConfigBean fromJson(const qy::ordered_json &json);
    // Null for anything fromJson rejects, and for anything but an object.
    static std::optional<CdnProbeConfigBean> tryParse(const qy::ordered_json &json);
    // Null unless text is JSON holding a readable configuration.
    static std::optional<CdnProbeConfigBean> tryParseText(const QString &text);

    // {"enabled", "configVersion", "sampleRate" (always a real), "dailyCap", "targets"} in this order.
    qy::ordered_json toJson() const;
};
