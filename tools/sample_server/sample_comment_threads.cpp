/*
 * Builds one episode's comment list in two passes: first the top-level comments in display order,
 * then replies hung on three of them, and finally the whole in creation order. Ids and times are
 * computed from positions, so each call returns the same data. Replies must be added before the
 * list is reversed, because adding them also changes the reply count of the parent.
 */
#include "sample_comment_threads.h"

#include <algorithm>
#include <cstdio>

using Json = qy::ordered_json;

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be private to this source file.
const char *const kSampleCommenterId = "u-sample";

namespace {
constexpr int kEntries = 23;
constexpr int kRepeatedAt = 22;  // display position on the third page ...
constexpr int kRepeatedFrom = 3; // ... repeating this one of the first

std::string threadId(int n) {
    // The id takes 36 characters and the terminator, so 40 is enough for numbers of up to 12
    // digits.
    char text[40];
    std::snprintf(text, sizeof text, "c0ffee00-0000-4000-8000-%012d", n);
    return text;
}

Json author(const std::string &id, const std::string &name) {
    return Json{{"id", id}, {"name", name}, {"avatarFullUrl", nullptr}};
}

// Minutes after a fixed morning, so that the order of creation shows in the times.
std::string timeAt(int minutes) {
    char text[32];
    // 230 minutes gives 11:50. Minutes must stay below 960, or the hour would pass 23.
    std::snprintf(text, sizeof text, "2025-06-01T%02d:%02d:00Z", 8 + minutes / 60, minutes % 60);
    return text;
}

Json comment(const std::string &id, const std::string &text, const std::string &commenterId, const std::string &name,
             int minutes, const std::string &episode) {
    return Json{{"id", id},
                {"text", text},
                {"entityType", 1},
                {"episodeId", episode},
                {"platformType", 32},
                {"repliedCommentId", nullptr},
                {"replyCount", 0},
                {"commenterId", commenterId},
                {"creationTime", timeAt(minutes)},
                {"appCommentType", 0},
                {"podcastCommentType", 0},
                {"attachments", Json::array()},
                {"mentionUser", nullptr},
                {"commenter", author(commenterId, name)}};
}

const char *const kVoices[][2] = {{"u-sea-breeze", "海风"}, {"u-tide", "潮声"}, {"u-lighthouse", "灯塔"}};
} // namespace

std::string sampleThreadEpisodeId() {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012d", 0xe0150de0u, 1001);
    return text;
}

std::vector<Json> sampleCommentThreads() {
    const std::string episode = sampleThreadEpisodeId();
    // Display order first (newest first); creation order is its reverse.
    std::vector<Json> shown;
    for (int position = 0; position < kEntries; ++position) {
        if (position == kRepeatedAt) {
            // The whole entry is copied, id and time included, so the list holds 22 different
            // comments.
            shown.push_back(shown[kRepeatedFrom]);
            continue;
        }
        // True for positions 1, 8 and 15; 22 would match too but is taken by the repeat.
        const bool own = position % 7 == 1;
        const auto &voice = kVoices[position % 3];
        shown.push_back(comment(
            threadId(position + 1), "第" + std::to_string(position + 1) + "条评论：早市的声音真亲切",
            own ? kSampleCommenterId : voice[0], own ? "青屿听众" : voice[1], (kEntries - position) * 10, episode));
    }
    // Replies: the newest comment has 9, the next 2, the third none; the sample account's first comment 2.
    std::vector<Json> replies;
    // Changes the parent in place. The start offset keeps id numbers apart: 100 to 108, 120 to 121
    // and 140 to 141, all above those of the top-level comments.
    const auto addReplies = [&](Json &parent, int count, int start) {
        for (int i = 0; i < count; ++i) {
            // Of nine replies the fourth and eighth are the sample account's; a thread of two has
            // none.
            const bool own = i % 4 == 3;
            const auto &voice = kVoices[(i + 1) % 3];
            Json reply = comment(threadId(100 + start + i), "回复" + std::to_string(i + 1) + "：同感",
                                 own ? kSampleCommenterId : voice[0], own ? "青屿听众" : voice[1],
                                 kEntries * 10 + 5 + start + i, episode);
            reply["repliedCommentId"] = parent["id"];
            reply["mentionUser"] = parent["commenter"];
            replies.push_back(reply);
        }
        parent["replyCount"] = count;
    };
    addReplies(shown[0], 9, 0);
    addReplies(shown[1], 2, 20);
    addReplies(shown[8], 2, 40);
    // Copied again so that both copies agree even if the repeated comment is one that was given
    // replies.
    shown[kRepeatedAt] = shown[kRepeatedFrom];

    std::vector<Json> created(shown.rbegin(), shown.rend());
    // Replies start at minute 235, after the newest comment's 230, so they belong at the end.
    created.insert(created.end(), replies.begin(), replies.end());
    return created;
}
