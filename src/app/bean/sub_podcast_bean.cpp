/*
 * Builds a subscription from its JSON and keeps the podcast nested in it as a parsed PodcastBean.
 */
#include "bean/sub_podcast_bean.h"

#include "bean/author_bean.h"
#include "bean/json_reader.h"

SubPodcastBean SubPodcastBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "SubPodcastBean");
    SubPodcastBean subscription;
    subscription.podcastId = r.text("podcastId");
    subscription.podcast = r.record<PodcastBean>("podcast");
    subscription.unSubscribed = r.boolean("unSubscribed");
    subscription.episodeRecentUpdatedCount = r.integer("episodeRecentUpdatedCount");
    subscription.id = r.text("id");
    r.validateTexts(
        {"subscriberId", "subscribedTime", "unSubscribedTime", "podcastLastViewedTime", "name", "description"});
    // The parsed subscriber is dropped; the call only makes a malformed one count as an error,
    // after the keys above.
    r.record<AuthorBean>("subscriber");
    return subscription;
}
