#include "sample_content.h"

#include "fake_content_endpoints.h"
#include "sample_catalogue.h"

#include <string>

namespace {
std::string idAt(const qy::ordered_json &records, std::size_t index) {
    return index < records.size() ? records[index].at("id").get<std::string>() : std::string();
}

qy::ordered_json historyEntry(const SampleCatalogue &catalogue, std::size_t index, int position, bool finished,
                              bool withAlbum) {
    const qy::ordered_json &episode = catalogue.episodes.at(index);
    qy::ordered_json album = nullptr;
    if (withAlbum && episode.at("albumId").is_string()) {
        for (const qy::ordered_json &candidate : catalogue.albums) {
            if (candidate.at("id") == episode.at("albumId"))
                album = candidate;
        }
    }
    return {{"id", "41a70000-0000-4000-8000-00000000000" + std::to_string(index)},
            {"episodeId", episode.at("id")},
            {"albumId", album.is_null() ? qy::ordered_json(nullptr) : album.at("id")},
            {"lastPlayedTime", "2024-03-20T08:00:00Z"},
            {"currentDuration", position},
            {"totalDuration", episode.at("duration")},
            {"finished", finished},
            {"completedCount", finished ? 1 : 0},
            {"album", album},
            {"episode", episode}};
}
} // namespace

void installSampleContent(FakeBackend &backend) {
    const SampleCatalogue &catalogue = sampleCatalogue();
    FakeContentSeed seed;
    seed.podcasts = catalogue.podcasts;
    seed.albums = catalogue.albums;
    seed.episodes = catalogue.episodes;
    seed.subscribedPodcastIds = {idAt(catalogue.podcasts, 0), idAt(catalogue.podcasts, 1)};
    seed.favoriteEpisodeIds = {idAt(catalogue.episodes, 3), idAt(catalogue.episodes, 0), idAt(catalogue.episodes, 6)};
    seed.favoriteAlbumIds = {idAt(catalogue.albums, 1)};
    seed.searchKeywords = {"灯塔", "读书", "晨光"};
    // A history to replay and to mark rows by: an episode inside an album, half heard; one finished outside any
    // album; one video begun.
    seed.history = {historyEntry(catalogue, 3, 5, false, true), historyEntry(catalogue, 2, 4, true, false),
                    historyEntry(catalogue, 8, 1, false, false)};
    installFakeContentEndpoints(backend, std::move(seed));
}
