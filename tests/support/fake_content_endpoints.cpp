/*
 * Answers catalogue, favourite, subscription, play history and search history routes from a seed
 * of JSON records, with separate state for each caller. A request is turned into a key for its
 * account, token user or device, and the key picks a Caller that is built from the seed on first
 * use and changed in memory from then on. Favourites and subscriptions are kept as ids, and their
 * records are looked up in the seed when an answer is built. One mutex guards the callers and the
 * id counter: caller() needs it held, while helpers that lock for themselves must be called
 * without it.
 */
#include "fake_content_endpoints.h"

#include "fake_backend.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

using Json = qy::ordered_json;

namespace {

const std::string kContentApi = "/api/podcast-management";

// A bare bool or null is a valid value too: contentJson(false) sends the body false, which is how
// the toggle, membership and delete routes answer.
FakeResponse contentJson(const Json &value, int status = 200) {
    return FakeResponse{status, value.dump(), "application/json", {}};
}

FakeResponse contentError(int status, const std::string &message) {
    return contentJson(Json{{"error", {{"code", nullptr}, {"message", message}, {"details", nullptr}}}}, status);
}

// Accepts only a text that is a number from end to end. An empty text, "12x" and a value too large
// for long long all give nullopt, so the user of the result picks the default.
std::optional<long long> contentNumber(const std::string &text) {
    long long value = 0;
    const char *end = text.data() + text.size();
    const auto [last, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || last != end)
        return std::nullopt;
    return value;
}

// tolower is undefined for negative values, and the bytes of UTF-8 text beyond ASCII are negative
// where char is signed, hence the unsigned char parameter. The conversion goes byte by byte, so it
// is meant for ASCII letters.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A missing key and a value that is not a string both read as "", so records in the seed may leave
// fields out or set them to null.
std::string contentTextOf(const Json &record, const char *key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// UTC with whole seconds. gmtime_r writes into the local buffer, where gmtime would share one
// between the server's threads. The text takes 20 characters and its terminator, so 32 bytes are
// enough.
std::string contentNowIso() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// One page of items as the service pages: {"items": [...], "totalCount": n}.
FakeResponse contentPage(const std::vector<Json> &all, const FakeRequest &request) {
    // With five records, SkipCount=2 and MaxResultCount=2 give the items at index 2 and 3 and a
    // totalCount of 5. Missing or unreadable numbers mean skip 0 and at most 1000 items; negative
    // ones become 0.
    const long long skip = std::max(0LL, contentNumber(request.queryParam("SkipCount")).value_or(0));
    const long long max = std::max(0LL, contentNumber(request.queryParam("MaxResultCount")).value_or(1000));
    Json items = Json::array();
    for (long long i = skip; i < (long long)all.size() && i < skip + max; ++i)
        items.push_back(all[std::size_t(i)]);
    return contentJson(Json{{"items", std::move(items)}, {"totalCount", all.size()}});
}

} // namespace

// nullopt means a guest: no Authorization header, another scheme, or "Bearer " with no token after
// it.
std::optional<std::string> fakeSignedInAs(const FakeRequest &request, const FakeTokenAccounts &tokenAccounts) {
    const std::string auth = request.header("Authorization");
    const std::string prefix = "Bearer ";
    if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string token = auth.substr(prefix.size());
    // Without an account lookup the token itself is the user. With one, the lookup decides, and a
    // token it gives no account for makes the request a guest's.
    if (!tokenAccounts)
        return token;
    return tokenAccounts(token);
}

FakeResponse fakeSignInFirst() {
    return contentError(401, "请先登录");
}

class FakeContent {
public:
    FakeContent(FakeContentSeed seed, FakeTokenAccounts tokenAccounts)
        : _seed(std::move(seed)), _tokenAccounts(std::move(tokenAccounts)) {}

