/*
 * Builds a fixed list of sample channels and answers the list, favourite and listening-session
 * requests about them. makeLivestreamSeeds() writes the channels down once, sampleLivestreams()
 * turns them into JSON on each call with podcast ids and logos from the sample catalogue, and
 * installSampleLivestreams() registers the audio streams and the routes. Favourites and sessions
 * live in one State that the handlers share under its mutex. sourcePath() ties links to audio: the
 * URL in a source's JSON and the path a stream is served on both come from it.
 */
#include "sample_livestreams.h"

#include "fake_backend.h"
#include "sample_account.h"
#include "sample_catalogue.h"
#include "sample_paging.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using Json = qy::ordered_json;
using SamplePaging::guid;
using SamplePaging::json;

namespace {

constexpr const char *kLivestreams = "/api/podcast-management/flutter-livestream";
constexpr const char *kSessions = "/api/podcast-management/livestream-session";

struct SourceSeed {
    int quality; // 1 low, 2 standard, 3 high
    const char *name;
    int sampleRate;
};

// n counts the channels from 1; the channel's id, its source ids and its stream path derive from
// it, so it must stay unique. podcastIndex may exceed the catalogue, since sampleLivestreams()
// wraps it. hz is the tone of a served stream and has no effect after the second channel, because
// no streams are registered for those.
struct LivestreamSeed {
    int n;
    std::size_t podcastIndex;
    const char *name;
    const char *description;
    int hz;
    std::vector<SourceSeed> sources;
};

// The two channels with live streams of their own come first; the one with three sources is the first. The
// others carry the second channel's streams, except the last, which has no source at all.
constexpr int kSampleLivestreamCount = 25;
constexpr int kSilentLivestream = kSampleLivestreamCount;

const char *const kMoreLivestreamNames[] = {"城市慢电台", "山间清晨", "午后书房", "雨夜频道", "老歌回放", "晚风电台",
                                            "星空夜读",   "海边咖啡", "林间鸟鸣", "深夜食堂", "晨跑节拍", "禅意时光",
                                            "故事小屋",   "古典早餐", "通勤路上", "周末市集", "窗外的雨", "旅途电台",
                                            "灯下夜谈",   "山野来信", "白噪音馆", "知识快车"};

std::vector<LivestreamSeed> makeLivestreamSeeds() {
    std::vector<LivestreamSeed> seeds = {
        {1,
         0,
         "晨光电台 · 24小时",
         "全天不停播的城市之声，醒来就能听。",
         440,
         {{1, "流畅", 8000}, {2, "标准", 16000}, {3, "高清", 22050}}},
        {2,
         1,
         "海岛夜话 · 海浪声",
         "整夜的海浪与远处的渔歌，陪你入睡。",
         262,
         {{2, "标准", 16000}, {3, "高清", 22050}}},
    };
    // Channels 3 to 24 take the 22 names in turn, one each; with a higher channel count the modulo
    // starts repeating them. Their single source has quality 2 because the second channel serves
    // that quality: channel 7 links to /live/2-2.au. A quality the second channel lacks, such as
    // 1, would give a path no stream is registered for.
    for (int n = 3; n < kSilentLivestream; ++n) {
        const char *name = kMoreLivestreamNames[(n - 3) % std::size(kMoreLivestreamNames)];
        seeds.push_back({n, std::size_t(n), name, "全天循环播放的主题频道，随时打开随时听。", 262, {{2, "", 16000}}});
    }
    seeds.push_back(
        {kSilentLivestream, 2, "静默频道 · 暂无信号", "这个频道还没有可收听的信号源，稍后再来看看。", 0, {}});
    return seeds;
}

// Built at the first call and kept until exit, so references to it stay valid. C++ runs the
// initialization of a local static once, even when several threads arrive together.
const std::vector<LivestreamSeed> &livestreamSeeds() {
    static const std::vector<LivestreamSeed> seeds = makeLivestreamSeeds();
    return seeds;
}

std::string livestreamId(int n) {
    return guid(0x11fe0000, n);
}

// Channels after the second play the second one's stream.
std::string sourcePath(const LivestreamSeed &l, const SourceSeed &s) {
    return "/live/" + std::to_string(std::min(l.n, 2)) + "-" + std::to_string(s.quality) + ".au";
}

// The handlers hold it through a shared_ptr, so it lives as long as they do. The mutex is needed
// for lookups too: favorites[account] inserts an empty list for an account not seen before.
struct State {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> favorites; // by account, most recent first
    std::map<std::string, std::string> sessions;               // session id -> livestream id
    int nextSession = 1;
};

// Builds the whole list and searches it, so a single channel has exactly the shape of a list
// entry. None means the id belongs to no channel.
std::optional<Json> livestreamById(const std::string &base, const std::string &id) {
    for (const Json &livestream : sampleLivestreams(base)) {
        if (livestream.at("id") == id)
            return livestream;
    }
    return std::nullopt;
}

} // namespace

