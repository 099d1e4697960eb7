#include "sample_messages.h"

#include "fake_backend.h"
#include "sample_paging.h"

#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

using Json = qy::ordered_json;
using SamplePaging::json;
using SamplePaging::text;

namespace {

constexpr const char *kApi = "/api/podcast-management";
constexpr const char *kUploadsPath = "/sample-uploads/";
// A reserved name: links made here pass the client's checks but never resolve.
constexpr const char *kShareBase = "https://share.example/s/";

std::string nowIso() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<long long> number(const std::string &text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<Json> bodyObject(const FakeRequest &request) {
    try {
        Json body = qy::parseJson(request.body);
        if (body.is_object())
            return body;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// {"items": the page, "totalCount": all}; without MaxResultCount the whole list from SkipCount on.
Json page(const std::vector<Json> &all, const FakeRequest &request) {
    const long long skip = std::max(0LL, number(request.queryParam("SkipCount")).value_or(0));
    const std::optional<long long> max = number(request.queryParam("MaxResultCount"));
    Json items = Json::array();
    for (std::size_t i = std::size_t(skip); i < all.size(); ++i) {
        if (max && items.size() >= std::size_t(std::max(0LL, *max)))
            break;
        items.push_back(all[i]);
    }
    return Json{{"items", std::move(items)}, {"totalCount", all.size()}};
}

struct Upload {
    std::string bytes;
    std::string contentType;
};

struct Messages {
    std::mutex mutex;
    std::mt19937_64 random{std::random_device{}()};
    long long counter = 0;
    std::vector<Json> comments; // in creation order
    std::vector<Json> episodeNotifications;
    std::vector<Json> supportNotifications;
    std::map<std::string, Upload> uploads;

    std::string nextId(const char *prefix) { return std::string(prefix) + "-" + std::to_string(++counter); }

    std::string guid() {
        const std::uint64_t high = random(), low = random();
        char text[40];
        std::snprintf(
            text, sizeof text, "%08llx-%04llx-4%03llx-%04llx-%012llx", static_cast<unsigned long long>(high >> 32),
            static_cast<unsigned long long>((high >> 16) & 0xffff), static_cast<unsigned long long>(high & 0xfff),
            static_cast<unsigned long long>(0x8000 | ((low >> 48) & 0x3fff)),
            static_cast<unsigned long long>(low & 0xffffffffffffULL));
        return text;
    }

    Json *find(const std::string &id) {
        for (Json &comment : comments) {
            if (text(comment, "id") == id)
                return &comment;
        }
        return nullptr;
    }

    Json author(const std::string &id, const std::string &name) const {
        return Json{{"id", id}, {"name", name}, {"avatarFullUrl", nullptr}};
    }

    Json attachmentsFor(const Json &body, const std::string &base) const {
        Json attachments = Json::array();
        const auto ids = body.find("resourceIds");
        if (ids == body.end() || !ids->is_array())
            return attachments;
        for (const Json &id : *ids) {
            if (!id.is_string() || !uploads.count(id.get<std::string>()))
                continue;
            const std::string resource = id.get<std::string>();
            attachments.push_back(Json{{"id", resource},
                                       {"name", resource},
                                       {"resourceType", 3},
                                       {"fullUrl", base + kUploadsPath + resource}});
        }
        return attachments;
    }

    Json makeComment(const Json &body, const std::string &base) {
        Json comment = {{"id", nextId("c0")},
                        {"text", text(body, "text")},
                        {"entityType", 1},
                        {"platformType", 32},
                        {"episodeId", nullptr},
                        {"repliedCommentId", nullptr},
                        {"replyCount", 0},
                        {"commenterId", "sample-listener"},
                        {"creationTime", nowIso()},
                        {"appCommentType", 0},
                        {"podcastCommentType", 0},
                        {"attachments", attachmentsFor(body, base)},
                        {"commenter", author("sample-listener", "岛上听众")}};
        return comment;
    }

    void seed() {
        Json feedback = makeComment(Json{{"text", "下载的节目偶尔播放不了"}}, "");
        feedback["appCommentType"] = 4;
        comments.push_back(feedback);
        Json answer = makeComment(Json{{"text", "谢谢反馈，请更新到最新版本后再试试。"}}, "");
        answer["repliedCommentId"] = feedback["id"];
        answer["commenterId"] = "sample-support";
        answer["commenter"] = author("sample-support", "客服小屿");
        comments.push_back(answer);
        find(text(feedback, "id"))->at("replyCount") = 1;

        Json mine = makeComment(Json{{"text", "这一期讲得真好"}}, "");
        mine["episodeId"] = "sample-episode";
        comments.push_back(mine);
        Json reply = makeComment(Json{{"text", "同感，听了两遍"}}, "");
        reply["repliedCommentId"] = mine["id"];
        reply["episodeId"] = "sample-episode";
        reply["commenterId"] = "sample-friend";
        reply["commenter"] = author("sample-friend", "海风");
        reply["mentionUser"] = author("sample-listener", "岛上听众");
        comments.push_back(reply);
        find(text(mine, "id"))->at("replyCount") = 1;

        const auto notification = [&](const Json &comment, int type, bool read) {
            return Json{{"id", nextId("n0")},
                        {"name", "新消息"},
                        {"creationTime", nowIso()},
                        {"isRead", read},
                        {"notificationType", type},
                        {"relatedEntityType", 1},
                        {"relatedCommentId", comment["id"]},
                        {"relatedComment", comment}};
        };
        episodeNotifications.push_back(notification(reply, 1, false));
        Json second = reply;
        second["text"] = "期待下一期";
        episodeNotifications.push_back(notification(second, 1, true));
        supportNotifications.push_back(notification(answer, 2, false));
    }

    // The top-level comments of an episode, newest first.
    std::vector<Json> episodeComments(const std::string &episodeId) const {
        std::vector<Json> found;
        for (auto it = comments.rbegin(); it != comments.rend(); ++it) {
            if (text(*it, "episodeId") == episodeId && (*it)["repliedCommentId"].is_null())
                found.push_back(*it);
        }
        return found;
    }

    // The replies under a comment, oldest first.
    std::vector<Json> replies(const std::string &commentId) const {
        std::vector<Json> found;
        for (const Json &comment : comments) {
            if (text(comment, "repliedCommentId") == commentId && !commentId.empty())
                found.push_back(comment);
        }
        return found;
    }

    // Podcast and app feedback, newest first.
    std::vector<Json> feedback() const {
        std::vector<Json> found;
        for (auto it = comments.rbegin(); it != comments.rend(); ++it) {
            if ((*it)["repliedCommentId"].is_null() && (it->contains("podcast") || (*it)["appCommentType"] != 0))
                found.push_back(*it);
        }
        return found;
    }

    // Removes a comment and the replies under it; false when there is none.
    bool remove(const std::string &id) {
        const Json *comment = find(id);
        if (!comment)
            return false;
        const std::string parent = text(*comment, "repliedCommentId");
        comments.erase(
            std::remove_if(comments.begin(), comments.end(),
                           [&](const Json &c) { return text(c, "id") == id || text(c, "repliedCommentId") == id; }),
            comments.end());
        if (Json *above = find(parent))
            (*above)["replyCount"] = std::max<long long>(0, (*above)["replyCount"].get<long long>() - 1);
        return true;
    }
};

std::string repliedId(const FakeRequest &request) {
    const std::string lower = request.queryParam("repliedCommentId");
    return lower.empty() ? request.queryParam("RepliedCommentId") : lower;
}

Json *notificationIn(std::vector<Json> &list, const std::string &id) {
    for (Json &entry : list) {
        if (text(entry, "id") == id)
            return &entry;
    }
    return nullptr;
}

} // namespace

void installSampleMessages(FakeBackend &backend, std::vector<Json> extraComments) {
    // Handlers run on the server's threads and keep the state alive; every access takes the mutex.
    auto m = std::make_shared<Messages>();
    m->seed();
    m->comments.insert(m->comments.end(), extraComments.begin(), extraComments.end());
    const std::string api = kApi;

    backend.route("GET", api + "/comments/flutter/episode-comments", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        return json(page(m->episodeComments(request.queryParam("EpisodeId")), request));
    });
    backend.route("GET", api + "/comments/flutter/get-comment-replies", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        return json(page(m->replies(repliedId(request)), request));
    });
    backend.route("POST", api + "/comments/create-episode-comment", [m, &backend](const FakeRequest &request) {
        const std::optional<Json> body = bodyObject(request);
        if (!body)
            return json(Json{{"error", {{"message", "请求格式错误"}}}}, 400);
        std::lock_guard lock(m->mutex);
        Json comment = m->makeComment(*body, backend.baseUrl());
        const std::string parentId = text(*body, "repliedCommentId");
        if (!parentId.empty()) {
            Json *parent = m->find(parentId);
            if (!parent)
                return json(Json{{"error", {{"message", "评论不存在"}}}}, 404);
            (*parent)["replyCount"] = (*parent)["replyCount"].get<long long>() + 1;
            comment["repliedCommentId"] = parentId;
            comment["episodeId"] = (*parent)["episodeId"];
            if (const std::string mention = text(*body, "mentionUserId"); !mention.empty())
                comment["mentionUser"] = m->author(mention, "听众");
        } else {
            comment["episodeId"] = text(*body, "EpisodeId");
        }
        m->comments.push_back(comment);
        return json(comment);
    });
    backend.route("POST", api + "/comments/create-podcast-comment", [m, &backend](const FakeRequest &request) {
        const std::optional<Json> body = bodyObject(request);
        if (!body)
            return json(Json{{"error", {{"message", "请求格式错误"}}}}, 400);
        std::lock_guard lock(m->mutex);
        Json comment = m->makeComment(*body, backend.baseUrl());
        comment["podcast"] = Json{{"id", text(*body, "podcastId")}};
        const auto kind = body->find("podcastCommentType");
        comment["podcastCommentType"] = kind != body->end() && kind->is_number_integer() ? *kind : Json(1);
        m->comments.push_back(comment);
        return json(comment);
    });
    backend.route("POST", api + "/comments/create-app-comment", [m, &backend](const FakeRequest &request) {
        const std::optional<Json> body = bodyObject(request);
        if (!body)
            return json(Json{{"error", {{"message", "请求格式错误"}}}}, 400);
        std::lock_guard lock(m->mutex);
        Json comment = m->makeComment(*body, backend.baseUrl());
        const auto kind = body->find("appCommentType");
        comment["appCommentType"] = kind != body->end() && kind->is_number_integer() ? *kind : Json(3);
        m->comments.push_back(comment);
        return json(comment);
    });
    backend.route("DELETE", api + "/comments/flutter/:id", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        return json(m->remove(request.params.at("id")));
    });
    backend.route("GET", api + "/comments/flutter/mine-top-level-podcast-or-app-comments",
                  [m](const FakeRequest &request) {
                      std::lock_guard lock(m->mutex);
                      return json(page(m->feedback(), request));
                  });
    backend.route("GET", api + "/comments/:id", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        if (const Json *comment = m->find(request.params.at("id")))
            return json(*comment);
        return json(Json{{"error", {{"message", "评论不存在"}}}}, 404);
    });

    backend.route("GET", api + "/notifications/flutter/mine-episode-comment-related", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        return json(page(m->episodeNotifications, request));
    });
    backend.route("GET", api + "/notifications/flutter/mine-customer-support-comment-related",
                  [m](const FakeRequest &request) {
                      std::lock_guard lock(m->mutex);
                      return json(page(m->supportNotifications, request));
                  });
    backend.route("POST", api + "/notifications/:id/read", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        const std::string id = request.params.at("id");
        for (auto *list : {&m->episodeNotifications, &m->supportNotifications}) {
            if (Json *entry = notificationIn(*list, id)) {
                (*entry)["isRead"] = true;
                (*entry)["readTime"] = nowIso();
            }
        }
        // The service answers with an empty body.
        return FakeResponse{200, "", "application/json", {}};
    });
    backend.route("DELETE", api + "/notifications/:id", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        const std::string id = request.params.at("id");
        bool removed = false;
        for (auto *list : {&m->episodeNotifications, &m->supportNotifications}) {
            const auto before = list->size();
            list->erase(std::remove_if(list->begin(), list->end(), [&](const Json &n) { return text(n, "id") == id; }),
                        list->end());
            removed = removed || list->size() != before;
        }
        return json(removed);
    });
    backend.route("DELETE", api + "/notifications", [m](const FakeRequest &) {
        std::lock_guard lock(m->mutex);
        m->episodeNotifications.clear();
        m->supportNotifications.clear();
        return json(true);
    });

    backend.route("POST", api + "/resource/create-app-resource", [m, &backend](const FakeRequest &request) {
        const auto file = std::find_if(request.parts.begin(), request.parts.end(),
                                       [](const FakeFormPart &part) { return part.name == "file"; });
        if (file == request.parts.end())
            return json(Json{{"error", {{"message", "缺少文件"}}}}, 400);
        std::lock_guard lock(m->mutex);
        const std::string id = m->guid();
        const std::string type =
            file->contentType.empty() || file->contentType == "*/*" ? "application/octet-stream" : file->contentType;
        m->uploads[id] = Upload{file->content, type};
        return json(Json{{"id", id},
                         {"name", file->filename},
                         {"resourceType", 3},
                         {"baseUrlType", 0},
                         {"url", std::string(kUploadsPath) + id},
                         {"fullUrl", backend.baseUrl() + kUploadsPath + id},
                         {"size", file->content.size()},
                         {"mimeType", type},
                         {"isComment", true},
                         {"creationTime", nowIso()}});
    });
    backend.route("GET", std::string(kUploadsPath) + ":id", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        const auto found = m->uploads.find(request.params.at("id"));
        if (found == m->uploads.end())
            return FakeResponse{404, "", "text/plain", {}};
        return FakeResponse{200, found->second.bytes, found->second.contentType, {}};
    });

    backend.route("POST", api + "/device", [m](const FakeRequest &) {
        std::lock_guard lock(m->mutex);
        return json(Json{{"id", m->guid()}, {"creationTime", nowIso()}});
    });

    backend.route("POST", api + "/flutter-share-link", [m](const FakeRequest &request) {
        const std::optional<Json> body = bodyObject(request);
        if (!body || text(*body, "link").empty())
            return json(Json{{"error", {{"message", "链接为空"}}}}, 400);
        std::lock_guard lock(m->mutex);
        static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
        std::string code;
        for (int i = 0; i < 8; ++i)
            code += kAlphabet[m->random() % (sizeof kAlphabet - 1)];
        return json(Json{{"link", kShareBase + code}});
    });
}

void installSampleFeedbackFault(FakeBackend &backend, SampleFeedbackFault fault) {
    const std::string api = kApi;
    switch (fault) {
    case SampleFeedbackFault::none:
        return;
    case SampleFeedbackFault::uploadWithoutId:
        backend.fault("POST", api + "/resource/create-app-resource",
                      FakeFault{.status = 200, .body = Json{{"name", "picture.jpg"}, {"resourceType", 3}}.dump()});
        return;
    case SampleFeedbackFault::commentWithEmptyId:
        backend.fault("POST", api + "/comments/create-podcast-comment",
                      FakeFault{.status = 200, .body = Json{{"id", ""}, {"text", ""}}.dump()});
        return;
    }
}
