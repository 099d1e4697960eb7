#pragma once

#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <array>
#include <optional>

// The server's description of the latest app version, and the rule that decides whether it is newer than the
// running app. The default value (strings null, versionCode 0) is the failure value of the version request.
struct UpdateVersionBean {
    std::optional<QString> releaseNotes;
    std::optional<QString> versionNumber; // as people read it: "1.4.5", "v1.4.5", "1.4.5+12"
    qint64 versionCode = 0;               // 0 or less: no version is known
    bool forceUpdate = false;
    std::optional<QString> id;

    static UpdateVersionBean fromJson(const qy::ordered_json &json);

    // Whether this record describes a newer version than currentVersion, the running app's version text.
    bool isNewerThan(const QString &currentVersion) const;

    // Major, minor and patch of a dotted version with an optional leading "v"/"V" and build suffix ("+12");
    // none for anything else.
    static std::optional<std::array<qint64, 3>> _versionParts(const QString &version);

    bool operator==(const UpdateVersionBean &) const = default;
};

// Client platforms as the server numbers them: bit flags.
enum class PlatformEnumType : int {
    unknown = 0,
    dorelAndroid = 1,
    gruvelAndroid = 2,
    tavroAndroid = 4,
    tavroIOS = 8,
    tavroWeb = 16,
    tavroMac = 32,
    tavroWindows = 64,
    newTavroAndroid = 128,
    newTavroIOS = 256,
    newTavroWeb = 512,
};

namespace PlatformEnumTypes {

// Every member, in declaration order.
const std::array<PlatformEnumType, 11> &values();

// The member whose wire value is value; unknown for null and for a value no member has.
PlatformEnumType fromValue(std::optional<qint64> value);

int value(PlatformEnumType type);
QString label(PlatformEnumType type);

} // namespace PlatformEnumTypes

// "PlatformEnumType." and the member's name, e.g. "PlatformEnumType.tavroMac".
QString toString(PlatformEnumType type);