    // self must be the shared_ptr that owns this object, because the handlers copy it to keep the
    // object alive.
    void install(FakeBackend &backend, const std::shared_ptr<FakeContent> &self);

private:
    // What one caller has stored. The id lists share one type so that toggle, isIn and listOf can
    // be told by a member pointer which of them to work on.
    struct Caller {
        std::vector<std::string> favoriteEpisodes; // most recent first
        std::vector<std::string> favoriteAlbums;
        std::vector<std::string> favoriteLivestreams;
        std::vector<std::string> subscriptions;
        std::vector<Json> history; // most recent first
        // New and repeated searches go to the front, so this list too is most recent first.
        std::vector<Json> searches;
    };

    // The prefixes "account:", "user:" and "device:" keep the three kinds of caller apart in one
    // map: a device that calls itself u1 never reaches the state of account u1.
    static std::string accountKey(const std::string &account) { return "account:" + account; }

    // A signed-in caller is its account, so that what it keeps outlives the token of one sign-in; on a backend
    // without accounts a token names a user of its own.
    std::optional<std::string> userOf(const FakeRequest &request) const {
        const std::optional<std::string> user = fakeSignedInAs(request, _tokenAccounts);
        if (!user)
            return std::nullopt;
        return _tokenAccounts ? accountKey(*user) : "user:" + *user;
    }

    // The signed-in user, else the guest's device; "" for a guest that names none.
    std::string callerKey(const FakeRequest &request, const std::string &bodyDeviceId = {}) const {
        // A signed-in user wins over any device the request names. For a guest the X-Device-Id
        // header comes first, then the deviceId query parameter, then the id the handler took from
        // the body.
        if (auto user = userOf(request))
            return *user;
        std::string device = request.header("X-Device-Id");
        if (device.empty())
            device = request.queryParam("deviceId");
        if (device.empty())
            device = bodyDeviceId;
        return device.empty() ? std::string() : "device:" + device;
    }

    // What a caller starts with: the seed's lists when they are every caller's or this caller's own, else nothing.
    Caller startingState(const std::string &key) {
        Caller fresh;
        // With an owner set, only the key "account:" plus that owner gets the seed's lists.
        // Guests, devices and the "user:" keys of a backend without accounts then start empty.
        if (!_seed.owner.empty() && key != accountKey(_seed.owner))
            return fresh;
        fresh.favoriteEpisodes = _seed.favoriteEpisodeIds;
        fresh.favoriteAlbums = _seed.favoriteAlbumIds;
        fresh.favoriteLivestreams = _seed.favoriteLivestreamIds;
        fresh.subscriptions = _seed.subscribedPodcastIds;
        fresh.history = _seed.history;
        fresh.searches = _seed.searchHistory;
        // searchEntry draws from _counter, so this function too needs _mutex held. The keywords
        // follow the ready-made entries of searchHistory in the order of the seed.
        for (const std::string &keyword : _seed.searchKeywords)
            fresh.searches.push_back(searchEntry(keyword));
        return fresh;
    }

    // The caller's state, made on first use. Nothing is kept for a guest that names no device: it reads what it
    // starts with, every time. Call with _mutex held.
    Caller &caller(const std::string &key) {
        // _nobody is rebuilt on each call, so a change made through the returned reference is gone
        // by the next request. The reference is good only while the lock is held.
        if (key.empty()) {
            _nobody = startingState(key);
            return _nobody;
        }
        auto it = _callers.find(key);
        // Looking first keeps startingState from running, and using up ids, for a caller that
        // already exists. References into a std::map survive later insertions, so the result stays
        // valid.
        if (it == _callers.end())
            it = _callers.emplace(key, startingState(key)).first;
        return it->second;
    }

    // Kind "5ea7" and counter 1 give "5ea70000-0000-4000-8000-000000000001", the 36 characters of
    // a GUID, provided kind has four characters. All kinds draw on the same counter, so no number
    // comes twice. Call with _mutex held.
    std::string nextId(const char *kind) {
        char text[48];
        std::snprintf(text, sizeof text, "%s0000-0000-4000-8000-%012llu", kind, ++_counter);
        return text;
    }

