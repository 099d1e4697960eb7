/*
 * Reads a podcast in two stages: first the few fields it keeps, then type checks over the many it
 * drops. Tags, podcaster and subscriber are parsed in full and discarded, so their errors reject
 * the podcast although no trace of them remains in the result. Other records nest this one, and an
 * error here rejects those as well.
 */
#include "bean/podcast_bean.h"

#include "bean/author_bean.h"
#include "bean/json_reader.h"
#include "bean/podcast_tag_bean.h"

PodcastBean PodcastBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "PodcastBean");
    PodcastBean podcast;
    podcast.podcasterId = r.text("podcasterId");
    podcast.name = r.text("name");
    podcast.oneWord = r.text("oneWord");
    podcast.description = r.text("description");
    podcast.logoFullUrl = r.text("logoFullUrl");
    podcast.id = r.text("id");
    podcast.commentsEnabled = r.boolean("commentsEnabled");

    // Moving a key from these lists into the record means reading it with the matching typed call
    // above, which makes the same type check.
    r.validateTexts({"displayId",
                     "shortName",
                     "email",
                     "language",
                     "logo",
                     "logoResourceId",
                     "banner",
                     "bannerFullUrl",
                     "bannerResourceId",
                     "playedCountStr",
                     "startedTime",
                     "stoppedTime",
                     "stoppedReason",
                     "verifiedTime",
                     "blockedTime",
                     "blockedReason",
                     "unBlockedReason",
                     "unBlockedTime",
                     "lastModificationTime",
                     "lastModifierId",
                     "creationTime",
                     "creatorId",
                     "subscriberId"});
    // These counts and types must be integers that fit in 64 bits: a rank of 3 passes, while 3.0
    // throws.
    r.validateIntegers({"logoBaseUrlType", "bannerBaseUrlType", "podcastType", "rank", "subscriptionCount",
                        "likedCount", "sharedCount", "stoppedType", "verifiedType", "oldCategoryId", "oldArtistId",
                        "blockedType", "unBlockedType"});
    r.validateBooleans({"stopped", "verified", "blocked"});

    // Tags in any other shape than a list are ignored; inside a list each must be a valid tag object.
    if (const JsonReader::Json *tags = r.find("podcastTags"); tags && tags->is_array())
        r.forEachObject(*tags, "podcastTags", [](const JsonReader::Json &tag) { PodcastTagBean::formJson(tag); });
    // Called only for the exception a malformed author raises; absent or null passes.
    r.record<AuthorBean>("podcaster");
    r.record<AuthorBean>("subscriber");
    return podcast;
}
