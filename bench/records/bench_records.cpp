// Decoding costs of our JSON path against plain nlohmann::json::parse (the library's own unordered object, no
// depth check), measured in the same run. Our side is qy::parseJson: the depth pre-scan, then the library's parser
// building our insertion-ordered object.
// (1) An episode page of 2,000 episodes (about 1 MB): decoding it (a), and decoding it and building an AudioBean
//     per item (b), each against the baseline; the records on their own.
// (2) A JSON object with 100,000 keys, as a hostile answer may send. Goal: within 2x.
// Rounds rotate the order of the sides; each figure gives the best round, the median and the 75th percentile.
//
// Usage: bench_records [rounds]
#include "bean/audio_bean.h"
#include "bench_support.h"

#include "json/json.h"

#include <nlohmann/json.hpp>

#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    const int count = 2000;
    const std::string page = makePage(count);
    const double megabytes = double(page.size()) / (1024.0 * 1024.0);
    const int wideKeys = 100000;
    const std::string wide = makeWideObject(wideKeys);

    const Json parsedOnce = qy::parseJson(page);
    std::vector<double> pageOurs, pageBaseline, pageWithRecords, recordSeconds, wideOurs, wideBaseline;
    std::size_t sink = 0; // keeps the work from being optimised away

    // Destruction is counted on every side.
    auto pageWithOurs = [&] { sink += qy::parseJson(page).at("items").size(); };
    auto pageWithBaseline = [&] { sink += nlohmann::json::parse(page).at("items").size(); };
    auto pageAndRecords = [&] {
        const Json parsed = qy::parseJson(page);
        QList<AudioBean> episodes;
        const Json &items = parsed.at("items");
        episodes.reserve(qsizetype(items.size()));
        for (const Json &item : items)
            episodes.append(AudioBean::fromJson(item));
        sink += std::size_t(episodes.size());
    };
    // The records alone, from a tree decoded beforehand: steadier on a busy machine than the difference b - a.
    auto recordsAlone = [&] {
        QList<AudioBean> episodes;
        const Json &items = parsedOnce.at("items");
        episodes.reserve(qsizetype(items.size()));
        for (const Json &item : items)
            episodes.append(AudioBean::fromJson(item));
        sink += std::size_t(episodes.size());
    };
    auto wideWithOurs = [&] { sink += qy::parseJson(wide).size(); };
    auto wideWithBaseline = [&] { sink += nlohmann::json::parse(wide).size(); };

    struct Step {
        std::function<void()> work;
        std::vector<double> *seconds;
    };
    const std::vector<Step> steps = {{pageWithBaseline, &pageBaseline},  {pageWithOurs, &pageOurs},
                                     {pageAndRecords, &pageWithRecords}, {recordsAlone, &recordSeconds},
                                     {wideWithBaseline, &wideBaseline},  {wideWithOurs, &wideOurs}};
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        // Each round starts one step later and runs the steps forwards or backwards in turn, so that no side always
        // runs first, or right after the same other side, on a warmer cache or a quieter machine.
        const std::size_t n = steps.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = (round % 2 == 0 ? i : n - 1 - i);
            const Step &step = steps[(at + std::size_t(round / 2)) % n];
            step.seconds->push_back(secondsOf(step.work));
        }
    }
    const std::size_t expected = std::size_t(rounds) * (4 * std::size_t(count) + 2 * std::size_t(wideKeys));
    if (sink != expected) {
        std::fprintf(stderr, "unexpected item count %zu (expected %zu)\n", sink, expected);
        return 1;
    }

    std::printf("page of %d episodes, %.2f MB; object of %d keys, %.2f MB; %d rounds\n", count, megabytes, wideKeys,
                double(wide.size()) / (1024.0 * 1024.0), rounds);
    printSpread("page, nlohmann::json::parse", pageBaseline, 1e3, "ms");
    printSpread("page, qy::parseJson", pageOurs, 1e3, "ms");
    printSpread("page, qy::parseJson + AudioBeans", pageWithRecords, 1e3, "ms");
    printSpread("records alone", recordSeconds, 1e6 / count, "us/episode");
    printSpread("100k-key object, nlohmann::json::parse", wideBaseline, 1e3, "ms");
    printSpread("100k-key object, qy::parseJson", wideOurs, 1e3, "ms");
    const double baseline = medianOf(pageBaseline);
    const double ours = medianOf(pageOurs);
    std::printf("page decode throughput, qy::parseJson: %.1f MB/s\n", megabytes / ours);
    std::printf("page decode throughput, nlohmann::json::parse: %.1f MB/s\n", megabytes / baseline);
    std::printf("ratio page + AudioBeans / nlohmann::json::parse: %.2f\n", medianOf(pageWithRecords) / baseline);
    std::printf("ratio 100k-key object (target at most 2): %.2f\n", medianOf(wideOurs) / medianOf(wideBaseline));
    std::printf("bench took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::printf("page decode, qy::parseJson: %.2f ms\n", ours * 1e3);
    std::printf("ratio: %.2f\n", ours / baseline);
    return 0;
}