Json sampleLivestreams(const std::string &serverBase) {
    const SampleCatalogue &catalogue = sampleCatalogue();
    Json livestreams = Json::array();
    for (const LivestreamSeed &l : livestreamSeeds()) {
        // Wraps the index into the catalogue: with 10 podcasts, channel 12 would belong to the one
        // at index 2. An empty catalogue gives index 0, which the bound check below turns into a
        // null podcast, so the channels still go out with a null podcastId and logo.
        const std::size_t podcastIndex = catalogue.podcasts.empty() ? 0 : l.podcastIndex % catalogue.podcasts.size();
        const Json podcast = podcastIndex < catalogue.podcasts.size() ? catalogue.podcasts[podcastIndex] : Json();
        const Json logo = podcast.is_object() ? podcast.value("logoFullUrl", Json()) : Json();
        Json sources = Json::array();
        int sourceNumber = 0;
        for (const SourceSeed &s : l.sources) {
            // The id number packs channel and position: the second source of channel 1 gets 12,
            // the first of channel 2 gets 21. An eleventh source on channel 1 would get 21 as
            // well.
            sources.push_back(Json{{"id", guid(0x5ce00000, l.n * 10 + ++sourceNumber)},
                                   {"livestreamId", livestreamId(l.n)},
                                   {"url", serverBase + sourcePath(l, s)},
                                   {"qualityType", s.quality},
                                   {"name", s.name},
                                   {"logoFullUrl", logo}});
        }
        livestreams.push_back(Json{{"id", livestreamId(l.n)},
                                   {"podcastId", podcast.is_object() ? podcast.value("id", Json()) : Json()},
                                   {"name", l.name},
                                   {"description", l.description},
                                   {"logoFullUrl", logo},
                                   {"bannerFullUrl", logo},
                                   {"sources", std::move(sources)}});
    }
    return livestreams;
}

