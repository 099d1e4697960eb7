#include "sample_content.h"

#include "fake_content_endpoints.h"
#include "sample_catalogue.h"

#include <string>

namespace {
std::string idAt(const qy::ordered_json &records, std::size_t index) {
    return index < records.size() ? records[index].at("id").get<std::string>() : std::string();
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
    installFakeContentEndpoints(backend, std::move(seed));
}
