/*
 * Reads an album's link to an episode, and can merge that link with the episode it carries into
 * one AudioBean.
 */
#include "bean/album_episodes_bean.h"

#include "bean/json_reader.h"

AlbumEpisodesBean AlbumEpisodesBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "AlbumEpisodesBean");
    AlbumEpisodesBean entry;
    entry.albumId = r.text("albumId");
    entry.episodeId = r.text("episodeId");
    entry.podcastName = r.text("podcastName");
    entry.albumName = r.text("albumName");
    entry.id = r.text("id");
    entry.episode = r.record<AudioBean>("episode");
    r.validateIntegers({"sort"});
    return entry;
}

std::optional<AudioBean> AlbumEpisodesBean::toAudioBean() const {
    if (!episode)
        return std::nullopt;
    // Works on a copy, so the entry itself is unchanged.
    AudioBean result = *episode;
    if (episodeId && !episodeId->isEmpty())
        result.id = episodeId;
    if (albumId && !albumId->isEmpty())
        result.albumId = albumId;
    if (albumName && !albumName->isEmpty())
        result.albumName = albumName;
    if (podcastName && !podcastName->isEmpty()) {
        // An episode without a podcast gets an empty one to hold the name.
        if (!result.podcast)
            result.podcast = PodcastBean{};
        result.podcast->name = podcastName;
        // Only reached when the link names a podcast; an empty podcast id leaves the episode's own
        // podcastId in place.
        if (result.podcast->id && !result.podcast->id->isEmpty())
            result.podcastId = result.podcast->id;
    }
    return result;
}
