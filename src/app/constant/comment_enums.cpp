/*
 * Maps two kinds of feedback between wire numbers, enum members and texts. Both enums share the
 * same helpers: fromWire searches the list from values() for a number, and entry uses the number
 * as a row in the member table. The tables must therefore follow the enums' numbering without
 * gaps.
 */
#include "constant/comment_enums.h"

namespace {
// The name is plain ASCII and is read as Latin-1 by toString; the label holds Chinese text and has
// to go through fromUtf8.
struct Member {
    const char *name;
    const char *label;
};

// A row's position is the member's number: witness is 2 and so stands third.
const Member kPodcastMembers[] = {{"unknown", "未知"}, {"normal", "节目反馈"}, {"witness", "见证"}};
const Member kAppMembers[] = {{"unknown", "未知"},       {"bug", "Bug"},
                              {"complaint", "吐槽"},     {"suggestion", "建议"},
                              {"exception", "功能异常"}, {"courseContent", "课程内容"},
                              {"other", "其他"}};

// A member's entry; a number no member has reads as unknown.
template <std::size_t N> const Member &entry(const Member (&members)[N], int value) {
    // N comes from the array itself, so a new row widens the accepted range. With the three
    // podcast rows, 2 gives witness, while 3 and -1 both fall back to row 0.
    return value >= 0 && std::size_t(value) < N ? members[value] : members[0];
}

// The members' values are their positions, 0 upwards, in both enums.
template <typename Enum, std::size_t N> Enum fromWire(const std::array<Enum, N> &all, std::optional<qint64> wire) {
    if (!wire)
        return Enum::unknown;
    for (Enum member : all) {
        // The member is widened to 64 bits for the comparison, so a wire number such as 4294967297
        // cannot pass for 1.
        if (int(member) == *wire)
            return member;
    }
    return Enum::unknown;
}
} // namespace

namespace PodcastCommentTypeEnumTypes {
const std::array<PodcastCommentTypeEnumType, 3> &values() {
    static const std::array<PodcastCommentTypeEnumType, 3> all = {
        PodcastCommentTypeEnumType::unknown, PodcastCommentTypeEnumType::normal, PodcastCommentTypeEnumType::witness};
    return all;
}
PodcastCommentTypeEnumType fromValue(std::optional<qint64> wire) {
    return fromWire(values(), wire);
}
int value(PodcastCommentTypeEnumType type) {
    return int(type);
}
QString label(PodcastCommentTypeEnumType type) {
    return QString::fromUtf8(entry(kPodcastMembers, int(type)).label);
}
} // namespace PodcastCommentTypeEnumTypes

namespace AppCommentTypeEnumTypes {
const std::array<AppCommentTypeEnumType, 7> &values() {
    static const std::array<AppCommentTypeEnumType, 7> all = {
        AppCommentTypeEnumType::unknown,    AppCommentTypeEnumType::bug,       AppCommentTypeEnumType::complaint,
        AppCommentTypeEnumType::suggestion, AppCommentTypeEnumType::exception, AppCommentTypeEnumType::courseContent,
        AppCommentTypeEnumType::other};
    return all;
}
AppCommentTypeEnumType fromValue(std::optional<qint64> wire) {
    return fromWire(values(), wire);
}
int value(AppCommentTypeEnumType type) {
    return int(type);
}
QString label(AppCommentTypeEnumType type) {
    return QString::fromUtf8(entry(kAppMembers, int(type)).label);
}
} // namespace AppCommentTypeEnumTypes

// A number outside the table still prints as "PodcastCommentTypeEnumType.unknown", because entry
// falls back to row 0.
QString toString(PodcastCommentTypeEnumType type) {
    return QStringLiteral("PodcastCommentTypeEnumType.") + QLatin1String(entry(kPodcastMembers, int(type)).name);
}

QString toString(AppCommentTypeEnumType type) {
    return QStringLiteral("AppCommentTypeEnumType.") + QLatin1String(entry(kAppMembers, int(type)).name);
}
