#include "sample_catalogue.h"

#include "fake_backend.h"

#include <array>
#include <cstddef>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

struct PodcastSeed {
    int id;
    const char *name;
    const char *author;
    const char *description;
    std::uint32_t colour;
};

struct AlbumSeed {
    int id;
    const char *name;
    const char *description;
    std::uint32_t colour;
    std::vector<int> episodeIds;
};

struct EpisodeSeed {
    int id;
    int podcastId;
    const char *title;
    const char *description;
    int seconds;
    int hz;
};

const std::array<PodcastSeed, 3> kPodcasts = {{
    {101, "晨光电台", "林晓岚", "每天清晨十分钟，聊聊城市里刚醒来的声音。", 0xf2a65a},
    {102, "海岛夜话", "周屿", "夜深时分，讲讲海边小岛上的人和故事。", 0x3b6ea5},
    {103, "书页之间", "陈墨", "一本书，一杯茶，慢慢读给你听。", 0x6a994e},
}};

const std::array<EpisodeSeed, 8> kEpisodes = {{
    {1001, 101, "第1期：早市里的豆浆香", "从一碗热豆浆说起，逛一逛老街早市。", 6, 440},
    {1002, 101, "第2期：骑车穿过梧桐道", "清晨骑行路线推荐，以及路上遇到的人。", 5, 494},
    {1003, 101, "第3期：公园里的太极声", "听听晨练的人们在聊什么。", 4, 523},
    {1004, 102, "灯塔守望者", "一位老灯塔看守人的三十年。", 8, 330},
    {1005, 102, "潮汐与渔歌", "渔民们随潮水出海时唱的歌。", 7, 392},
    {1006, 102, "雾中的渡轮", "大雾天里，那班迟到的渡轮。", 3, 349},
    {1007, 103, "《小王子》选读", "驯养的意义，以及一朵玫瑰。", 5, 587},
    {1008, 103, "《城南旧事》选读", "英子眼中的北京城南。", 6, 659},
}};

const std::array<AlbumSeed, 2> kAlbums = {{
    {201, "清晨精选", "晨光电台最受欢迎的几期节目。", 0xe76f51, {1001, 1002}},
    {202, "枕边故事集", "适合睡前收听的故事与朗读。", 0x264653, {1004, 1006, 1007}},
}};

std::string audioPath(int episodeId) {
    return "audio/ep" + std::to_string(episodeId) + ".wav";
}
std::string podcastCoverPath(int id) {
    return "cover/podcast-" + std::to_string(id) + ".png";
}
std::string albumCoverPath(int id) {
    return "cover/album-" + std::to_string(id) + ".png";
}

// --- a tiny PNG writer: RGB, no compression (stored deflate blocks), enough for any decoder ---

std::uint32_t crc32(const std::string &bytes, std::size_t from) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ static_cast<unsigned char>(bytes[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void putBigEndian(std::string &out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void putChunk(std::string &png, const char *type, const std::string &data) {
    putBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = png.size();
    png += type;
    png += data;
    putBigEndian(png, crc32(png, typeAt));
}

std::string zlibStored(const std::string &raw) {
    std::string out = "\x78\x01";
    std::size_t offset = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - offset, 65535);
        const bool last = offset + n == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(n & 0xff));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xff));
        out.push_back(static_cast<char>((~n >> 8) & 0xff));
        out.append(raw, offset, n);
        offset += n;
    } while (offset < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(out, (b << 16) | a);
    return out;
}

// A square cover: the colour fading to a darker shade from top to bottom, with a light band across the middle.
std::string makeCoverPng(int size, std::uint32_t colour) {
    std::string raw;
    raw.reserve(std::size_t(size) * (1 + std::size_t(size) * 3));
    for (int y = 0; y < size; ++y) {
        raw.push_back(0); // filter: none
        const double shade = 1.0 - 0.45 * y / size;
        const bool band = y >= size * 2 / 5 && y < size * 3 / 5;
        for (int x = 0; x < size; ++x) {
            for (int shift = 16; shift >= 0; shift -= 8) {
                const double channel = ((colour >> shift) & 0xff) * shade;
                raw.push_back(static_cast<char>(band ? 255 - (255 - int(channel)) / 3 : int(channel)));
            }
        }
    }
    std::string header;
    putBigEndian(header, std::uint32_t(size));
    putBigEndian(header, std::uint32_t(size));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, deflate, no filter, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlibStored(raw));
    putChunk(png, "IEND", {});
    return png;
}

SampleCatalogue buildCatalogue() {
    SampleCatalogue catalogue;
    for (const PodcastSeed &p : kPodcasts) {
        int count = 0;
        for (const EpisodeSeed &e : kEpisodes)
            count += e.podcastId == p.id ? 1 : 0;
        catalogue.podcasts.push_back(Json{{"id", p.id},
                                          {"name", p.name},
                                          {"author", p.author},
                                          {"description", p.description},
                                          {"coverUrl", podcastCoverPath(p.id)},
                                          {"episodeCount", count}});
    }
    for (const AlbumSeed &a : kAlbums) {
        catalogue.albums.push_back(Json{{"id", a.id},
                                        {"name", a.name},
                                        {"description", a.description},
                                        {"coverUrl", albumCoverPath(a.id)},
                                        {"episodeIds", a.episodeIds}});
    }
    for (const EpisodeSeed &e : kEpisodes) {
        catalogue.episodes.push_back(Json{{"id", e.id},
                                          {"title", e.title},
                                          {"description", e.description},
                                          {"podcastId", e.podcastId},
                                          {"audioUrl", audioPath(e.id)},
                                          {"coverUrl", podcastCoverPath(e.podcastId)},
                                          {"duration", e.seconds},
                                          {"episodeType", 1}});
    }
    return catalogue;
}

} // namespace

const SampleCatalogue &sampleCatalogue() {
    static const SampleCatalogue catalogue = buildCatalogue();
    return catalogue;
}

void installSampleCatalogue(FakeBackend &backend) {
    backend.routeJson("GET", "/health", R"({"ok":true})");
    for (const EpisodeSeed &e : kEpisodes)
        backend.serveFile("/cdn/podcast/" + audioPath(e.id), makeWavTone(e.seconds, e.hz), "audio/wav");
    for (const PodcastSeed &p : kPodcasts)
        backend.serveFile("/cdn/image/" + podcastCoverPath(p.id), makeCoverPng(96, p.colour), "image/png");
    for (const AlbumSeed &a : kAlbums)
        backend.serveFile("/cdn/image/" + albumCoverPath(a.id), makeCoverPng(96, a.colour), "image/png");
}
