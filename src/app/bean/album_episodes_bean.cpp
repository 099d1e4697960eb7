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
