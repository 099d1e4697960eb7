/*
 * Keeps episode comments and their replies in memory and answers four routes over them: two paged
 * reads, a create and a delete. The handlers share one Store, and the seed it is given becomes the
 * live data: what create adds shows up in later pages and in repliesOf and commentsOf, until
 * remove takes it out. Handlers run on the server's threads while a test may be reading, so the
 * lists are reached under one mutex. Only a request with a known caller can change them.
 */
#include "fake_comment_endpoints.h"

#include "fake_backend.h"

#include <algorithm>
#include <charconv>
#include <mutex>

using Json = qy::ordered_json;

namespace {
const std::string kCommentsPath = "/api/podcast-management/comments";

FakeResponse commentJson(const Json &value, int status = 200) {
    return FakeResponse{status, value.dump(), "application/json", {}};
}

// The whole text must be a number that fits: "", "12x" and an overflowing value give the fallback.
// A sign is accepted, so "-5" comes back as -5 and the user of the result has to clamp it.
long long numberOr(const std::string &text, long long fallback) {
    long long value = 0;
    const char *end = text.data() + text.size();
    const auto [last, ec] = std::from_chars(text.data(), end, value);
    return text.empty() || ec != std::errc() || last != end ? fallback : value;
}

// The prefix must match in exact case, and "Bearer " with nothing after it counts as no caller.
std::string bearerOf(const FakeRequest &request) {
    const std::string auth = request.header("Authorization");
    const std::string prefix = "Bearer ";
    if (auth.size() > prefix.size() && auth.compare(0, prefix.size(), prefix) == 0)
        return auth.substr(prefix.size());
    return {};
}

// With 12 records, SkipCount=10 and MaxResultCount=10 give the items at index 10 and 11 and a
// totalCount of 12: the total is that of the list, not of the page. Negative values become 0, and
// a skip past the end gives an empty page.
Json pageOf(const Json &list, const FakeRequest &request) {
    const long long skip = std::max(0LL, numberOr(request.queryParam("SkipCount"), 0));
    const long long count = std::max(0LL, numberOr(request.queryParam("MaxResultCount"), 10));
    Json items = Json::array();
    for (long long i = skip; i < skip + count && i < static_cast<long long>(list.size()); ++i)
        items.push_back(list[static_cast<std::size_t>(i)]);
    return Json{{"items", items}, {"totalCount", list.size()}};
}

std::string commentTextOf(const Json &body, const char *key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

class Store : public FakeComments {
public:
    explicit Store(FakeCommentSeed seed) : _seed(std::move(seed)) {}

    // Returns a copy made under the lock, so the result stays steady while handlers go on changing
    // the list.
    Json repliesOf(const std::string &commentId) const override {
        std::lock_guard lock(_mutex);
        const auto it = _seed.replies.find(commentId);
        return it == _seed.replies.end() ? Json::array() : it->second;
    }
    Json commentsOf(const std::string &episodeId) const override {
        std::lock_guard lock(_mutex);
        const auto it = _seed.episodeComments.find(episodeId);
        return it == _seed.episodeComments.end() ? Json::array() : it->second;
    }

    // An episode without an entry gives an empty page with totalCount 0, not an error.
    FakeResponse episodeComments(const FakeRequest &request) {
        std::lock_guard lock(_mutex);
        const auto it = _seed.episodeComments.find(request.queryParam("EpisodeId"));
        return commentJson(pageOf(it == _seed.episodeComments.end() ? Json::array() : it->second, request));
    }

    FakeResponse replies(const FakeRequest &request) {
        std::lock_guard lock(_mutex);
        const auto it = _seed.replies.find(request.queryParam("repliedCommentId"));
        return commentJson(pageOf(it == _seed.replies.end() ? Json::array() : it->second, request));
    }

    // A guest gets 401 before the body is even parsed. A non-empty repliedCommentId makes the
    // record a reply, and EpisodeId is then ignored; without it EpisodeId is required.
    FakeResponse create(const FakeRequest &request) {
        const std::string caller = callerOf(request);
        if (caller.empty())
            return commentJson(Json{{"error", {{"message", "Unauthorized"}}}}, 401);
        Json body;
        try {
            body = qy::parseJson(request.body);
        } catch (...) {
            return commentJson(Json{{"error", {{"message", "Bad body"}}}}, 400);
        }
        const std::string text = commentTextOf(body, "text");
        const std::string parent = commentTextOf(body, "repliedCommentId");
        const std::string episode = commentTextOf(body, "EpisodeId");
        std::lock_guard lock(_mutex);
        const std::string id = "new-comment-" + std::to_string(++_issued);
        // nameOf runs with _mutex held, so it must not call back into this store: the mutex is not
        // recursive.
        const std::string name = _seed.nameOf ? _seed.nameOf(caller) : caller;
        Json record = fakeComment(id, text, caller, name, "2026-01-01T08:00:00Z", parent);
        if (!parent.empty()) {
            const std::string mention = commentTextOf(body, "mentionUserId");
            if (!mention.empty())
                record["mentionUser"] = Json{{"id", mention}, {"name", nullptr}, {"avatarFullUrl", nullptr}};
            // The index operator adds a null entry for a comment without replies, which the check
            // below turns into an array. The parent is not looked up, so a reply to an unknown id
            // is stored as well.
            Json &list = _seed.replies[parent];
            if (!list.is_array())
                list = Json::array();
            list.push_back(record);
        } else {
            if (episode.empty())
                return commentJson(Json{{"error", {{"message", "EpisodeId is required"}}}}, 400);
            Json &list = _seed.episodeComments[episode];
            if (!list.is_array())
                list = Json::array();
            // Comments go in at the front and replies at the back, which keeps episode pages
            // newest first and reply pages oldest first.
            list.insert(list.begin(), record);
        }
        return commentJson(record);
    }

    // The status is 200 either way and the body tells whether anything went. A guest, an unknown
    // id and another user's comment all give false.
    FakeResponse remove(const FakeRequest &request) {
        const std::string caller = callerOf(request);
        const std::string id = request.params.count("id") ? request.params.at("id") : std::string();
        std::lock_guard lock(_mutex);
        bool removed = false;
        auto eraseOwn = [&](Json &list) {
            // The loop goes on after a match because a record may stand in a list more than once.
            // erase already returns the next element, so the iterator is advanced only when
            // nothing was erased.
            for (auto it = list.begin(); it != list.end();) {
                if ((*it)["id"] == id && (*it)["commenterId"] == caller && !caller.empty()) {
                    it = list.erase(it);
                    removed = true;
                } else {
                    ++it;
                }
            }
        };
        for (auto &[episode, list] : _seed.episodeComments)
            eraseOwn(list);
        for (auto &[parent, list] : _seed.replies)
            eraseOwn(list);
        return FakeResponse{200, removed ? "true" : "false", "application/json", {}};
    }

private:
    std::string callerOf(const FakeRequest &request) const {
        return _seed.callerOf ? _seed.callerOf(request) : bearerOf(request);
    }

    // Guards the lists in _seed and _issued; mutable so that the const readers can lock it.
    mutable std::mutex _mutex;
    FakeCommentSeed _seed;
    int _issued = 0;
};
} // namespace

// mentionUser is null here, and create fills it in for a reply that mentions someone.
Json fakeComment(const std::string &id, const std::string &text, const std::string &commenterId,
                 const std::string &commenterName, const std::string &creationTime, const std::string &repliedCommentId,
                 int replyCount) {
    return Json{{"id", id},
                {"text", text},
                {"commenterId", commenterId},
                {"commenter", {{"id", commenterId}, {"name", commenterName}, {"avatarFullUrl", nullptr}}},
                {"mentionUser", nullptr},
                {"creationTime", creationTime},
                {"replyCount", replyCount},
                {"repliedCommentId", repliedCommentId.empty() ? Json(nullptr) : Json(repliedCommentId)}};
}

// Each handler holds its own reference to the store, so the routes keep working after the caller
// drops the returned pointer.
std::shared_ptr<FakeComments> installFakeCommentEndpoints(FakeBackend &backend, FakeCommentSeed seed) {
    auto store = std::make_shared<Store>(std::move(seed));
    backend.route("GET", kCommentsPath + "/flutter/episode-comments",
                  [store](const FakeRequest &r) { return store->episodeComments(r); });
    backend.route("GET", kCommentsPath + "/flutter/get-comment-replies",
                  [store](const FakeRequest &r) { return store->replies(r); });
    backend.route("POST", kCommentsPath + "/create-episode-comment",
                  [store](const FakeRequest &r) { return store->create(r); });
    backend.route("DELETE", kCommentsPath + "/flutter/:id", [store](const FakeRequest &r) { return store->remove(r); });
    return store;
}
