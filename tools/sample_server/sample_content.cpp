#include "sample_content.h"

#include "fake_content_endpoints.h"
#include "sample_account.h"
#include "sample_catalogue.h"
#include "sample_collections.h"
#include "sample_search.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {
std::string idAt(const qy::ordered_json &records, std::size_t index) {
    return index < records.size() ? records[index].at("id").get<std::string>() : std::string();
}

// Late on 20 March 2024, this many hours earlier (at most nine days).
std::string sampleHistoryTime(int hoursAgo) {
    const int day = 20 - hoursAgo / 24;
    const int hour = 23 - hoursAgo % 24;
    return "2024-03-" + std::to_string(day) + "T" + (hour < 10 ? "0" : "") + std::to_string(hour) + ":00:00Z";
}

qy::ordered_json historyEntry(const SampleCatalogue &catalogue, std::size_t index, int position, bool finished,
                              bool withAlbum, int hoursAgo = 0) {
    const qy::ordered_json &episode = catalogue.episodes.at(index);
    qy::ordered_json album = nullptr;
    if (withAlbum && episode.at("albumId").is_string()) {
        for (const qy::ordered_json &candidate : catalogue.albums) {
            if (candidate.at("id") == episode.at("albumId"))
                album = candidate;
        }
    }
    return {{"id", "41a70000-0000-4000-8000-0000000000" + std::string(index < 10 ? "0" : "") + std::to_string(index)},
            {"episodeId", episode.at("id")},
            {"albumId", album.is_null() ? qy::ordered_json(nullptr) : album.at("id")},
            {"lastPlayedTime", sampleHistoryTime(hoursAgo)},
            {"currentDuration", position},
            {"totalDuration", episode.at("duration")},
            {"finished", finished},
            {"completedCount", finished ? 1 : 0},
            {"album", album},
            {"episode", episode}};
}

// A re-release of an episode whose audio is not ready yet: its size is 0, so it cannot play.
qy::ordered_json unreadyEpisode(const SampleCatalogue &catalogue) {
    qy::ordered_json episode = catalogue.episodes.at(4);
    episode["id"] = "e0150de0-0000-4000-8000-000000005005";
    episode["name"] = std::string(episode.at("name").get<std::string>()) + "（重制版，音频整理中）";
    episode["size"] = 0;
    episode["rank"] = 5005;
    episode["episodeTags"] = qy::ordered_json::array();
    return episode;
}

// The sample account's favourite episodes, most recent first: a video leads, an audio that cannot play (size 0)
// and an article follow among the first podcasts' episodes of every kind, then the 23-episode podcast's, 25 in
// all (two full pages of ten and five more). The catalogue's second episode is not among them: it is the one a
// listener adds.
std::vector<std::string> favoriteEpisodeIds(const SampleCatalogue &catalogue, const std::string &unreadyId) {
    std::vector<std::string> ids = {
        idAt(catalogue.episodes, 8), idAt(catalogue.episodes, 3),  unreadyId,
        idAt(catalogue.episodes, 0), idAt(catalogue.episodes, 9),  idAt(catalogue.episodes, 6),
        idAt(catalogue.episodes, 2), idAt(catalogue.episodes, 4),  idAt(catalogue.episodes, 5),
        idAt(catalogue.episodes, 7), idAt(catalogue.episodes, 10), idAt(catalogue.episodes, 11)};
    for (std::size_t index = 12; index < 25 && index < catalogue.episodes.size(); ++index)
        ids.push_back(idAt(catalogue.episodes, index));
    return ids;
}

// The sample account's favourite albums: the catalogue's second album and the bundle, then the first album and
// nine of the many albums of one podcast, twelve in all (a full page of ten and two more).
std::vector<std::string> favoriteAlbumIds(const SampleCatalogue &catalogue) {
    std::vector<std::string> ids = {idAt(catalogue.albums, 1), SampleCollections::bundleAlbumId(),
                                    idAt(catalogue.albums, 0)};
    for (std::size_t index = 2; index < 11 && index < catalogue.albums.size(); ++index)
        ids.push_back(idAt(catalogue.albums, index));
    return ids;
}

// A podcast the sample account subscribed to before the service removed it.
const std::string kRemovedPodcastId = "90dca500-0000-4000-8000-000000000199";

// An entry of the history whose episode the service no longer has: the entry comes without it.
qy::ordered_json removedEpisodeEntry(int hoursAgo) {
    return {{"id", "41a70000-0000-4000-8000-000000000099"},
            {"episodeId", "e0150de0-0000-4000-8000-000000009999"},
            {"albumId", nullptr},
            {"lastPlayedTime", sampleHistoryTime(hoursAgo)},
            {"currentDuration", 12},
            {"totalDuration", 0},
            {"finished", false},
            {"completedCount", 0},
            {"album", nullptr},
            {"episode", nullptr}};
}

