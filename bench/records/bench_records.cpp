// Decoding costs, each beside a baseline measured in the same run.
// (1) An episode page of 2,000 episodes (about 1 MB): parsing the text (a), and parsing it and building an
//     AudioBean per item (b); the ratio b/a, and the records on their own.
// (2) A JSON object with 100,000 keys, as a hostile answer may send: our insertion-ordered object against
//     nlohmann's unordered object (std::map), which decodes it in n log n. Goal: within 2x.
// Rounds alternate the order of the sides; every figure is a median.
#include "bean/audio_bean.h"
#include "bench_support.h"

#include "json/json.h"

#include <nlohmann/json.hpp>

#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Json = qy::ordered_json;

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

// {"key-000000":"value-0",...}: keys of one length, so neither side gains from short ones.
std::string makeWideObject(int keys) {
    std::string text = "{";
    char key[32];
    for (int i = 0; i < keys; ++i) {
        std::snprintf(key, sizeof key, "\"key-%06d\"", i);
        text += (i ? "," : "") + std::string(key) + ":\"value-" + std::to_string(i) + '"';
    }
    return text + '}';
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const int count = 2000;
    const std::string page = makePage(count);
    const double megabytes = double(page.size()) / (1024.0 * 1024.0);
    const int wideKeys = 100000;
    const std::string wide = makeWideObject(wideKeys);

    const Json parsedOnce = Json::parse(page);
    std::vector<double> parseSeconds;
    std::vector<double> buildSeconds;
    std::vector<double> recordSeconds;
    std::vector<double> wideOurs;
    std::vector<double> wideBaseline;
    std::size_t sink = 0; // keeps the work from being optimised away

    auto bareParse = [&] {
        const Json parsed = Json::parse(page);
        sink += parsed.at("items").size();
    };
    auto parseAndBuild = [&] {
        const Json parsed = Json::parse(page);
        QList<AudioBean> episodes;
        const Json &items = parsed.at("items");
        episodes.reserve(qsizetype(items.size()));
        for (const Json &item : items)
            episodes.append(AudioBean::fromJson(item));
        sink += std::size_t(episodes.size());
    };
    // The records alone, from a tree parsed beforehand: steadier on a busy machine than the difference b - a.
    auto recordsAlone = [&] {
        QList<AudioBean> episodes;
        const Json &items = parsedOnce.at("items");
        episodes.reserve(qsizetype(items.size()));
        for (const Json &item : items)
            episodes.append(AudioBean::fromJson(item));
        sink += std::size_t(episodes.size());
    };
    // Both decode through the library's parser; only the object type differs. Destruction is counted too.
    auto wideWithOurs = [&] { sink += qy::parseJson(wide).size(); };
    auto wideWithBaseline = [&] { sink += nlohmann::json::parse(wide).size(); };

    for (int round = 0; round < rounds; ++round) {
        // A B B A ...: neither side always runs first, on a warmer cache or a quieter machine.
        if (round % 2 == 0) {
            parseSeconds.push_back(secondsOf(bareParse));
            buildSeconds.push_back(secondsOf(parseAndBuild));
            wideOurs.push_back(secondsOf(wideWithOurs));
            wideBaseline.push_back(secondsOf(wideWithBaseline));
        } else {
            buildSeconds.push_back(secondsOf(parseAndBuild));
            parseSeconds.push_back(secondsOf(bareParse));
            wideBaseline.push_back(secondsOf(wideWithBaseline));
            wideOurs.push_back(secondsOf(wideWithOurs));
        }
        recordSeconds.push_back(secondsOf(recordsAlone));
    }
    const std::size_t expected = std::size_t(rounds) * (3 * std::size_t(count) + 2 * std::size_t(wideKeys));
    if (sink != expected) {
        std::fprintf(stderr, "unexpected item count %zu (expected %zu)\n", sink, expected);
        return 1;
    }

    const double parse = medianOf(parseSeconds);
    const double build = medianOf(buildSeconds);
    const double records = medianOf(recordSeconds);
    const double ours = medianOf(wideOurs);
    const double baseline = medianOf(wideBaseline);
    std::printf("page of %d episodes, %.2f MB; object of %d keys, %.2f MB; medians of %d rounds\n", count, megabytes,
                wideKeys, double(wide.size()) / (1024.0 * 1024.0), rounds);
    std::printf("page bare parse: %.2f ms\n", parse * 1e3);
    std::printf("page bare parse throughput: %.1f MB/s\n", megabytes / parse);
    std::printf("page parse + AudioBeans: %.2f ms\n", build * 1e3);
    std::printf("page parse + AudioBeans throughput: %.1f MB/s\n", megabytes / build);
    std::printf("records alone: %.2f us/episode\n", records * 1e6 / count);
    std::printf("page ratio (b/a, target at most 2): %.2f\n", build / parse);
    std::printf("100k-key object, qy::ordered_json: %.2f ms\n", ours * 1e3);
    std::printf("100k-key object, nlohmann::json: %.2f ms\n", baseline * 1e3);
    std::printf("ratio: %.2f\n", ours / baseline);
    return 0;
}
