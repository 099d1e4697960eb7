/*
 * Turns wire numbers into episode kinds and kinds into printable text, with one switch for each
 * direction.
 */
#include "constant/episode_type_enum.h"

namespace EpisodeTypeEnums {

EpisodeTypeEnum fromValue(qint64 value) {
    // The result is always a declared member: 0 and 6 both reach the default. A new kind needs its
    // own case here before its number is recognised.
    switch (value) {
    case 1:
        return EpisodeTypeEnum::audio;
    case 2:
        return EpisodeTypeEnum::video;
    case 3:
        return EpisodeTypeEnum::article;
    case 4:
        return EpisodeTypeEnum::other;
    case 5:
        return EpisodeTypeEnum::image;
    default:
        return EpisodeTypeEnum::unknown;
    }
}

} // namespace EpisodeTypeEnums

QString toString(EpisodeTypeEnum type) {
    switch (type) {
    case EpisodeTypeEnum::unknown:
        return QStringLiteral("EpisodeTypeEnum.unknown");
    case EpisodeTypeEnum::audio:
        return QStringLiteral("EpisodeTypeEnum.audio");
    case EpisodeTypeEnum::video:
        return QStringLiteral("EpisodeTypeEnum.video");
    case EpisodeTypeEnum::article:
        return QStringLiteral("EpisodeTypeEnum.article");
    case EpisodeTypeEnum::other:
        return QStringLiteral("EpisodeTypeEnum.other");
    case EpisodeTypeEnum::image:
        return QStringLiteral("EpisodeTypeEnum.image");
    }
    // Covers a number cast to the enum that no member has.
    return QStringLiteral("EpisodeTypeEnum.unknown");
}
