/*
 * Parses the server's version record, decides whether it is newer than the running app, and
 * converts platform numbers to members and texts. isNewerThan compares the dotted version texts
 * when both can be split, and otherwise sets versionCode against the running version's digits. The
 * platform functions fromValue and toString both search values(), so a member left out of that
 * list would read as unknown in both.
 */
#include "bean/update_version_bean.h"

#include "bean/json_reader.h"

#include <QRegularExpression>

UpdateVersionBean UpdateVersionBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "UpdateVersionBean");
    UpdateVersionBean version;
    version.releaseNotes = r.text("releaseNotes");
    r.validateTexts({"description"});
    version.versionNumber = r.text("versionNumber");
    version.versionCode = r.integer("versionCode");
    version.forceUpdate = r.boolean("forceUpdate");
    // Not kept, but a wrong type still rejects the record.
    r.validateTexts({"releaseDate", "apkUrl", "appStoreUrl"});
    r.validateIntegers({"platformType"});
    version.id = r.text("id");
    return version;
}

// The anchored pattern has to cover the whole trimmed text, so "1.4" and "1.4.5-beta" give none.
// The build number is matched but not captured: "v1.4.5+12" gives {1, 4, 5}, and two builds of one
// version compare as equal.
std::optional<std::array<qint64, 3>> UpdateVersionBean::_versionParts(const QString &version) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[vV]?(\\d+)\\.(\\d+)\\.(\\d+)(?:\\+\\d+)?")));
    const QRegularExpressionMatch match = pattern.match(version.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    std::array<qint64, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Group 0 is the whole match, so the three numbers are groups 1 to 3.
        parts[std::size_t(i)] = match.captured(i + 1).toLongLong(&ok);
        if (!ok) // more digits than an integer holds
            return std::nullopt;
    }
    return parts;
}

bool UpdateVersionBean::isNewerThan(const QString &currentVersion) const {
    // This comes before any look at versionNumber: a record with "9.0.0" and code 0 is not newer.
    if (versionCode <= 0)
        return false;
    const auto current = _versionParts(currentVersion);
    if (!current)
        return false;
    const QString server = versionNumber.value_or(QString()).trimmed();
    if (const auto parts = _versionParts(server)) {
        // The first part that differs decides, and parts compare as numbers: 1.10.0 is newer than
        // 1.9.9 because 10 > 9.
        for (std::size_t i = 0; i < 3; ++i) {
            if ((*parts)[i] != (*current)[i])
                return (*parts)[i] > (*current)[i];
        }
        // Equal parts end the comparison here, even when versionCode is higher.
        return false;
    }
    // An undotted server version is compared through versionCode alone, and only when it is empty or all digits.
    static const QRegularExpression digitsOnly(QRegularExpression::anchoredPattern(QStringLiteral("\\d+")));
    if (!server.isEmpty() && !digitsOnly.match(server).hasMatch())
        return false;
    // 1.4.4 reads as 144.
    const QString joined =
        QString::number((*current)[0]) + QString::number((*current)[1]) + QString::number((*current)[2]);
    bool ok = false;
    const qint64 runningCode = joined.toLongLong(&ok);
    // With 1.4.4 running, code 145 is newer and 144 is not. Joined digits too long for a qint64
    // leave ok false, which also means not newer.
    return ok && runningCode < versionCode;
}

namespace PlatformEnumTypes {

const std::array<PlatformEnumType, 11> &values() {
    static const std::array<PlatformEnumType, 11> all = {
        PlatformEnumType::unknown,      PlatformEnumType::dorelAndroid, PlatformEnumType::gruvelAndroid,
        PlatformEnumType::tavroAndroid, PlatformEnumType::tavroIOS,     PlatformEnumType::tavroWeb,
        PlatformEnumType::tavroMac,     PlatformEnumType::tavroWindows, PlatformEnumType::newTavroAndroid,
        PlatformEnumType::newTavroIOS,  PlatformEnumType::newTavroWeb,
    };
    return all;
}

PlatformEnumType fromValue(std::optional<qint64> wire) {
    if (!wire)
        return PlatformEnumType::unknown;
    // Each member is compared as a whole number, so a combination of flags such as 12 (4 + 8)
    // matches none and gives unknown.
    for (PlatformEnumType type : values()) {
        if (value(type) == *wire)
            return type;
    }
    return PlatformEnumType::unknown;
}

int value(PlatformEnumType type) {
    return int(type);
}

QString label(PlatformEnumType type) {
    switch (type) {
    case PlatformEnumType::unknown:
        return QStringLiteral("未知");
    case PlatformEnumType::dorelAndroid:
        return QStringLiteral("Dorel Android");
    case PlatformEnumType::gruvelAndroid:
        return QStringLiteral("Gruvel Android");
    case PlatformEnumType::tavroAndroid:
        return QStringLiteral("Tavro Android");
    case PlatformEnumType::tavroIOS:
        return QStringLiteral("Tavro iOS");
    case PlatformEnumType::tavroWeb:
        return QStringLiteral("Tavro Web");
    case PlatformEnumType::tavroMac:
        return QStringLiteral("Tavro Mac");
    case PlatformEnumType::tavroWindows:
        return QStringLiteral("Tavro Windows");
    case PlatformEnumType::newTavroAndroid:
        return QStringLiteral("青屿听坊 Android");
    case PlatformEnumType::newTavroIOS:
        return QStringLiteral("青屿听坊 iOS");
    case PlatformEnumType::newTavroWeb:
        return QStringLiteral("青屿听坊 Web");
    }
    // Reached only by a number cast to the enum that no member has.
    return QStringLiteral("未知");
}

} // namespace PlatformEnumTypes

QString toString(PlatformEnumType type) {
    // names[i] belongs to values()[i], so a new member must go at the same position in both lists.
    // The enum's number cannot serve as the index because it is a flag: tavroMac is 32 but stands
    // at position 6.
    static const char *const names[] = {"unknown",         "dorelAndroid", "gruvelAndroid", "tavroAndroid",
                                        "tavroIOS",        "tavroWeb",     "tavroMac",      "tavroWindows",
                                        "newTavroAndroid", "newTavroIOS",  "newTavroWeb"};
    const auto &all = PlatformEnumTypes::values();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == type)
            return QStringLiteral("PlatformEnumType.") + QLatin1String(names[i]);
    }
    return QStringLiteral("PlatformEnumType.unknown");
}