    Json searchEntry(const std::string &keyword) {
        return Json{
            {"id", nextId("5ea7")}, {"keyword", keyword}, {"searchCount", 1}, {"creationTime", contentNowIso()}};
    }

    // Compares ids exactly, case included, and returns a pointer into records, so it is valid only
    // as long as they stay unchanged. The seed's records do, which lets handlers look them up
    // before taking the lock.
    static const Json *findById(const Json &records, const std::string &id) {
        for (const Json &record : records) {
            if (contentTextOf(record, "id") == id)
                return &record;
        }
        return nullptr;
    }

    // The records that pass the query's filters, in catalogue order.
    static std::vector<Json> filtered(const Json &records, const FakeRequest &request, const char *ownerKey,
                                      const char *ownerParam) {
        // The owner must match exactly, while Filter is a case-insensitive substring of the name
        // or the description: "news" finds "Daily News". An empty parameter switches its filter
        // off.
        const std::string owner = request.queryParam(ownerParam);
        const std::string filter = lower(request.queryParam("Filter"));
        std::vector<Json> out;
        for (const Json &record : records) {
            if (!owner.empty() && contentTextOf(record, ownerKey) != owner)
                continue;
            if (!filter.empty() && lower(contentTextOf(record, "name")).find(filter) == std::string::npos &&
                lower(contentTextOf(record, "description")).find(filter) == std::string::npos)
                continue;
            out.push_back(record);
        }
        return out;
    }

    // A signed-in search is remembered in the user's search history, most recent first.
    void rememberSearch(const FakeRequest &request) {
        const std::string keyword = request.queryParam("Filter");
        const auto user = userOf(request);
        // Guests' searches are not kept, and neither is plain browsing without a Filter. Each
        // request counts, so fetching a second page of the same search raises its count again.
        if (keyword.empty() || !user)
            return;
        std::lock_guard lock(_mutex);
        auto &searches = caller(*user).searches;
        auto same = std::find_if(searches.begin(), searches.end(),
                                 [&](const Json &entry) { return contentTextOf(entry, "keyword") == keyword; });
        // The entry is copied before the erase below, which invalidates same. A repeated keyword
        // keeps its id and creationTime and goes from searchCount 1 to 2; "News" and "news" are
        // separate entries.
        Json entry = same == searches.end() ? searchEntry(keyword) : *same;
        if (same != searches.end()) {
            entry["searchCount"] = entry.value("searchCount", 0) + 1;
            searches.erase(same);
        }
        searches.insert(searches.begin(), std::move(entry));
    }

    std::vector<Json> albumEntries(const Json &album) const {
        std::vector<Json> entries;
        // An album that lists its own entries is answered with exactly those, even when the list
        // is empty. Only without such an array are entries made from the episodes that name the
        // album.
        if (const auto listed = album.find("albumEpisodes"); listed != album.end() && listed->is_array()) {
            entries.assign(listed->begin(), listed->end());
            return entries;
        }
        const std::string albumId = contentTextOf(album, "id");
        int sort = 0;
        for (const Json &episode : _seed.episodes) {
            if (contentTextOf(episode, "albumId") != albumId)
                continue;
            // A braced list is evaluated from left to right, so ++sort in the id takes effect
            // before "sort" is filled in. The first two episodes of album a1 become "a1-1" with
            // sort 1 and "a1-2" with sort 2.
            entries.push_back(Json{{"id", albumId + "-" + std::to_string(++sort)},
                                   {"albumId", albumId},
                                   {"episodeId", contentTextOf(episode, "id")},
                                   {"albumName", contentTextOf(album, "name")},
                                   {"sort", sort},
                                   {"episode", episode}});
        }
        return entries;
    }

