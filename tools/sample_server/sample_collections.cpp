/*
 * Grows the small sample catalogue into lists long enough for paging, building new JSON from
 * copies and leaving the catalogue itself unchanged. Nothing is stored between calls: ids are
 * derived from fixed numbers, so an episode or album built for a list page has the same id when
 * the content endpoints are seeded with it. The re-aired episodes feed both today's list and the
 * bundle album, and the category albums feed both the category pages and the extra albums.
 */
#include "sample_collections.h"

#include "sample_paging.h"

#include <cstddef>
#include <set>

using Json = qy::ordered_json;
using SamplePaging::guid;
using SamplePaging::text;

namespace {
constexpr unsigned kEpisodeKind = 0xe0150de0;
constexpr unsigned kAlbumKind = 0xa1b00000;
constexpr int kReairs = 12;
constexpr int kBundleEntries = 21;
// Counted from 0, so it is the entry with sort 7 that has a null episode and episodeId.
constexpr std::size_t kBundleEmptyEntry = 6;
// How many albums each home category lists, by its number.
constexpr int kCategoryAlbumCounts[] = {0, 10, 11, 0};
const char *const kCategoryAlbumNames[] = {"", "城市漫步", "岛屿故事"};

// The copy gets its own id number from 2001 up and no album, so it stands as a separate episode
// outside the album of the one it copies.
Json reaired(const Json &episode, int n) {
    Json copy = episode;
    copy["id"] = guid(kEpisodeKind, 2000 + n);
    copy["name"] = "今日加更 · " + text(episode, "name");
    copy["albumId"] = nullptr;
    copy["albumName"] = nullptr;
    copy["rank"] = 100 + n;
    return copy;
}

// The catalogue's albums of the category's podcast, then albums made after the first of them up to the count.
Json albumsFor(const SampleCatalogue &catalogue, int n) {
    Json albums = Json::array();
    // The range check comes first because n also indexes the two tables above; category 3 stops
    // here.
    if (n < 1 || n > 2 || std::size_t(n - 1) >= catalogue.podcasts.size())
        return albums;
    const std::string podcast = text(catalogue.podcasts[std::size_t(n - 1)], "id");
    for (const Json &album : catalogue.albums) {
        if (text(album, "podcastId") == podcast)
            albums.push_back(album);
    }
    if (albums.empty())
        return albums;
    // A copy, not a reference: push_back below may move the array's elements.
    const Json model = albums.front();
    // Only the shortfall is made: with 2 albums of its own, category 1 gets numbers 3 to 10, with
    // id numbers 323 to 330. The step of 20 per category keeps the id ranges apart while a count
    // stays below 20.
    for (int i = int(albums.size()) + 1; i <= kCategoryAlbumCounts[n]; ++i) {
        Json album = model;
        album["id"] = guid(kAlbumKind, 300 + n * 20 + i);
        album["name"] = std::string(kCategoryAlbumNames[n]) + " 第" + std::to_string(i) + "辑";
        album["playedCountStr"] = std::to_string(i + n) + ".4万";
        albums.push_back(std::move(album));
    }
    return albums;
}

// Needs a catalogue with at least one album, which extraAlbums checks before calling.
Json bundleAlbum(const SampleCatalogue &catalogue) {
    Json album = catalogue.albums.size() > 1 ? catalogue.albums[1] : catalogue.albums.front();
    const std::string id = SampleCollections::bundleAlbumId();
    album["id"] = id;
    album["name"] = "岛屿声音合辑";
    album["description"] = "把晨光、海岛和书页里的节目合在一起，一次听完。";
    album["episodeCount"] = kBundleEntries;
    Json every = catalogue.episodes;
    for (const Json &extra : SampleCollections::extraEpisodes(catalogue))
        every.push_back(extra);
    Json entries = Json::array();
    for (int i = 0; i < kBundleEntries; ++i) {
        // Wraps round to the first episode when there are fewer than 21 to draw on.
        const Json &episode = every[std::size_t(i) % every.size()];
        const bool empty = std::size_t(i) == kBundleEmptyEntry;
        entries.push_back(Json{{"id", guid(0xae000000, 29900 + i + 1)},
                               {"albumId", id},
                               {"episodeId", empty ? Json(nullptr) : Json(text(episode, "id"))},
                               {"albumName", "岛屿声音合辑"},
                               {"sort", i + 1},
                               {"episode", empty ? Json(nullptr) : episode}});
    }
    album["albumEpisodes"] = std::move(entries);
    return album;
}
} // namespace

namespace SampleCollections {

Json extraEpisodes(const SampleCatalogue &catalogue) {
    Json extra = Json::array();
    // With fewer than 12 episodes the same one is re-aired again under a new id, since the id
    // follows i and not the episode.
    for (int i = 0; i < kReairs && !catalogue.episodes.empty(); ++i)
        extra.push_back(reaired(catalogue.episodes[std::size_t(i) % catalogue.episodes.size()], i + 1));
    return extra;
}

Json todayEpisodes(const SampleCatalogue &catalogue) {
    // Newest first, except that the first episode of each kind leads, so that the first page shows every kind
    // of row however large the catalogue grows.
    Json leading = Json::array();
    Json rest = Json::array();
    std::set<Json> kindsSeen;
    for (auto it = catalogue.episodes.rbegin(); it != catalogue.episodes.rend(); ++it) {
        // Episodes without a type share the null kind. Types 2, 1, 1, 3 from the newest back give
        // 2, 1, 3 leading and the second 1 in the rest.
        const Json kind = it->value("episodeType", Json(nullptr));
        (kindsSeen.insert(kind).second ? leading : rest).push_back(*it);
    }
    Json today = std::move(leading);
    for (const Json &episode : rest)
        today.push_back(episode);
    for (const Json &extra : extraEpisodes(catalogue))
        today.push_back(extra);
    return today;
}

Json categoryAlbums(const SampleCatalogue &catalogue, int n) {
    return albumsFor(catalogue, n);
}

Json extraAlbums(const SampleCatalogue &catalogue) {
    Json extra = Json::array();
    for (int n = 1; n <= 2; ++n) {
        for (const Json &album : albumsFor(catalogue, n)) {
            // albumsFor also returns the catalogue's own albums, which the content seed already
            // holds; only the made ones may pass.
            bool known = false;
            for (const Json &own : catalogue.albums)
                known = known || own.at("id") == album.at("id");
            if (!known)
                extra.push_back(album);
        }
    }
    if (!catalogue.albums.empty())
        extra.push_back(bundleAlbum(catalogue));
    return extra;
}

std::string bundleAlbumId() {
    // Number 299 lies below those albumsFor gives out, which start above 320.
    return guid(kAlbumKind, 299);
}

} // namespace SampleCollections
