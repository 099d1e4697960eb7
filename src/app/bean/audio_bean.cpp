#include "bean/audio_bean.h"

#include "bean/audio_tag_bean.h"
#include "bean/json_reader.h"

namespace {

using Json = qy::ordered_json;

// An integer, or a decimal integer written as text; none for anything else.
std::optional<qint64> integerOrNumericText(const Json *value) {
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return JsonRead::decimalInteger(value->get_ref<const std::string &>());
    return JsonRead::integerValue(*value);
}

// Attachments never reject the episode: a broken one leaves the episode without any.
QList<AttachmentsBean> readAudioAttachments(const Json *value) {
    QList<AttachmentsBean> attachments;
    if (!value || !value->is_array())
        return attachments;
    try {
        attachments.reserve(qsizetype(value->size()));
        for (const Json &element : *value) {
            if (element.is_object())
                attachments.append(AttachmentsBean::fromJson(element));
        }
    } catch (const JsonParseError &) {
        attachments.clear();
    }
    return attachments;
}

} // namespace

AudioBean AudioBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "AudioBean");
    AudioBean episode;
    episode.podcastId = r.text("podcastId");
    episode.name = r.text("name");
    episode.albumId = r.text("albumId");
    episode.albumName = r.text("albumName");
    episode.description = r.text("description");
    episode.duration = r.integer("duration");
    episode.size = r.integer("size");
    episode.logoFullUrl = r.text("logoFullUrl");
    episode.playedCountStr = r.text("playedCountStr");
    episode.url = r.text("url");
    episode.externalUrl = r.text("externalUrl");
    episode.fullUrl = r.text("fullUrl");
    episode.baseUrlType = r.integer("baseUrlType");
    episode.publishDate = r.text("publishDate");
    episode.attachments = readAudioAttachments(r.find("attachments"));
    episode.id = r.text("id");
    episode.podcast = r.record<PodcastBean>("podcast");
    episode.currentDuration = r.integer("currentDuration");

    // A number or numeric text; anything else, a real included, is unknown. Non-numeric text counts as 0.
    const Json *type = r.find("episodeType");
    if (type && type->is_string())
        episode.episodeType = EpisodeTypeEnums::fromValue(integerOrNumericText(type).value_or(0));
    else if (const std::optional<qint64> number = integerOrNumericText(type))
        episode.episodeType = EpisodeTypeEnums::fromValue(*number);

    episode.videoOrientation = integerOrNumericText(r.find("videoOrientation"));

    r.validateTexts({"alias", "logo", "banner", "episodeResourceId", "blockedReason", "unBlockedReason",
                     "unBlockedTime", "lastModificationTime", "lastModifierId", "creationTime", "creatorId",
                     "likedTime"});
    r.validateIntegers(
        {"rank", "likedCount", "sharedCount", "downloadCount", "oldEpisodeId", "blockedType", "unBlockedType"});
    r.validateBooleans({"useExternalUrl", "blocked"});

    // Tags in any other shape than a list are ignored; inside a list each must be a valid tag object.
    if (const Json *tags = r.find("episodeTags"); tags && tags->is_array())
        r.forEachObject(*tags, "episodeTags", [](const Json &tag) { AudioTagBean::fromJson(tag); });
    return episode;
}