    // A favourite toggle on one of the user's lists: the new state, or 404 for an unknown record.
    FakeResponse toggle(const FakeRequest &request, const Json &records, std::vector<std::string> Caller::*list) {
        const std::optional<std::string> user = userOf(request);
        if (!user)
            return fakeSignInFirst();
        // at() throws when the parameter is absent, so this helper fits only routes whose pattern
        // has an ":id" segment.
        const std::string id = request.params.at("id");
        if (!findById(records, id))
            return contentError(404, "没有找到该内容");
        std::lock_guard lock(_mutex);
        auto &ids = caller(*user).*list;
        const auto it = std::find(ids.begin(), ids.end(), id);
        // A second call undoes the first: true means the id is now in the list, false that it was
        // taken out. A re-added id goes to the front, not to its old place.
        if (it != ids.end()) {
            ids.erase(it);
            return contentJson(false);
        }
        ids.insert(ids.begin(), id);
        return contentJson(true);
    }

    // Unlike toggle this needs no sign-in: a guest is answered from its device's lists. An id that
    // is not in the catalogue gives false, not 404.
    FakeResponse isIn(const FakeRequest &request, std::vector<std::string> Caller::*list) {
        std::lock_guard lock(_mutex);
        const auto &ids = caller(callerKey(request)).*list;
        return contentJson(std::find(ids.begin(), ids.end(), request.params.at("id")) != ids.end());
    }

    // One of the user's lists of favourites.
    FakeResponse listOf(const FakeRequest &request, const Json &records, std::vector<std::string> Caller::*list) {
        const std::optional<std::string> user = userOf(request);
        if (!user)
            return fakeSignInFirst();
        std::vector<Json> out;
        std::lock_guard lock(_mutex);
        for (const std::string &id : caller(*user).*list) {
            // An id whose record is not in the catalogue is passed over, so it does not count in
            // totalCount either.
            if (const Json *record = findById(records, id))
                out.push_back(*record);
        }
        return contentPage(out, request);
    }

    // Stores a progress report as the caller's newest history entry, one entry per episode. The
    // body, the episode and the caller are checked before the lock is taken, so a refused report
    // changes nothing.
    FakeResponse addHistory(const FakeRequest &request) {
        Json body;
        try {
            body = qy::parseJson(request.body);
        } catch (const std::exception &) {
            return contentError(400, "请求体不是JSON");
        }
        if (!body.is_object() || !body.contains("episodeId") || !body["episodeId"].is_string())
            return contentError(400, "缺少 episodeId");
        const Json *episode = findById(_seed.episodes, body["episodeId"].get<std::string>());
        if (!episode)
            return contentError(404, "没有找到该单集");
        const long long position = body.value("currentDuration", 0LL);
        const long long duration = episode->value("duration", 0LL);
        const std::string albumId = body.contains("albumId") && body["albumId"].is_string()
                                        ? body["albumId"].get<std::string>()
                                        : std::string();
        // The mere presence of platformType marks a completion, whatever its value. Otherwise the
        // position must reach the episode's length: 600 of 600 completes, 599 does not, and an
        // episode without a duration never completes by position.
        const bool completion = body.contains("platformType") || (duration > 0 && position >= duration);

        // The body's deviceId counts only for a guest that named no device in the header or the
        // query.
        const std::string key = callerKey(request, body.value("deviceId", std::string()));
        if (key.empty())
            return fakeSignInFirst(); // nobody to keep it for
        std::lock_guard lock(_mutex);
        auto &history = caller(key).history;
        const auto same = std::find_if(history.begin(), history.end(), [&](const Json &entry) {
            return contentTextOf(entry, "episodeId") == contentTextOf(*episode, "id");
        });
        // A known episode keeps its entry's id, finished flag and completedCount. The copy has to
        // be made before the erase below invalidates same.
        Json entry = same != history.end() ? *same
                                           : Json{{"id", nextId("41a7")},
                                                  {"episodeId", contentTextOf(*episode, "id")},
                                                  {"completedCount", 0},
                                                  {"finished", false}};
        if (same != history.end())
            history.erase(same);
        entry["albumId"] = albumId.empty() ? Json(nullptr) : Json(albumId);
        entry["currentDuration"] = position;
        entry["totalDuration"] = duration;
        entry["lastPlayedTime"] = contentNowIso();
        // finished is never set back, so starting the episode again leaves it finished.
        // completedCount grows with each report that counts as a completion.
        if (completion) {
            entry["finished"] = true;
            entry["completedCount"] = entry.value("completedCount", 0) + 1;
        }
        // The entry carries copies of the whole records, so history pages need no lookup later. An
        // albumId that is not in the catalogue is kept, with a null album beside it.
        const Json *album = albumId.empty() ? nullptr : findById(_seed.albums, albumId);
        entry["album"] = album ? *album : Json(nullptr);
        entry["episode"] = *episode;
        history.insert(history.begin(), entry);
        return contentJson(entry);
    }