// The latest entry of the long album, for its continue-listening card: its fifth episode, two seconds in, played
// before everything else in the history.
std::optional<qy::ordered_json> longAlbumEntry(const SampleCatalogue &catalogue) {
    for (const qy::ordered_json &album : catalogue.albums) {
        const auto entries = album.find("albumEpisodes");
        if (entries == album.end() || !entries->is_array() || entries->size() < 61)
            continue;
        const qy::ordered_json &episode = (*entries)[4].at("episode");
        qy::ordered_json brief = album;
        brief.erase("albumEpisodes");
        return qy::ordered_json{{"id", "41a70000-0000-4000-8000-000000000098"},
                                {"episodeId", episode.at("id")},
                                {"albumId", album.at("id")},
                                {"lastPlayedTime", "2024-03-15T20:00:00Z"},
                                {"currentDuration", 2},
                                {"totalDuration", episode.at("duration")},
                                {"finished", false},
                                {"completedCount", 0},
                                {"album", brief},
                                {"episode", episode}};
    }
    return std::nullopt;
}
} // namespace

void installSampleContent(FakeBackend &backend, FakeTokenAccounts tokenAccounts) {
    const SampleCatalogue &catalogue = sampleCatalogue();
    FakeContentSeed seed;
    seed.podcasts = catalogue.podcasts;
    seed.albums = catalogue.albums;
    seed.episodes = catalogue.episodes;
    for (const qy::ordered_json &album : SampleCollections::extraAlbums(catalogue))
        seed.albums.push_back(album);
    for (const qy::ordered_json &episode : SampleCollections::extraEpisodes(catalogue))
        seed.episodes.push_back(episode);
    // The subscriptions, favourites, searches and history below are the sample account's; a guest and a new account
    // start with none.
    seed.owner = kSampleAccountId;
    // The sample account follows the whole catalogue but the third podcast (left to follow by hand) and, in a
    // large catalogue, the last: more than the subscription strip's 20 once there are enough podcasts.
    for (std::size_t i = 0; i < catalogue.podcasts.size(); ++i) {
        if (i != 2 && (catalogue.podcasts.size() <= 3 || i + 1 < catalogue.podcasts.size()))
            seed.subscribedPodcastIds.push_back(idAt(catalogue.podcasts, i));
    }
    // Among the first page of subscriptions: one with three new episodes (the first podcast), ones with none, and
    // one whose podcast the service no longer has, listed without it.
    seed.newEpisodeCounts[idAt(catalogue.podcasts, 0)] = 3;
    seed.subscribedPodcastIds.insert(seed.subscribedPodcastIds.begin() +
                                         std::min<std::ptrdiff_t>(3, std::ptrdiff_t(seed.subscribedPodcastIds.size())),
                                     kRemovedPodcastId);
    const qy::ordered_json unready = unreadyEpisode(catalogue);
    seed.episodes.push_back(unready);
    seed.favoriteEpisodeIds = favoriteEpisodeIds(catalogue, unready.at("id").get<std::string>());
    seed.favoriteAlbumIds = favoriteAlbumIds(catalogue);
    for (const qy::ordered_json &episode : SampleSearch::episodes(catalogue))
        seed.episodes.push_back(episode);
    for (const qy::ordered_json &album : SampleSearch::albums(catalogue))
        seed.albums.push_back(album);
    seed.searchHistory = SampleSearch::history();
    // A history to replay and to mark rows by, most recent first: an episode inside an album, half heard; one
    // finished outside any album; one video begun; then the rest of the first podcasts' episodes, finished and
    // unfinished, with and without their albums, among them the article, the event page and the picture; then
    // episodes of the larger catalogue, with one entry among them whose episode the service no longer has.
    // Last, listened to longest ago, an episode of the long album. Twenty-six entries: two full pages of ten and a
    // short third.
    seed.history = {historyEntry(catalogue, 3, 5, false, true, 0),   historyEntry(catalogue, 2, 4, true, false, 1),
                    historyEntry(catalogue, 8, 1, false, false, 2),  historyEntry(catalogue, 0, 3, false, true, 5),
                    historyEntry(catalogue, 4, 7, true, true, 9),    historyEntry(catalogue, 1, 2, false, false, 20),
                    historyEntry(catalogue, 9, 0, false, false, 26), historyEntry(catalogue, 5, 6, false, true, 30),
                    historyEntry(catalogue, 6, 9, true, false, 49),  historyEntry(catalogue, 7, 2, false, false, 53),
                    historyEntry(catalogue, 10, 0, true, false, 70), historyEntry(catalogue, 11, 0, false, false, 95)};
    for (std::size_t index = 12; index < 24 && index < catalogue.episodes.size(); ++index) {
        const int hoursAgo = 100 + int(index - 12) * 11;
        if (index == 15)
            seed.history.push_back(removedEpisodeEntry(hoursAgo - 5));
        seed.history.push_back(historyEntry(catalogue, index, int(index % 3), index % 4 == 0, false, hoursAgo));
    }
    // Listened to longest ago: an episode of the long album, so its page shows the sample account the
    // continue-listening card.
    if (std::optional<qy::ordered_json> entry = longAlbumEntry(catalogue))
        seed.history.push_back(std::move(*entry));
    installFakeContentEndpoints(backend, std::move(seed), std::move(tokenAccounts));
}
