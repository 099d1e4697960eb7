/*
 * Keeps comments, feedback chats, notifications and uploaded files in memory and answers the
 * routes that read and change them. Installing fills one Messages object in a fixed order, first
 * the small seed, then the support chat, then the samples for the messages page, and then
 * registers handlers that share it under its mutex. Comments of every kind sit in a single vector
 * in creation order; episode threads, replies and feedback history are filtered out of it per
 * request. Notifications are lists of their own that carry copies of comments. An upload's id is
 * what a later comment names to attach the file.
 */
#include "sample_messages.h"

#include "fake_backend.h"
#include "sample_catalogue.h"
#include "sample_comment_threads.h"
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
// Fixed, unlike the numbered ids of other comments, so that sampleFeedbackChatId() can name the
// chat without searching for it.
constexpr const char *kFeedbackChatId = "sample-feedback-chat";

// UTC, as the trailing Z says. gmtime_r writes into the caller's own tm, so handlers on different
// threads do not share a buffer.
std::string nowIso() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The whole text must be a number that fits: "10" gives 10, while "", "10x", "+10" and a value too
// large for long long give none. The callers then fall back to their defaults.
std::optional<long long> number(const std::string &text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// None covers both a body that does not parse and one that is valid JSON but no object, such as an
// array; the handlers answer both with 400.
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
    // A missing, unreadable or negative SkipCount starts at 0. With 23 entries, SkipCount 20 and
    // MaxResultCount 10 give 3 items and a totalCount of 23; a skip past the end gives no items
    // but the same total.
    const long long skip = std::max(0LL, number(request.queryParam("SkipCount")).value_or(0));
    const std::optional<long long> max = number(request.queryParam("MaxResultCount"));
    Json items = Json::array();
    for (std::size_t i = std::size_t(skip); i < all.size(); ++i) {
        // A negative MaxResultCount counts as 0 and gives an empty page, whereas an unreadable one
        // counts as absent and sets no limit.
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

// The methods take no lock themselves: a handler locks the mutex once and then calls as many of
// them as it needs. The mutex is not recursive, so a method that locked it again would hang its
// handler. callerId() is the one called without the lock; it reads tokenAccounts, which is set
// before the routes exist and not changed afterwards.
struct Messages {
    std::mutex mutex;
    FakeTokenAccounts tokenAccounts;
    std::mt19937_64 random{std::random_device{}()};
    // One counter for every prefix, so a number occurs once across comments and notifications. It
    // also advances for comments that are then renamed or not stored, so gaps are normal.
    long long counter = 0;
    std::vector<Json> comments; // in creation order
    std::vector<Json> episodeNotifications;
    std::vector<Json> supportNotifications;
    std::map<std::string, Upload> uploads;

    std::string nextId(const char *prefix) { return std::string(prefix) + "-" + std::to_string(++counter); }

    // A random id in the UUID version 4 layout: the fixed 4 marks the version, and 0x8000 with 14
    // random bits makes the fourth group start with 8, 9, a or b. The 36 characters and the
    // terminator fit in text. It advances the generator, so the handlers call it under the lock.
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

    // The pointer leads into the vector, so the next push_back or erase on comments may leave it
    // dangling. Use it at once, or look the comment up again after such a change. When two
    // comments share an id, the earlier one is found.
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

    // Turns the resourceIds of a request into attachment records. Entries that are not text or
    // name no upload are skipped without an error, so a comment is still created when one of its
    // pictures is unknown. No resourceIds array gives an empty list, which is why the seeds can
    // pass an empty base.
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

    // The account a request comes from: the bearer token's holder; nobody for a guest.
    std::optional<std::string> callerId(const FakeRequest &request) const {
        return fakeSignedInAs(request, tokenAccounts);
    }

    // Fills in a complete comment with the defaults of a plain top-level one and takes the next
    // id, but does not store it. Callers change the fields that differ and push it to comments
    // themselves. The null repliedCommentId marks a top-level comment, and appCommentType 0
    // without a podcast keeps it out of feedback().
    Json makeComment(const Json &body, const std::string &base, const std::string &commenterId = kSampleCommenterId) {
        Json comment = {{"id", nextId("c0")},
                        {"text", text(body, "text")},
                        {"entityType", 1},
                        {"platformType", 32},
                        {"episodeId", nullptr},
                        {"repliedCommentId", nullptr},
                        {"replyCount", 0},
                        {"commenterId", commenterId},
                        {"creationTime", nowIso()},
                        {"appCommentType", 0},
                        {"podcastCommentType", 0},
                        {"attachments", attachmentsFor(body, base)},
                        {"commenter", author(commenterId, "岛上听众")}};
        return comment;
    }

    // Stores two small conversations, a piece of app feedback with its answer and an episode
    // comment with its reply. In an empty Messages these get the ids c0-1 to c0-4, in that order.
    void seed() {
        Json feedback = makeComment(Json{{"text", "下载的节目偶尔播放不了"}}, "");
        feedback["appCommentType"] = 4;
        comments.push_back(feedback);
        Json answer = makeComment(Json{{"text", "谢谢反馈，请更新到最新版本后再试试。"}}, "");
        answer["repliedCommentId"] = feedback["id"];
        answer["commenterId"] = "sample-support";
        answer["commenter"] = author("sample-support", "客服小屿");
        comments.push_back(answer);
        // comments holds copies, so the count is set on the stored comment and not on the local
        // one. The lookup comes after both pushes, because the second push may move the first
        // comment.
        find(text(feedback, "id"))->at("replyCount") = 1;

        Json mine = makeComment(Json{{"text", "这一期讲得真好"}}, "");
        mine["episodeId"] = "sample-episode";
        comments.push_back(mine);
        Json reply = makeComment(Json{{"text", "同感，听了两遍"}}, "");
        reply["repliedCommentId"] = mine["id"];
        reply["episodeId"] = "sample-episode";
        reply["commenterId"] = "sample-friend";
        reply["commenter"] = author("sample-friend", "海风");
        reply["mentionUser"] = author(kSampleCommenterId, "岛上听众");
        comments.push_back(reply);
        find(text(mine, "id"))->at("replyCount") = 1;

        // relatedComment is a copy taken now: deleting the comment or counting further replies
        // later does not change what the notification shows.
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
        // Newest means last stored, not latest creationTime. The walk runs backwards over the
        // vector, so anything added to comments has to be appended in the order it should count as
        // created.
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
            // The check for an empty id makes a request without a parent get an empty list,
            // whatever text() gives for the null repliedCommentId of a top-level comment.
            if (text(comment, "repliedCommentId") == commentId && !commentId.empty())
                found.push_back(comment);
        }
        return found;
    }

    // Podcast and app feedback, newest first.
    std::vector<Json> feedback() const {
        std::vector<Json> found;
        for (auto it = comments.rbegin(); it != comments.rend(); ++it) {
            // Podcast feedback has appCommentType 0, as episode comments do, so the podcast key is
            // what tells it apart. Answers and chat messages may carry the same types, but their
            // repliedCommentId keeps them out.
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
        // Copied before the erase, which invalidates the comment pointer.
        const std::string parent = text(*comment, "repliedCommentId");
        // One pass takes the comment and its direct replies. In the seeded data, removing c0-3
        // also removes c0-4, while removing c0-4 leaves c0-3 with a replyCount of 0. Notifications
        // about a removed comment stay.
        comments.erase(
            std::remove_if(comments.begin(), comments.end(),
                           [&](const Json &c) { return text(c, "id") == id || text(c, "repliedCommentId") == id; }),
            comments.end());
        // A top-level comment has no parent to find, so nothing is counted down. The count is held
        // at 0 or above.
        if (Json *above = find(parent))
            (*above)["replyCount"] = std::max<long long>(0, (*above)["replyCount"].get<long long>() - 1);
        return true;
    }
};

// Accepts both spellings of the parameter; the lower-case one wins when both are given.
std::string repliedId(const FakeRequest &request) {
    const std::string lower = request.queryParam("repliedCommentId");
    return lower.empty() ? request.queryParam("RepliedCommentId") : lower;
}

// The pointer leads into list and is valid until that list changes; null means the id is not in
// it.
Json *notificationIn(std::vector<Json> &list, const std::string &id) {
    for (Json &entry : list) {
        if (text(entry, "id") == id)
            return &entry;
    }
    return nullptr;
}

// An ISO time this many seconds before now, so the history shows "刚刚", minutes, hours, days and dates.
std::string isoSecondsAgo(long long seconds) {
    // time_t counts seconds on POSIX systems, so a plain subtraction moves the time back: 86400 is
    // one day, 86400 * 21 three weeks.
    const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - seconds;
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The support chat of one feedback, older than the rest of the history: the listener's report with two
// screenshots, then support and the listener in turn over the following days, with pictures both ways.
void seedFeedbackChat(Messages &m) {
    const SampleCatalogue &catalogue = sampleCatalogue();
    // Uses a catalogue podcast's logo as the picture, so the link leads to an image without an
    // upload. The index wraps, with 6 podcasts index 7 takes the one at 1, and relies on the
    // catalogue having at least one podcast.
    const auto picture = [&](std::size_t i, const char *id) {
        const Json &p = catalogue.podcasts[i % catalogue.podcasts.size()];
        return Json{{"id", id}, {"name", "截图"}, {"resourceType", 3}, {"fullUrl", p["logoFullUrl"]}};
    };
    Json root = m.makeComment(Json{{"text", "播放列表里的节目顺序和专辑里的不一样，截了两张图。"}}, "");
    // Replaces the numbered id. The replies below refer to the same constant, and the handlers
    // find the chat by it like any other comment.
    root["id"] = kFeedbackChatId;
    root["appCommentType"] = 5;
    root["platformType"] = 32;
    root["creationTime"] = isoSecondsAgo(86400LL * 21);
    root["attachments"] = Json::array({picture(2, "chat-pic-1"), picture(5, "chat-pic-2")});
    m.comments.push_back(root);

    struct Turn {
        bool support;
        const char *text;
        int picture; // catalogue podcast whose logo stands for a picture; -1 none
        long long ago;
    };
    // Must run from oldest to newest, because the chat is later ordered by position and not by
    // time. ago counts back from now, so subtracting moves a message forward: 86400 * 20 - 600 is
    // sent ten minutes after the message at 86400 * 20, and the one with - 660 a minute after
    // that.
    const Turn turns[] = {
        {true, "您好，收到您的反馈。请问是在哪个专辑里出现的？", -1, 86400LL * 20},
        {false, "是“海边小镇”这个专辑，第三集之后顺序就乱了。", -1, 86400LL * 20 - 600},
        {false, "", 3, 86400LL * 20 - 660},
        {true, "明白了，我们复现到了这个问题：专辑按发布时间排序，播放列表按加入的先后。下个版本会统一。", -1,
         86400LL * 3},
        {true, "修复后的排序是这样的，您看看是否符合预期：", 7, 86400LL + 3600},
        {false, "是的，就是这样，谢谢！", -1, 3600LL * 2},
    };
    for (const Turn &turn : turns) {
        Json reply = m.makeComment(Json{{"text", turn.text}}, "");
        reply["repliedCommentId"] = kFeedbackChatId;
        reply["appCommentType"] = root["appCommentType"];
        reply["creationTime"] = isoSecondsAgo(turn.ago);
        if (turn.support) {
            reply["commenterId"] = "sample-support";
            reply["commenter"] = m.author("sample-support", "客服小屿");
            reply["commenter"]["avatarFullUrl"] = catalogue.podcasts[0]["logoFullUrl"];
        }
        // The picture id depends on the side alone, which works because each side sends one
        // picture here. A second picture from the same side would need an id of its own.
        if (turn.picture >= 0)
            reply["attachments"] =
                Json::array({picture(std::size_t(turn.picture), turn.support ? "chat-pic-4" : "chat-pic-3")});
        m.comments.push_back(reply);
    }
    // Set once after all pushes, on the stored root: the six turns give a replyCount of 6.
    m.find(kFeedbackChatId)->at("replyCount") = std::size(turns);
}

// What the messages page and the feedback history show: replies to the listener's comments on catalogue
// episodes (23, read and unread mixed), answers from support whose first page of 10 is all read and whose
// unread ones come after, and feedback of every kind, type and platform, with pictures and replies.
void seedMessagesPageSamples(Messages &m) {
    const SampleCatalogue &catalogue = sampleCatalogue();
    const auto podcastOf = [&](std::size_t i) {
        const Json &p = catalogue.podcasts[i % catalogue.podcasts.size()];
        return Json{{"id", p["id"]}, {"name", p["name"]}, {"logoFullUrl", p["logoFullUrl"]}};
    };
    // The id uses the index before wrapping, so pictures keep distinct ids even where a small
    // catalogue makes them share a logo.
    const auto pictureOf = [&](std::size_t i) {
        const Json &p = catalogue.podcasts[i % catalogue.podcasts.size()];
        return Json{
            {"id", "pic-" + std::to_string(i)}, {"name", "截图"}, {"resourceType", 3}, {"fullUrl", p["logoFullUrl"]}};
    };
    // Like the notification builder in seed(), but with a given age, so that the list shows a
    // spread of times.
    const auto notification = [&](const Json &comment, int type, bool read, long long ago) {
        return Json{{"id", m.nextId("n1")},
                    {"name", "新消息"},
                    {"creationTime", isoSecondsAgo(ago)},
                    {"isRead", read},
                    {"notificationType", type},
                    {"relatedEntityType", 1},
                    {"relatedCommentId", comment["id"]},
                    {"relatedComment", comment}};
    };
    const char *const voices[][2] = {{"sample-friend", "海风"}, {"sample-tide", "潮声"}, {"sample-light", "灯塔"}};
    const char *const replies[] = {"同感，听了两遍", "这一段讲得真清楚，回复一下你的问题", "期待下一期",
                                   "谢谢分享，我也在听", "主播后来回复了这个话题"};

    // Replies to the listener's own comments, on episodes the catalogue has.
    m.episodeNotifications.clear();
    // Not on the episode whose long comment thread the sample keeps as it is.
    std::vector<Json> episodes;
    for (const Json &episode : catalogue.episodes)
        if (text(episode, "id") != sampleThreadEpisodeId())
            episodes.push_back(episode);
    // Makes 23 pairs of a listener's comment and someone's reply, both stored, so that a
    // notification leads to a real thread. It needs at least one episode left after the filter
    // above. Episode, voice and text cycle separately: i = 4 takes the second voice and the fifth
    // text.
    for (int i = 0; i < 23; ++i) {
        const Json &episode = episodes[std::size_t(i) % episodes.size()];
        Json mine = m.makeComment(Json{{"text", "第" + std::to_string(i + 1) + "条留言"}}, "");
        mine["episodeId"] = episode["id"];
        m.comments.push_back(mine);
        Json reply = m.makeComment(Json{{"text", replies[i % 5]}}, "");
        reply["repliedCommentId"] = mine["id"];
        reply["episodeId"] = episode["id"];
        reply["commenterId"] = voices[i % 3][0];
        reply["commenter"] = m.author(voices[i % 3][0], voices[i % 3][1]);
        reply["mentionUser"] = m.author(kSampleCommenterId, "岛上听众");
        reply["creationTime"] = isoSecondsAgo(3600LL * (i + 1));
        m.comments.push_back(reply);
        m.find(text(mine, "id"))->at("replyCount") = 1;
        // The age grows with i, so the list is stored newest first, the order page() hands it out
        // in. i % 3 == 1 marks 8 of the 23 as read (1, 4, up to 22) and leaves 15 unread.
        m.episodeNotifications.push_back(notification(reply, 1, i % 3 == 1, 3600LL * (i + 1)));
    }

    // Feedback: every app type and platform, podcast feedback of both types, pictures and replies, and a
    // podcast record without name or logo.
    struct FeedbackSeed {
        int appType;
        int podcastType; // with a podcast record when not 0
        int platform;
        const char *text;
        int pictures;
        int replies;
        int podcast; // catalogue podcast; -1: a record without name or logo; -2: a name without logo
        long long ago;
    };
    const FeedbackSeed seeds[] = {
        {1, 0, 128, "切换到后台后播放会停，重新打开才继续。", 2, 2, 0, 30},
        {2, 0, 8, "首页推荐总是重复同一批节目。", 0, 1, 0, 60 * 25},
        {3, 0, 16, "希望可以按时长筛选节目，通勤时想听短一点的。", 0, 0, 0, 3600 * 5},
        {4, 0, 32, "下载完成的节目在离线时偶尔打不开，提示文件不存在，但重新下载又正常了。", 1, 1, 0, 86400 * 2},
        {5, 0, 64, "课程第三讲的讲义和音频对不上。", 0, 0, 0, 86400 * 3},
        {6, 0, 1, "其他意见：深色模式什么时候上线？", 0, 0, 0, 86400 * 9},
        {1, 0, 2, "登录后头像不显示。", 1, 0, 0, 86400 * 12},
        {3, 0, 256, "建议加入倍速记忆。", 0, 2, 0, 86400 * 20},
        {0, 1, 512, "这一期的音质有杂音，后半段尤其明显。", 1, 1, 0, 3600 * 2},
        {0, 2, 4, "这个节目陪我度过了最难的一段时间，谢谢主播们。", 0, 1, 1, 86400},
        {0, 2, 0, "想为一个已经停更的播客作见证。", 0, 0, -1, 86400 * 4},
        {0, 1, 128, "节目简介里的链接打不开。", 2, 0, -2, 86400 * 8},
    };
    // Stored oldest first: the history lists the newest first.
    std::vector<FeedbackSeed> byAge(std::begin(seeds), std::end(seeds));
    // Puts the largest ago in front: the feedback from 20 days ago is stored first, the one from
    // 30 seconds ago last. feedback() reads from the end and so lists the recent one on top.
    std::stable_sort(byAge.begin(), byAge.end(),
                     [](const FeedbackSeed &a, const FeedbackSeed &b) { return a.ago > b.ago; });
    // Counts across all the feedback and not per item, so the seven pictures become pic-0 to
    // pic-6. In age order the feedback from 12 days ago gets pic-0 and the newest gets pic-5 and
    // pic-6.
    int pictureNumber = 0;
    for (const FeedbackSeed &seed : byAge) {
        Json feedback = m.makeComment(Json{{"text", seed.text}}, "");
        feedback["appCommentType"] = seed.appType;
        feedback["podcastCommentType"] = seed.podcastType;
        feedback["platformType"] = seed.platform;
        feedback["creationTime"] = isoSecondsAgo(seed.ago);
        // The podcast seeds have appType 0, so the podcast record set here is what makes
        // feedback() list them. The two negative numbers give records with a null or an empty
        // logo, which a client has to show without a picture.
        if (seed.podcastType != 0) {
            feedback["entityType"] = 2;
            if (seed.podcast == -1)
                feedback["podcast"] = Json{{"id", "sample-podcast-gone"}, {"name", nullptr}, {"logoFullUrl", nullptr}};
            else if (seed.podcast == -2)
                feedback["podcast"] =
                    Json{{"id", "sample-podcast-plain"}, {"name", "无封面的小播客"}, {"logoFullUrl", ""}};
            else
                feedback["podcast"] = podcastOf(std::size_t(seed.podcast));
        }
        for (int k = 0; k < seed.pictures; ++k)
            feedback["attachments"].push_back(pictureOf(std::size_t(pictureNumber++)));
        m.comments.push_back(feedback);
        // The first answer says the report is being looked into, a second one that it is fixed.
        // They are stored right after their feedback, which replies() then returns in that order.
        for (int k = 0; k < seed.replies; ++k) {
            Json answer = m.makeComment(
                Json{{"text", k == 0 ? "收到，我们正在排查，稍后回复您。" : "已在新版本修复，请更新后再试。"}}, "");
            answer["repliedCommentId"] = feedback["id"];
            answer["commenterId"] = "sample-support";
            answer["commenter"] = m.author("sample-support", "客服小屿");
            m.comments.push_back(answer);
        }
        // Looked up again because the answers pushed since may have moved the feedback inside the
        // vector.
        m.find(text(feedback, "id"))->at("replyCount") = seed.replies;
    }

    // Support answers: the first server page of 10 all read, the unread ones after it.
    m.supportNotifications.clear();
    // A copy of the history as it stands now, newest first: 14 entries, one from seed(), the
    // support chat and the 12 above. Comments added after this point are not among them.
    const std::vector<Json> mineFeedback = m.feedback();
    for (int i = 0; i < 16; ++i) {
        // With 16 answers for 14 entries the index wraps, so answers 14 and 15 are about the same
        // feedback as 0 and 1.
        const Json &about = mineFeedback[std::size_t(i) % mineFeedback.size()];
        // These answers live in their notifications and are not pushed to comments, so the
        // replyCount of the feedback stays as it was. They take over its types, platform and
        // podcast, so a notification shows what it is about by itself.
        Json answer =
            m.makeComment(Json{{"text", i % 2 ? "已在新版本修复，请更新后再试。" : "谢谢反馈，我们已经记录。"}}, "");
        answer["repliedCommentId"] = about["id"];
        answer["entityType"] = about.contains("podcast") ? 2 : 1;
        answer["appCommentType"] = about["appCommentType"];
        answer["podcastCommentType"] = about["podcastCommentType"];
        answer["platformType"] = about["platformType"];
        if (about.contains("podcast"))
            answer["podcast"] = about["podcast"];
        answer["commenterId"] = "sample-support";
        answer["commenter"] = m.author("sample-support", "客服小屿");
        // Answers are half an hour apart, newest first. Unread are 10 to 13 and 15, five in all,
        // so a client that loads one page of 10 sees no unread entry.
        m.supportNotifications.push_back(notification(answer, 2, i < 10 || i == 14, 1800LL * (i + 1)));
    }
}
} // namespace

// The same path that the upload route serves and that the fullUrl of an attachment ends with.
std::string sampleUploadPath(const std::string &resourceId) {
    return kUploadsPath + resourceId;
}

std::string sampleFeedbackChatId() {
    return kFeedbackChatId;
}

// Order matters here: the token accounts and all sample data are in place before the first route
// is registered, and seedMessagesPageSamples() comes after the other two seeds because it answers
// the feedback they stored.
void installSampleMessages(FakeBackend &backend, std::vector<Json> extraComments, FakeTokenAccounts tokenAccounts) {
    // Handlers run on the server's threads and keep the state alive; every access takes the mutex.
    auto m = std::make_shared<Messages>();
    m->tokenAccounts = std::move(tokenAccounts);
    m->seed();
    seedFeedbackChat(*m);
    seedMessagesPageSamples(*m);
    // Appended last, so the lists that read from the end show them before the samples. Their ids
    // must differ from the existing ones, since find() stops at the first match.
    m->comments.insert(m->comments.end(), extraComments.begin(), extraComments.end());
    const std::string api = kApi;
    // A guest may read comments, but writes none and has no feedback, notifications or uploads of its own.
    const auto signedInRoute = [&backend, m](const char *method, const std::string &path,
                                             FakeBackend::Handler handler) {
        // Wraps the handler in a sign-in check that runs before it and before the mutex is taken.
        // The handler is moved into the stored function, as it has to outlive this call.
        backend.route(method, path, [m, handler = std::move(handler)](const FakeRequest &request) {
            return m->callerId(request) ? handler(request) : fakeSignInFirst();
        });
    };

    backend.route("GET", api + "/comments/flutter/episode-comments", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        return json(page(m->episodeComments(request.queryParam("EpisodeId")), request));
    });
    backend.route("GET", api + "/comments/flutter/get-comment-replies", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        const std::string parentId = repliedId(request);
        std::vector<Json> found = m->replies(parentId);
        // The messages of a support chat (replies under feedback, which has no episode) come newest first; the
        // chat reads them from the end of the list.
        const Json *parent = m->find(parentId);
        if (parent && text(*parent, "episodeId").empty())
            std::reverse(found.begin(), found.end());
        // The page is cut after the reversal, so in a support chat SkipCount 0 starts at the
        // newest message, while under an episode comment it starts at the oldest reply.
        return json(page(found, request));
    });
    signedInRoute("POST", api + "/comments/create-episode-comment", [m, &backend](const FakeRequest &request) {
        const std::optional<Json> body = bodyObject(request);
        if (!body)
            return json(Json{{"error", {{"message", "请求格式错误"}}}}, 400);
        std::lock_guard lock(m->mutex);
        // The account can be dereferenced without a check because signedInRoute has already turned
        // guests away.
        Json comment = m->makeComment(*body, backend.baseUrl(), *m->callerId(request));
        const std::string parentId = text(*body, "repliedCommentId");
        if (!parentId.empty()) {
            // An unknown parent answers 404 before anything is stored or counted. The parent
            // pointer is used up before the push_back below, which may move the comments it points
            // into.
            Json *parent = m->find(parentId);
            if (!parent)
                return json(Json{{"error", {{"message", "评论不存在"}}}}, 404);
            (*parent)["replyCount"] = (*parent)["replyCount"].get<long long>() + 1;
            comment["repliedCommentId"] = parentId;
            // A reply belongs to its parent's episode, whatever the request says; the request's
            // EpisodeId counts for a top-level comment.
            comment["episodeId"] = (*parent)["episodeId"];
            if (const std::string mention = text(*body, "mentionUserId"); !mention.empty())
                comment["mentionUser"] = m->author(mention, "听众");
        } else {
            comment["episodeId"] = text(*body, "EpisodeId");
        }
        m->comments.push_back(comment);
        return json(comment);
    });
    signedInRoute("POST", api + "/comments/create-podcast-comment", [m, &backend](const FakeRequest &request) {
        const std::optional<Json> body = bodyObject(request);
        if (!body)
            return json(Json{{"error", {{"message", "请求格式错误"}}}}, 400);
        std::lock_guard lock(m->mutex);
        Json comment = m->makeComment(*body, backend.baseUrl(), *m->callerId(request));
        // The record holds just the id, without name and logo. Having the key is enough for
        // feedback() to list the comment.
        comment["podcast"] = Json{{"id", text(*body, "podcastId")}};
        const auto kind = body->find("podcastCommentType");
        // A missing or non-integer type becomes 1 instead of failing the request.
        comment["podcastCommentType"] = kind != body->end() && kind->is_number_integer() ? *kind : Json(1);
        m->comments.push_back(comment);
        return json(comment);
    });
    signedInRoute("POST", api + "/comments/create-app-comment", [m, &backend](const FakeRequest &request) {
        const std::optional<Json> body = bodyObject(request);
        if (!body)
            return json(Json{{"error", {{"message", "请求格式错误"}}}}, 400);
        std::lock_guard lock(m->mutex);
        Json comment = m->makeComment(*body, backend.baseUrl(), *m->callerId(request));
        const std::string parentId = text(*body, "repliedCommentId");
        if (!parentId.empty()) {
            // A message in the support chat of that feedback.
            Json *parent = m->find(parentId);
            if (!parent)
                return json(Json{{"error", {{"message", "评论不存在"}}}}, 404);
            (*parent)["replyCount"] = (*parent)["replyCount"].get<long long>() + 1;
            // A chat message takes its entity and app type from the feedback it answers, so an
            // appCommentType in the request is not read. Its repliedCommentId keeps it out of the
            // history, where the feedback itself stands for the whole chat.
            comment["repliedCommentId"] = parentId;
            comment["entityType"] = (*parent)["entityType"];
            comment["appCommentType"] = (*parent)["appCommentType"];
            m->comments.push_back(comment);
            return json(comment);
        }
        const auto kind = body->find("appCommentType");
        // A missing or non-integer type becomes 3. It has to be non-zero, as feedback() recognizes
        // app feedback by that.
        comment["appCommentType"] = kind != body->end() && kind->is_number_integer() ? *kind : Json(3);
        m->comments.push_back(comment);
        return json(comment);
    });
    signedInRoute("DELETE", api + "/comments/flutter/:id", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        // An unknown id answers false with the normal status, not 404.
        return json(m->remove(request.params.at("id")));
    });
    signedInRoute("GET", api + "/comments/flutter/mine-top-level-podcast-or-app-comments",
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

    // Entries go out in stored order, newest first as seeded. Posting comments adds no
    // notifications, so the list changes through the read and delete routes alone.
    signedInRoute("GET", api + "/notifications/flutter/mine-episode-comment-related", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        return json(page(m->episodeNotifications, request));
    });
    signedInRoute("GET", api + "/notifications/flutter/mine-customer-support-comment-related",
                  [m](const FakeRequest &request) {
                      std::lock_guard lock(m->mutex);
                      return json(page(m->supportNotifications, request));
                  });
    signedInRoute("POST", api + "/notifications/:id/read", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        const std::string id = request.params.at("id");
        // The request does not say which list the notification is in, so both are searched. An
        // unknown id gets the same empty 200 answer, and reading an entry twice renews its
        // readTime.
        for (auto *list : {&m->episodeNotifications, &m->supportNotifications}) {
            if (Json *entry = notificationIn(*list, id)) {
                (*entry)["isRead"] = true;
                (*entry)["readTime"] = nowIso();
            }
        }
        // The service answers with an empty body.
        return FakeResponse{200, "", "application/json", {}};
    });
    signedInRoute("DELETE", api + "/notifications/:id", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        const std::string id = request.params.at("id");
        bool removed = false;
        for (auto *list : {&m->episodeNotifications, &m->supportNotifications}) {
            const auto before = list->size();
            list->erase(std::remove_if(list->begin(), list->end(), [&](const Json &n) { return text(n, "id") == id; }),
                        list->end());
            // Comparing sizes tells whether this list lost an entry. The erase runs before the
            // test, so both lists are gone through even after a match in the first.
            removed = removed || list->size() != before;
        }
        return json(removed);
    });
    signedInRoute("DELETE", api + "/notifications", [m](const FakeRequest &) {
        std::lock_guard lock(m->mutex);
        m->episodeNotifications.clear();
        m->supportNotifications.clear();
        return json(true);
    });

    signedInRoute("POST", api + "/resource/create-app-resource", [m, &backend](const FakeRequest &request) {
        const auto file = std::find_if(request.parts.begin(), request.parts.end(),
                                       [](const FakeFormPart &part) { return part.name == "file"; });
        // Without a part named "file" nothing is stored; when there are several, the first one
        // counts.
        if (file == request.parts.end())
            return json(Json{{"error", {{"message", "缺少文件"}}}}, 400);
        std::lock_guard lock(m->mutex);
        const std::string id = m->guid();
        // An empty type and the wildcard say nothing about the content, so the file is kept, and
        // later served, as plain binary data.
        const std::string type =
            file->contentType.empty() || file->contentType == "*/*" ? "application/octet-stream" : file->contentType;
        // Stored under the id the answer returns. From here on attachmentsFor() accepts that id in
        // resourceIds, and the route below serves the bytes. Uploads stay in memory as long as the
        // handlers exist.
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
    // Open to guests, because links to pictures are fetched without a sign-in check. The answer
    // repeats the content type recorded at upload.
    backend.route("GET", std::string(kUploadsPath) + ":id", [m](const FakeRequest &request) {
        std::lock_guard lock(m->mutex);
        const auto found = m->uploads.find(request.params.at("id"));
        if (found == m->uploads.end())
            return FakeResponse{404, "", "text/plain", {}};
        return FakeResponse{200, found->second.bytes, found->second.contentType, {}};
    });

    // The request body is not read and nothing is kept: each call gets a new id. The lock is there
    // for the random generator.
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
        // sizeof counts the terminating zero, so the minus one leaves the 32 characters of the
        // alphabet, which has no l, o, 0 or 1. As 32 is a power of two, the remainder favours no
        // character. The code is not recorded, so it cannot be turned back into the link.
        for (int i = 0; i < 8; ++i)
            code += kAlphabet[m->random() % (sizeof kAlphabet - 1)];
        return json(Json{{"link", kShareBase + code}});
    });
}

// Sets up answers that look successful by status but carry no usable id, so a client notices the
// failure by checking the body. One leaves the id out of an upload's answer, the other sends an
// empty id for a new podcast comment; none changes nothing.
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
