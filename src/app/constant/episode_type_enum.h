#pragma once

#include <QString>
#include <QtGlobal>

// The kind of an episode; the underlying numbers are the wire values. The kind decides what opening the
// episode does: play it, or show the video page, the article, an outside page or the picture.
enum class EpisodeTypeEnum : int {
    unknown = 0,
    audio = 1,
    video = 2,
    article = 3,
    other = 4,
    image = 5,
};

namespace EpisodeTypeEnums {

// The kind whose wire number is value; unknown for every other number.
EpisodeTypeEnum fromValue(qint64 value);

} // namespace EpisodeTypeEnums

// "EpisodeTypeEnum." and the member's name, e.g. "EpisodeTypeEnum.video".
QString toString(EpisodeTypeEnum type);
