/*
 * Converts a single probe target between JSON and its record. Texts and the size are strict,
 * though absent or null ones are left empty or zero, while a bad role never fails the target.
 * toString and roleFromJson share one table of role names.
 */
#include "bean/cdn_probe_target_bean.h"

#include "json/json.h"

#include <stdexcept>

using qy::ordered_json;

namespace {
// The position is the enum value. A new role needs its entry at the matching position and higher
// bounds in both branches of roleFromJson.
const char *const kRoleNames[] = {"unknown", "subject", "controlSelf", "controlVendor"};
} // namespace

QString toString(ProbeTargetRole role) {
    return QStringLiteral("ProbeTargetRole.") + QLatin1String(kRoleNames[int(role)]);
}

ProbeTargetRole CdnProbeTargetBean::roleFromJson(const ordered_json &value) {
    if (value.is_number_integer()) {
        const auto index = value.get<qint64>();
        // The range test keeps the cast from producing a value without a name, which toString
        // would use to index past the table: 2 gives controlSelf, 4 gives unknown.
        return index >= 0 && index <= 3 ? ProbeTargetRole(index) : ProbeTargetRole::unknown;
    }
    if (value.is_string()) {
        // Case and underscores are ignored: "control_self" and "controlSelf" both become
        // "controlself", which matches entry 2 once that is lower-cased.
        const QString wanted = QString::fromStdString(value.get<std::string>()).toLower().remove(QLatin1Char('_'));
        for (int i = 0; i < 4; ++i) {
            if (QString::fromLatin1(kRoleNames[i]).toLower() == wanted)
                return ProbeTargetRole(i);
        }
    }
    return ProbeTargetRole::unknown;
}

CdnProbeTargetBean CdnProbeTargetBean::fromJson(const ordered_json &json) {
    if (!json.is_object())
        throw std::invalid_argument("CdnProbeTargetBean: not an object");
    const auto text = [&](const char *name) {
        const auto found = json.find(name);
        if (found == json.end() || found->is_null())
            return QString();
        if (!found->is_string())
            throw std::invalid_argument(std::string("CdnProbeTargetBean: \"") + name + "\" is not a string");
        return QString::fromStdString(found->get<std::string>());
    };
    CdnProbeTargetBean target;
    target.key = text("key");
    target.url = text("url");
    target.apex = text("apex");
    // Null needs no test of its own, since roleFromJson maps it to unknown.
    if (const auto role = json.find("role"); role != json.end())
        target.role = roleFromJson(*role);
    if (const auto bytes = json.find("expectedBytes"); bytes != json.end() && !bytes->is_null()) {
        if (!bytes->is_number_integer())
            throw std::invalid_argument("CdnProbeTargetBean: \"expectedBytes\" is not an integer");
        target.expectedBytes = bytes->get<qint64>();
    }
    return target;
}

ordered_json CdnProbeTargetBean::toJson() const {
    ordered_json json = ordered_json::object();
    json["key"] = key.toStdString();
    json["url"] = url.toStdString();
    json["apex"] = apex.toStdString();
    // Written as its number, which roleFromJson reads back through its integer branch.
    json["role"] = int(role);
    json["expectedBytes"] = expectedBytes;
    return json;
}
