#pragma once

// The content endpoints of the REST service over a catalogue of podcasts, albums and episodes: lists with
// paging (SkipCount, MaxResultCount) and the PodcastId, albumId and Filter filters; details; favourites and
// subscriptions that toggle and are remembered per caller; play history with the latest entry of an album and the
// finished ones among asked ids;
// play records; search history; the livestream channels' favourite state and toggle. Qt-free, shared by the tests and
// the sample server.
//
// The caller is a user when the request carries "Authorization: Bearer <token>" with a valid token: on a backend that
// keeps accounts, a token an account holds (the caller is that account, so a new sign-in finds what the last one
// kept); on one without, any token (it names the user). Every other request comes from a guest, known by the
// "X-Device-Id" header, else the "deviceId" query parameter or body key, as a real service knows one: its state
// queries (is-favorited, is-subscribed, finished episodes, search history) answer for that guest, its play history is
// its device's, and the signed-in user's writes and lists (favourites, subscriptions, history deletion) answer 401.

#include "json/json.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FakeBackend;
struct FakeRequest;
struct FakeResponse;

struct FakeContentSeed {
    // Records as the service sends them; each has a text "id", episodes and albums a "podcastId", episodes an
    // "albumId" (or null), albums may list their "albumEpisodes".
    qy::ordered_json podcasts = qy::ordered_json::array();
    qy::ordered_json albums = qy::ordered_json::array();
    qy::ordered_json episodes = qy::ordered_json::array();
    // Livestream channels: each has a text "id".
    qy::ordered_json livestreams = qy::ordered_json::array();
    // Whose things the lists below are: "" for every caller's (each starts from them), or the id of the one account
    // that has them (every other caller, guests too, starts with nothing).
    std::string owner;
    // What the callers start with. A subscribed id the catalogue does not hold is listed without its podcast.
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

// Whom a request is signed in as: the account that holds its bearer token or, without tokenAccounts, the token
// itself; nothing for a guest (no token, or one no account holds).
std::optional<std::string> fakeSignedInAs(const FakeRequest &request, const FakeTokenAccounts &tokenAccounts);

// What a guest gets for what only a signed-in user may do or read: 401 with the service's error body.
FakeResponse fakeSignInFirst();

// Installs the routes on backend; the returned state is shared with them and outlives neither.
std::shared_ptr<FakeContent> installFakeContentEndpoints(FakeBackend &backend, FakeContentSeed seed,
                                                         FakeTokenAccounts tokenAccounts = {});
