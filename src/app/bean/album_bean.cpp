/*
 * Builds an album from the service's JSON, keeping the fields the app uses and checking the types
 * of many others. Attachments get their own reader because they come in several shapes, and all of
 * them end as one list of AttachmentsBean. Nested episodes and the album group are parsed by their
 * own types and the results thrown away, so a malformed one can still reject the album.
 */
#include "bean/album_bean.h"

#include "bean/album_episodes_bean.h"
#include "bean/album_group_bean.h"
#include "bean/json_reader.h"

#include <utility>

namespace {

using Json = qy::ordered_json;

// A list gives one attachment per element and a lone object gives one; any other present value
// gives an empty list without rejecting the album.
QList<AttachmentsBean> readAttachments(const JsonReader &r) {
    QList<AttachmentsBean> attachments;
    // The fallback below depends on there being no value: a present but empty list yields no
    // attachments, even if the album has an "externalUrl".
    const Json *value = r.find("attachments");
    if (!value) {
        // Older albums carry their material on the album itself instead of in a list.
        std::optional<QString> externalUrl = r.text("externalUrl");
        std::optional<QString> fullUrl = r.text("fullUrl");
        // Either address is enough to make an attachment; a "url" or "description" alone is not.
        if (!externalUrl && !fullUrl)
            return attachments;
        // resourceType keeps its default 0, so isDocument() is true for this attachment.
        AttachmentsBean material;
        material.name = AlbumBean::materialsAttachmentName();
        material.description = r.text("description");
        material.url = r.text("url");
        material.externalUrl = std::move(externalUrl);
        material.fullUrl = std::move(fullUrl);
        r.validateBooleans({"useExternalUrl"});
        attachments.append(std::move(material));
    } else if (value->is_array()) {
        attachments.reserve(qsizetype(value->size()));
        r.forEachObject(*value, "attachments",
                        [&](const Json &element) { attachments.append(AttachmentsBean::fromJson(element)); });
    } else if (value->is_object()) {
        attachments.append(AttachmentsBean::fromJson(*value));
    }
    return attachments;
}

} // namespace

QString AlbumBean::materialsAttachmentName() {
    return QStringLiteral("专辑资料");
}

AlbumBean AlbumBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "AlbumBean");
    AlbumBean album;
    album.name = r.text("name");
    album.description = r.text("description");
    album.logoFullUrl = r.text("logoFullUrl");
    album.podcast = r.record<PodcastBean>("podcast");
    album.playedCountStr = r.text("playedCountStr");
    album.episodeCount = r.integer("episodeCount");
    album.attachments = readAttachments(r);
    album.id = r.text("id");

    r.validateTexts({"logo", "banner", "podcastId", "albumGroupId", "blockedTime", "blockedReason", "unBlockedReason",
                     "lastModificationTime", "lastModifierId", "creationTime", "creatorId", "likedTime"});
    r.validateIntegers({"likedCount", "sharedCount", "totalLength", "oldAlbumId", "blockedType", "unBlockedType"});
    r.validateBooleans({"finished", "private", "blocked"});

    // Tags and episodes in any other shape than a list are ignored.
    if (const Json *tags = r.find("albumTags"); tags && tags->is_array()) {
        for (const Json &tag : *tags) {
            if (!tag.is_string())
                r.fail("albumTags", "a list of texts", tag);
        }
    }
    // The parsed entry is discarded; parsing it also checks the episode nested inside it.
    if (const Json *entries = r.find("albumEpisodes"); entries && entries->is_array())
        r.forEachObject(*entries, "albumEpisodes", [](const Json &entry) { AlbumEpisodesBean::fromJson(entry); });
    r.record<AlbumGroupBean>("albumGroup");
    return album;
}
