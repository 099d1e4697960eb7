// Cost of turning an episode page into records, against nlohmann's bare parse of the same text.
// Builds a page of 2,000 episodes (about 1 MB) and measures, in the same run, (a) parsing the text and
// (b) parsing it and building an AudioBean per item. Prints MB/s of both and the ratio b/a, and the time the
// records take on their own.
#include "bean/audio_bean.h"

#include "json/json.h"

#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Json = qy::ordered_json;
using Clock = std::chrono::steady_clock;

std::string guid(int kind, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-5717-4562-b3fc-%012x", 0x3fa85f00u + unsigned(kind), unsigned(n));
    return text;
}

// Shaped like a page of the episode list: the usual stored keys, a few validated ones, tags on most
// episodes and a handout or video on some.
std::string makePage(int count) {
    static const char *const kTitles[] = {"早市里的豆浆香", "骑车穿过梧桐道", "公园里的太极声", "灯塔守望者",
                                          "潮汐与渔歌",     "雾中的渡轮",     "小王子选读",     "城南旧事选读"};
    Json items = Json::array();
    for (int i = 0; i < count; ++i) {
        const int podcast = i % 7;
        const std::string id = guid(1, i);
        Json episode = {
            {"id", id},
            {"podcastId", guid(2, podcast)},
            {"name", "第" + std::to_string(i + 1) + "期：" + kTitles[i % 8]},
            {"description", "从一碗热豆浆说起，逛一逛老街早市。"},
            {"duration", 300 + i % 3000},
            {"size", 4800000 + i * 17},
            {"logoFullUrl", "https://img.example.net/cover/" + std::to_string(podcast) + ".png"},
            {"playedCountStr", std::to_string(1 + i % 90) + "万"},
            {"url", "audio/" + id + ".mp3"},
            {"fullUrl", "https://cdn.example.net/podcast/audio/" + id + ".mp3"},
            {"baseUrlType", 1},
            {"publishDate", "2024-03-01T08:00:00Z"},
            {"episodeType", i % 10 == 0 ? 2 : 1},
            {"likedCount", i % 500},
            {"useExternalUrl", false},
        };
        if (i % 4 == 0) {
            episode["attachments"] = Json::array(
                {{{"name", "讲义"}, {"resourceType", 5}, {"fullUrl", "https://cdn.example.net/html/" + id + ".html"}}});
        }
        if (i % 3 != 0)
            episode["episodeTags"] = Json::array({{{"id", guid(3, i % 40)}, {"tagName", "故事"}}});
        items.push_back(std::move(episode));
    }
    return Json{{"items", std::move(items)}, {"totalCount", count}}.dump();
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const int count = 2000;
    const std::string page = makePage(count);
    const double megabytes = double(page.size()) / (1024.0 * 1024.0);

    const Json parsedOnce = Json::parse(page);
    std::vector<double> parseSeconds;
    std::vector<double> buildSeconds;
    std::vector<double> recordSeconds;
    std::size_t sink = 0; // keeps the work from being optimised away
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        {
            const Json parsed = Json::parse(page);
            sink += parsed.at("items").size();
        }
        parseSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        {
            const Json parsed = Json::parse(page);
            QList<AudioBean> episodes;
            const Json &items = parsed.at("items");
            episodes.reserve(qsizetype(items.size()));
            for (const Json &item : items)
                episodes.append(AudioBean::fromJson(item));
            sink += std::size_t(episodes.size());
        }
        buildSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        // The records alone, from a tree parsed beforehand: steadier on a busy machine than the difference b - a.
        start = Clock::now();
        {
            QList<AudioBean> episodes;
            const Json &items = parsedOnce.at("items");
            episodes.reserve(qsizetype(items.size()));
            for (const Json &item : items)
                episodes.append(AudioBean::fromJson(item));
            sink += std::size_t(episodes.size());
        }
        recordSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (sink != std::size_t(3 * rounds * count)) {
        std::fprintf(stderr, "unexpected item count %zu\n", sink);
        return 1;
    }

    const double parse = medianOf(parseSeconds);
    const double build = medianOf(buildSeconds);
    const double records = medianOf(recordSeconds);
    std::printf("page: %d episodes, %.2f MB; median of %d rounds\n", count, megabytes, rounds);
    std::printf("(a) bare parse:          %7.2f ms  %7.1f MB/s\n", parse * 1e3, megabytes / parse);
    std::printf("(b) parse + AudioBeans:  %7.2f ms  %7.1f MB/s\n", build * 1e3, megabytes / build);
    std::printf("    records alone:       %7.2f ms  %7.1f us per episode\n", records * 1e3, records * 1e6 / count);
    std::printf("ratio b/a: %.2f (target at most 2.00)\n", build / parse);
    return 0;
}
