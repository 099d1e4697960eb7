#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

// The kind of a piece of podcast feedback; the underlying numbers are the wire values.
enum class PodcastCommentTypeEnumType : int {
    unknown = 0,
    normal = 1,
    witness = 2, // a testimony
};

// The kind of a piece of app feedback; the underlying numbers are the wire values.
enum class AppCommentTypeEnumType : int {
    unknown = 0,
    bug = 1,
    complaint = 2,
    suggestion = 3,
    exception = 4,
    courseContent = 5,
    other = 6,
};

namespace PodcastCommentTypeEnumTypes {
const std::array<PodcastCommentTypeEnumType, 3> &values();
// The member whose value is wire; unknown for null and for a value no member has.
PodcastCommentTypeEnumType fromValue(std::optional<qint64> wire);
int value(PodcastCommentTypeEnumType type);
QString label(PodcastCommentTypeEnumType type);
} // namespace PodcastCommentTypeEnumTypes

namespace AppCommentTypeEnumTypes {
const std::array<AppCommentTypeEnumType, 7> &values();
// The member whose value is wire; unknown for null and for a value no member has.
AppCommentTypeEnumType fromValue(std::optional<qint64> wire);
int value(AppCommentTypeEnumType type);
QString label(AppCommentTypeEnumType type);
} // namespace AppCommentTypeEnumTypes

// The enum's name, "." and the member's name, e.g. "PodcastCommentTypeEnumType.witness".
QString toString(PodcastCommentTypeEnumType type);
QString toString(AppCommentTypeEnumType type);
