/*
 * Builds search data by copying catalogue records and overwriting the fields that tell the copies
 * apart. Episodes and albums both start from the first catalogue episode of one podcast, found by
 * its id, and both lists come out empty when there is none. The two category functions share a
 * seed table and the same id formula, so an id given out by one is recognised by the other.
 * Nothing is kept between calls.
 */
#include "sample_search.h"

#include "sample_paging.h"

#include <string>

using Json = qy::ordered_json;
using SamplePaging::guid;
using SamplePaging::text;

namespace {
constexpr int kStarPodcast = 108;
constexpr int kStarEpisodes = 10; // "星河夜读", and one special after them
constexpr int kStarAlbums = 29;   // "星河合辑", and one special after them

// Gives the first match. The pointer leads into records itself, so it is valid only while that
// array lives unchanged.
const Json *starRecord(const Json &records, const std::string &podcastId) {
    for (const Json &record : records) {
        if (text(record, "podcastId") == podcastId)
            return &record;
    }
    return nullptr;
}

std::string starPodcastId() {
    return guid(0x90dca500, kStarPodcast);
}

// n makes both the id and the rank, so it must be unique. first and count cut a run out of the
// catalogue's podcasts; a count of 0 makes an empty category.
struct PodcastCategorySeed {
    int n;
    const char *name;
    int first; // the catalogue podcast its list starts at
    int count;
};

const PodcastCategorySeed kPodcastCategories[] = {
    {1, "城市生活", 0, 20}, {2, "故事", 6, 19}, {3, "读书", 0, 0}, {4, "音乐", 10, 6}, {5, "历史", 3, 2},
};
} // namespace

namespace SampleSearch {

Json episodes(const SampleCatalogue &catalogue) {
    Json out = Json::array();
    const Json *model = starRecord(catalogue.episodes, starPodcastId());
    if (!model)
        return out;
    // The names decide the hits: 1 to 10 contain "星河夜读", while number 11 contains only "星河".
    for (int n = 1; n <= kStarEpisodes + 1; ++n) {
        Json episode = *model;
        const bool special = n > kStarEpisodes;
        episode["id"] = guid(0xe0150de1, n);
        episode["name"] = special ? std::string("星河特别篇：银河下的露营") : "星河夜读·第" + std::to_string(n) + "夜";
        episode["description"] = special ? std::string("在星河下露营的一夜，听听草地上的虫鸣。")
                                         : "星河夜读第" + std::to_string(n) + "夜，读一段关于星空的文字。";
        // The day is not padded or carried over: n = 1 gives 11 and n = 11 gives 21, so more than
        // 21 episodes would run past the end of March.
        episode["publishDate"] = "2024-03-" + std::to_string(10 + n) + "T21:00:00Z";
        episode["creationTime"] = episode["publishDate"];
        episode["rank"] = 9900 + n;
        episode["episodeTags"] = Json::array();
        out.push_back(std::move(episode));
    }
    return out;
}

Json albums(const SampleCatalogue &catalogue) {
    Json out = Json::array();
    const Json *podcastEpisode = starRecord(catalogue.episodes, starPodcastId());
    // An empty album list must stop here, as its size is the divisor in the loop below.
    if (catalogue.albums.empty() || !podcastEpisode)
        return out;
    for (int n = 1; n <= kStarAlbums + 1; ++n) {
        // Covers of the catalogue's albums in turn, so that the list has colours.
        Json album = catalogue.albums[std::size_t(n) % catalogue.albums.size()];
        const bool special = n > kStarAlbums;
        const std::string id = guid(0xa1b00001, n);
        const std::string name = special ? std::string("星河特辑：夏夜观星") : "星河合辑 " + std::to_string(n);
        album["id"] = id;
        album["name"] = name;
        album["description"] = special ? std::string("夏夜观星的几期节目。") : std::string("星空电台的一组星河节目。");
        album["podcastId"] = starPodcastId();
        album["podcast"] = podcastEpisode->at("podcast");
        album["episodeCount"] = 1;
        album["albumTags"] = Json::array({"星空"});
        album.erase("albumGroupId");
        album.erase("albumGroup");
        // All the albums wrap the same episode, so the entry's own id is numbered by n to stay
        // distinct. The single entry agrees with the episodeCount of 1 above.
        Json entry = {{"id", guid(0xae000001, n)},
                      {"albumId", id},
                      {"episodeId", podcastEpisode->at("id")},
                      {"podcastName", text(podcastEpisode->at("podcast"), "name")},
                      {"albumName", name},
                      {"sort", 1},
                      {"episode", *podcastEpisode}};
        album["albumEpisodes"] = Json::array({std::move(entry)});
        out.push_back(std::move(album));
    }
    return out;
}

std::vector<Json> history() {
    // The id is taken as Json rather than as a string so that an entry can carry null. Days need
    // two digits, since they go into the date unpadded.
    const auto entry = [](const Json &id, const std::string &keyword, int day) {
        return Json{{"id", id},
                    {"keyword", keyword},
                    {"searchCount", 1},
                    {"creationTime", "2024-03-" + std::to_string(day) + "T20:00:00Z"}};
    };
    const Json first = guid(0x5ea70000, 1);
    return {entry(first, "星河", 28),
            entry(guid(0x5ea70000, 2), "山野", 27),
            entry(guid(0x5ea70000, 3), "星河夜读", 26),
            entry(first, "星河（同一条记录）", 25), // the same id again: a client keeps the first
            entry(guid(0x5ea70000, 5), "星河合辑", 24),
            entry(nullptr, "没有编号的记录", 23), // no id: a client cannot delete it and does not show it
            entry(guid(0x5ea70000, 7), "灯塔", 22),
            entry(guid(0x5ea70000, 8), "读书", 21),
            entry(guid(0x5ea70000, 9), "晨光", 20),
            entry(guid(0x5ea70000, 10), "海岛", 19),
            entry(guid(0x5ea70000, 11), "电台", 18),
            entry(guid(0x5ea70000, 12), "故事", 17)};
}

Json podcastCategories() {
    Json out = Json::array();
    for (const PodcastCategorySeed &c : kPodcastCategories)
        out.push_back(Json{{"id", guid(0xca7f0000, c.n)},
                           {"name", c.name},
                           {"categoryType", 2},
                           {"rank", c.n},
                           {"description", std::string(c.name) + "类播客"},
                           {"hidden", false},
                           {"home", false},
                           {"top", false}});
    return out;
}

Json podcastsOfCategory(const SampleCatalogue &catalogue, const std::string &categoryId) {
    Json out = Json::array();
    for (const PodcastCategorySeed &c : kPodcastCategories) {
        if (guid(0xca7f0000, c.n) != categoryId)
            continue;
        // The index wraps, so a run may pass the end: with 20 podcasts, "故事" takes 6 to 19 and
        // then 0 to 4. A catalogue shorter than count would repeat podcasts. The emptiness test
        // keeps the modulo from dividing by zero.
        for (int i = 0; i < c.count && !catalogue.podcasts.empty(); ++i)
            out.push_back(catalogue.podcasts[std::size_t(c.first + i) % catalogue.podcasts.size()]);
    }
    return out;
}

} // namespace SampleSearch