// The handlers keep a reference to backend, which must outlive them. They ask it for its base URL
// on each request, so nothing here depends on the address at the time of installing.
void installSampleLivestreams(FakeBackend &backend, FakeTokenAccounts tokenAccounts) {
    for (const LivestreamSeed &l : livestreamSeeds()) {
        if (l.n > 2)
            continue; // they play the second channel's streams
        for (const SourceSeed &s : l.sources) {
            // Endless, as a 24-hour channel is.
            FakeLiveStream stream;
            stream.sampleRate = s.sampleRate;
            stream.toneHz = l.hz;
            backend.serveLiveStream(sourcePath(l, s), {}, stream);
        }
    }
    auto state = std::make_shared<State>();
    // The sample account keeps a few favourites from the start, the first channel not among them.
    state->favorites[kSampleAccountId] = {livestreamId(2), livestreamId(3), livestreamId(kSilentLivestream)};
    const std::string base = kLivestreams;
    const auto signedInAs = [tokenAccounts](const FakeRequest &request) {
        return fakeSignedInAs(request, tokenAccounts);
    };

    backend.route("GET", base, [&backend](const FakeRequest &request) {
        const std::string podcast = request.queryParam("PodcastId");
        Json selected = Json::array();
        // The list is built anew for each request, so its entries can be moved out. A channel with
        // a null podcastId matches no PodcastId and shows up when none is given.
        for (Json &livestream : sampleLivestreams(backend.baseUrl())) {
            if (podcast.empty() || livestream.at("podcastId") == podcast)
                selected.push_back(std::move(livestream));
        }
        return json(SamplePaging::page(selected, request));
    });
    backend.route("GET", base + "/my-favorites", [&backend, state, signedInAs](const FakeRequest &request) {
        const std::optional<std::string> account = signedInAs(request);
        if (!account)
            return fakeSignInFirst();
        std::vector<std::string> favorites;
        {
            // Copies the ids and releases the mutex before the JSON is built, which goes through
            // the whole channel list once per favourite.
            const std::lock_guard lock(state->mutex);
            favorites = state->favorites[*account];
        }
        Json selected = Json::array();
        for (const std::string &id : favorites) {
            if (std::optional<Json> livestream = livestreamById(backend.baseUrl(), id))
                selected.push_back(std::move(*livestream));
        }
        return json(SamplePaging::page(selected, request));
    });
    backend.route("GET", base + "/:id", [&backend](const FakeRequest &request) {
        if (std::optional<Json> livestream = livestreamById(backend.baseUrl(), request.params.at("id")))
            return json(*livestream);
        return SamplePaging::notFound();
    });
    // A guest keeps no favourites.
    backend.route("GET", base + "/:id/is-favorited", [state, signedInAs](const FakeRequest &request) {
        const std::optional<std::string> account = signedInAs(request);
        if (!account)
            return json(false);
        const std::lock_guard lock(state->mutex);
        const auto &favorites = state->favorites[*account];
        return json(std::find(favorites.begin(), favorites.end(), request.params.at("id")) != favorites.end());
    });
    backend.route("POST", base + "/:id/fav-unfav", [&backend, state, signedInAs](const FakeRequest &request) {
        const std::optional<std::string> account = signedInAs(request);
        if (!account)
            return fakeSignInFirst();
        const std::string id = request.params.at("id");
        // Checked before the toggle, so an unknown id is not stored among the favourites.
        if (!livestreamById(backend.baseUrl(), id))
            return SamplePaging::notFound();
        const std::lock_guard lock(state->mutex);
        auto &favorites = state->favorites[*account];
        const auto found = std::find(favorites.begin(), favorites.end(), id);
        // The answer is the state after the toggle: false when the channel was just removed, true
        // when it was added. New favourites go to the front to keep the most recent first, so
        // toggling a channel off and on again moves it to the top.
        if (found != favorites.end()) {
            favorites.erase(found);
            return json(false);
        }
        favorites.insert(favorites.begin(), id);
        return json(true);
    });

    backend.route("POST", std::string(kSessions) + "/start", [&backend, state](const FakeRequest &request) {
        std::string livestream;
        try {
            const Json body = qy::parseJson(request.body);
            if (body.is_object() && body.contains("livestreamId") && body.at("livestreamId").is_string())
                livestream = body.at("livestreamId").get<std::string>();
        } catch (const std::exception &) {
        }
        // A body that is not JSON, is not an object or has no text livestreamId leaves livestream
        // empty and gets the same 400 as an unknown channel.
        if (livestream.empty() || !livestreamById(backend.baseUrl(), livestream))
            return json(Json{{"error", {{"message", "直播不存在"}}}}, 400);
        const std::lock_guard lock(state->mutex);
        // The number is taken under the lock, so two starts at the same moment get different
        // session ids.
        const std::string session = guid(0x5e550000, state->nextSession++);
        state->sessions[session] = livestream;
        return json(Json{{"sessionId", session}, {"livestreamId", livestream}});
    });
    backend.route("POST", std::string(kSessions) + "/:id/heartbeat", [state](const FakeRequest &request) {
        const std::lock_guard lock(state->mutex);
        // A heartbeat changes nothing in the session; it tells the client whether the session is
        // still open.
        if (!state->sessions.count(request.params.at("id")))
            return SamplePaging::notFound();
        return json(true);
    });
    backend.route("POST", std::string(kSessions) + "/:id/end", [state](const FakeRequest &request) {
        const std::lock_guard lock(state->mutex);
        // erase() returns how many entries went, so ending a session twice gives 404 the second
        // time, as does a heartbeat after the end.
        if (!state->sessions.erase(request.params.at("id")))
            return SamplePaging::notFound();
        return json(true);
    });
}