    // The ids among the asked ones that the caller has finished, as the caller's history says.
    FakeResponse completedEpisodes(const FakeRequest &request) {
        // Takes the ids in a POST body and only reads the history. A guest that names no device is
        // answered from the starting state.
        Json body;
        try {
            body = qy::parseJson(request.body);
        } catch (const std::exception &) {
            return contentError(400, "请求体不是JSON");
        }
        if (!body.is_object() || !body.contains("episodeIds") || !body["episodeIds"].is_array())
            return contentError(400, "缺少 episodeIds");
        const std::string device = body.contains("deviceId") && body["deviceId"].is_string()
                                       ? body["deviceId"].get<std::string>()
                                       : std::string();
        std::lock_guard lock(_mutex);
        const auto &history = caller(callerKey(request, device)).history;
        Json finished = Json::array();
        for (const Json &asked : body["episodeIds"]) {
            if (!asked.is_string())
                continue;
            // Ids are compared without regard to case here, yet the answer repeats each one as the
            // client spelled it and in the order asked. Elements that are not strings are skipped.
            const std::string id = lower(asked.get<std::string>());
            const bool done = std::any_of(history.begin(), history.end(), [&](const Json &entry) {
                return lower(contentTextOf(entry, "episodeId")) == id && entry.value("finished", false);
            });
            if (done)
                finished.push_back(asked);
        }
        return contentJson(finished);
    }

    // Without an id the whole history goes; with one, only the entry whose own id matches, which
    // is not the episode's id. The key must not be empty, or the deletion would touch only the
    // throwaway _nobody state.
    FakeResponse deleteHistory(const std::string &key, const std::optional<std::string> &id) {
        std::lock_guard lock(_mutex);
        auto &history = caller(key).history;
        if (!id) {
            // The cleared Caller stays in the map, so the seed's history does not come back on the
            // next request.
            history.clear();
            return contentJson(true);
        }
        const auto it = std::find_if(history.begin(), history.end(),
                                     [&](const Json &entry) { return contentTextOf(entry, "id") == *id; });
        if (it == history.end())
            return contentJson(false);
        history.erase(it);
        return contentJson(true);
    }

