#pragma once

// The content endpoints of the REST service over a catalogue of podcasts, albums and episodes: lists with
// paging (SkipCount, MaxResultCount) and the PodcastId, albumId and Filter filters; details; favourites and
// subscriptions that toggle and are remembered per caller; play history with the latest entry of an album and the
// finished ones among asked ids;
// play records; search history; the livestream channels' favourite state and toggle. Qt-free, shared by the tests and
// the sample server.
//
// The caller is a user when the request carries "Authorization: Bearer <token>" with a token: the token's account
// when the backend keeps accounts and one holds the token, so a new sign-in finds what the last one kept; else the
// token itself names the user. Without a token the caller is a guest named by the "X-Device-Id" header, else the
// "deviceId" query parameter or body key. Each caller starts from the seed's defaults.

#include "json/json.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FakeBackend;

struct FakeContentSeed {
    // Records as the service sends them; each has a text "id", episodes and albums a "podcastId", episodes an
    // "albumId" (or null), albums may list their "albumEpisodes".
    qy::ordered_json podcasts = qy::ordered_json::array();
    qy::ordered_json albums = qy::ordered_json::array();
    qy::ordered_json episodes = qy::ordered_json::array();
    // Livestream channels: each has a text "id".
    qy::ordered_json livestreams = qy::ordered_json::array();
    // What every caller starts with. A subscribed id the catalogue does not hold is listed without its podcast.
    std::vector<std::string> subscribedPodcastIds;
    // The new-episode count a subscription shows, by podcast id; for the others, the podcast's episode count
    // modulo 3.
    std::map<std::string, long long> newEpisodeCounts;
    std::vector<std::string> favoriteEpisodeIds;
    std::vector<std::string> favoriteAlbumIds;
    std::vector<std::string> favoriteLivestreamIds;
    std::vector<std::string> searchKeywords; // most recent first
    // Search-history entries as the service sends them, most recent first, before the keywords' own entries.
    std::vector<qy::ordered_json> searchHistory;
    // Play-history entries as the service sends them, most recent first; "finished" ones count as finished.
    std::vector<qy::ordered_json> history;
};

class FakeContent;

// The id of the account that issued a bearer token, or nothing for a token no account holds. Called on the
// server's threads.
using FakeTokenAccounts = std::function<std::optional<std::string>(const std::string &token)>;

// Installs the routes on backend; the returned state is shared with them and outlives neither.
std::shared_ptr<FakeContent> installFakeContentEndpoints(FakeBackend &backend, FakeContentSeed seed,
                                                         FakeTokenAccounts tokenAccounts = {});