    // Never changed after construction, which is why handlers read its records without the mutex.
    // What callers change are their own copies of its lists.
    FakeContentSeed _seed;
    FakeTokenAccounts _tokenAccounts;
    std::mutex _mutex;
    // Filled on first use by caller() and never erased from. Guarded by _mutex, as are _nobody,
    // _playRecords and _counter.
    std::map<std::string, Caller> _callers;
    Caller _nobody; // what a guest without a device reads
    std::vector<Json> _playRecords;
    unsigned long long _counter = 0;
};

void FakeContent::install(FakeBackend &backend, const std::shared_ptr<FakeContent> &self) {
    // Handlers keep the state alive; they run on the server's threads, so every access takes the mutex.
    auto route = [&backend, self](const char *method, const std::string &pattern,
                                  FakeResponse (*handler)(FakeContent &, const FakeRequest &)) {
        // handler is a plain function pointer, so the lambdas below cannot capture anything and
        // get the state as their first argument. Only self and handler are copied into the stored
        // route; the reference to backend is used during install alone.
        backend.route(method, pattern, [self, handler](const FakeRequest &request) { return handler(*self, request); });
    };
    using C = FakeContent;
    using R = const FakeRequest &;

    // Episodes.
    route("GET", kContentApi + "/episode/flutter", [](C &c, R r) {
        // rememberSearch takes _mutex itself, so it must run while this handler does not hold it.
        c.rememberSearch(r);
        return contentPage(filtered(c._seed.episodes, r, "podcastId", "PodcastId"), r);
    });
    route("GET", kContentApi + "/episode/flutter/favorite",
          [](C &c, R r) { return c.listOf(r, c._seed.episodes, &Caller::favoriteEpisodes); });
    // "/episode/flutter/favorite" matches this pattern too, but the backend prefers the pattern
    // with more literal segments, so the order of registration does not matter.
    route("GET", kContentApi + "/episode/flutter/:id", [](C &c, R r) {
        const Json *episode = findById(c._seed.episodes, r.params.at("id"));
        return episode ? contentJson(*episode) : contentError(404, "没有找到该单集");
    });
    route("GET", kContentApi + "/episode/:id", [](C &c, R r) {
        const Json *episode = findById(c._seed.episodes, r.params.at("id"));
        return contentJson(episode ? *episode : Json(nullptr)); // the service answers null for a missing episode
    });
    route("GET", kContentApi + "/episode/:id/is-favorited",
          [](C &c, R r) { return c.isIn(r, &Caller::favoriteEpisodes); });
    route("POST", kContentApi + "/episode/:id/fav-unfav",
          [](C &c, R r) { return c.toggle(r, c._seed.episodes, &Caller::favoriteEpisodes); });

    // Livestream channels: a podcast's list (PodcastId) and their favourite state.
    route("GET", kContentApi + "/flutter-livestream",
          [](C &c, R r) { return contentPage(filtered(c._seed.livestreams, r, "podcastId", "PodcastId"), r); });
    route("GET", kContentApi + "/flutter-livestream/:id/is-favorited",
          [](C &c, R r) { return c.isIn(r, &Caller::favoriteLivestreams); });
    route("POST", kContentApi + "/flutter-livestream/:id/fav-unfav",
          [](C &c, R r) { return c.toggle(r, c._seed.livestreams, &Caller::favoriteLivestreams); });

    // Podcasts.
    route("GET", kContentApi + "/podcast/flutter/tops", [](C &c, R r) {
        // The catalogue order of the seed serves as the ranking; the query can page the list but
        // not filter it.
        return contentPage(std::vector<Json>(c._seed.podcasts.begin(), c._seed.podcasts.end()), r);
    });
    route("GET", kContentApi + "/podcast/flutter", [](C &c, R r) {
        c.rememberSearch(r);
        // The owner key is the record's own id here, so PodcastId narrows the list to that one
        // podcast.
        return contentPage(filtered(c._seed.podcasts, r, "id", "PodcastId"), r);
    });
    route("GET", kContentApi + "/podcast/flutter/:id", [](C &c, R r) {
        const Json *podcast = findById(c._seed.podcasts, r.params.at("id"));
        return podcast ? contentJson(*podcast) : contentError(404, "没有找到该播客");
    });
    route("GET", kContentApi + "/podcast/:id/is-subscribed",
          [](C &c, R r) { return c.isIn(r, &Caller::subscriptions); });
    // Not a toggle: subscribing again also answers true and leaves the podcast where it stands in
    // the list.
    route("POST", kContentApi + "/podcast/:id/subscribe", [](C &c, R r) {
        const std::optional<std::string> user = c.userOf(r);
        if (!user)
            return fakeSignInFirst();
        if (!findById(c._seed.podcasts, r.params.at("id")))
            return contentError(404, "没有找到该播客");
        std::lock_guard lock(c._mutex);
        auto &ids = c.caller(*user).subscriptions;
        if (std::find(ids.begin(), ids.end(), r.params.at("id")) == ids.end())
            ids.insert(ids.begin(), r.params.at("id"));
        return contentJson(true);
    });
    route("POST", kContentApi + "/podcast/:id/unsubscribe", [](C &c, R r) {
        const std::optional<std::string> user = c.userOf(r);
        if (!user)
            return fakeSignInFirst();
        if (!findById(c._seed.podcasts, r.params.at("id")))
            return contentError(404, "没有找到该播客");
        std::lock_guard lock(c._mutex);
        auto &ids = c.caller(*user).subscriptions;
        // Removing an id that is not there changes nothing and still answers true, so a repeated
        // request does no harm.
        ids.erase(std::remove(ids.begin(), ids.end(), r.params.at("id")), ids.end());
        return contentJson(true);
    });
    route("GET", "/api/subscription/flutter/mine", [](C &c, R r) {
        const std::optional<std::string> user = c.userOf(r);
        if (!user)
            return fakeSignInFirst();
        std::vector<Json> out;
        std::lock_guard lock(c._mutex);
        for (const std::string &id : c.caller(*user).subscriptions) {
            // Counts the podcast's episodes in the catalogue, as the basis for the number of new
            // ones when the seed gives none.
            long long recent = 0;
            for (const Json &episode : c._seed.episodes)
                recent += contentTextOf(episode, "podcastId") == id ? 1 : 0;
            const auto counted = c._seed.newEpisodeCounts.find(id);
            Json entry = Json{{"id", "sub-" + id}, {"podcastId", id}};
            // A podcast the service no longer has leaves its subscription without the record.
            if (const Json *podcast = findById(c._seed.podcasts, id))
                entry["podcast"] = *podcast;
            entry["unSubscribed"] = false;
            // A count in the seed wins, even 0. Otherwise the remainder by 3 gives small numbers
            // that stay the same between requests: 5 episodes show 2 new ones, 6 show none.
            entry["episodeRecentUpdatedCount"] =
                counted != c._seed.newEpisodeCounts.end() ? counted->second : recent % 3;
            entry["subscribedTime"] = "2024-03-01T08:00:00Z";
            out.push_back(std::move(entry));
        }
        return contentPage(out, r);
    });

    // Albums.
    route("GET", kContentApi + "/album/flutter", [](C &c, R r) {
        c.rememberSearch(r);
        return contentPage(filtered(c._seed.albums, r, "podcastId", "PodcastId"), r);
    });
    route("GET", kContentApi + "/album/flutter/favorite",
          [](C &c, R r) { return c.listOf(r, c._seed.albums, &Caller::favoriteAlbums); });
    route("GET", kContentApi + "/album/flutter/:id", [](C &c, R r) {
        const Json *album = findById(c._seed.albums, r.params.at("id"));
        return album ? contentJson(*album) : contentError(404, "没有找到该专辑");
    });
    route("GET", kContentApi + "/album/:id/is-favorited", [](C &c, R r) { return c.isIn(r, &Caller::favoriteAlbums); });
    route("POST", kContentApi + "/album/:id/fav-unfav",
          [](C &c, R r) { return c.toggle(r, c._seed.albums, &Caller::favoriteAlbums); });
    route("GET", kContentApi + "/album-episode/flutter", [](C &c, R r) {
        const Json *album = findById(c._seed.albums, r.queryParam("albumId"));
        // An unknown album gives an empty page where the album route above answers 404.
        return contentPage(album ? c.albumEntries(*album) : std::vector<Json>{}, r);
    });

    // Play history.
    route("POST", kContentApi + "/play-history", [](C &c, R r) { return c.addHistory(r); });
    route("POST", kContentApi + "/play-history/flutter/completed-episodes",
          [](C &c, R r) { return c.completedEpisodes(r); });
    route("GET", kContentApi + "/play-history/flutter", [](C &c, R r) {
        // caller() returns a reference into shared state, so the lock is held until the page has
        // been copied out of it. Guests can read here too, by device.
        std::lock_guard lock(c._mutex);
        return contentPage(c.caller(c.callerKey(r)).history, r);
    });
    route("GET", kContentApi + "/play-history/album/latest", [](C &c, R r) {
        const std::string albumId = r.queryParam("albumId");
        std::lock_guard lock(c._mutex);
        for (const Json &entry : c.caller(c.callerKey(r)).history) {
            // The history is most recent first, so the first match is the latest. The test for an
            // empty albumId is needed because entries without an album read as "" and would
            // otherwise match a request that names none.
            if (!albumId.empty() && contentTextOf(entry, "albumId") == albumId)
                return contentJson(entry);
        }
        return contentJson(Json::object());
    });
    route("DELETE", kContentApi + "/play-history",
          [](C &c, R r) { return c.userOf(r) ? c.deleteHistory(*c.userOf(r), std::nullopt) : fakeSignInFirst(); });
    route("DELETE", kContentApi + "/play-history/:id",
          [](C &c, R r) { return c.userOf(r) ? c.deleteHistory(*c.userOf(r), r.params.at("id")) : fakeSignInFirst(); });
    // Only the X-Device-Id header counts here, not the query or the Authorization header: a
    // signed-in client clears the device's history and leaves the account's alone. Without the
    // header the answer is false, not 401.
    route("DELETE", kContentApi + "/play-history/device/all", [](C &c, R r) {
        const std::string device = r.header("X-Device-Id");
        return device.empty() ? contentJson(false) : c.deleteHistory("device:" + device, std::nullopt);
    });
    // "device/all" matches this pattern as well and goes to the route above, which has one more
    // literal segment.
    route("DELETE", kContentApi + "/play-history/device/:id", [](C &c, R r) {
        const std::string device = r.header("X-Device-Id");
        return device.empty() ? contentJson(false) : c.deleteHistory("device:" + device, r.params.at("id"));
    });

    // Play records: shares and downloads, counted and not read back.
    route("POST", kContentApi + "/play-record", [](C &c, R r) {
        Json body;
        try {
            body = qy::parseJson(r.body);
        } catch (const std::exception &) {
            return contentError(400, "请求体不是JSON");
        }
        // The key is spelled EpisodeId here and episodeId in a history report. Only its presence
        // is checked, not whether such an episode exists.
        if (!body.is_object() || !body.contains("EpisodeId"))
            return contentError(400, "缺少 EpisodeId");
        std::lock_guard lock(c._mutex);
        c._playRecords.push_back(std::move(body));
        return FakeResponse{200, "", "application/json", {}};
    });

    // Search history.
    route("GET", kContentApi + "/search-history/mine", [](C &c, R r) {
        std::lock_guard lock(c._mutex);
        return contentPage(c.caller(c.callerKey(r)).searches, r);
    });
    route("DELETE", kContentApi + "/search-history/:id", [](C &c, R r) {
        const std::optional<std::string> user = c.userOf(r);
        if (!user)
            return fakeSignInFirst();
        std::lock_guard lock(c._mutex);
        auto &searches = c.caller(*user).searches;
        // Matches the id of the search entry, not the keyword; an id that is not in the user's
        // list answers false.
        const auto it = std::find_if(searches.begin(), searches.end(), [&](const Json &entry) {
            return contentTextOf(entry, "id") == r.params.at("id");
        });
        if (it == searches.end())
            return contentJson(false);
        searches.erase(it);
        return contentJson(true);
    });
}

std::shared_ptr<FakeContent> installFakeContentEndpoints(FakeBackend &backend, FakeContentSeed seed,
                                                         FakeTokenAccounts tokenAccounts) {
    // The object is handed its own shared_ptr, so the routes keep it alive even if the caller
    // drops the returned one.
    auto content = std::make_shared<FakeContent>(std::move(seed), std::move(tokenAccounts));
    content->install(backend, content);
    return content;
}
