/*
 * Builds a sample podcast catalogue from fixed and computed seed tables, both as JSON records and
 * as the media bytes those records link to. The seeds are the single source: the JSON functions
 * turn them into records and mediaFiles turns them into files, with shared path helpers keeping
 * links and files in step. Records hold absolute addresses, so the process-wide catalogue belongs
 * to one server base and setSampleServerBase rebuilds it. installSampleCatalogue gives a server
 * its CDN candidate list, the files and optional media faults, while a mirror gets the files
 * alone.
 */
#include "sample_catalogue.h"
#include "sample_png.h"

#include "sample_viewers.h"
#include "video_clips.h"

#include "fake_backend.h"
#include "generated/build_settings.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Json = qy::ordered_json;

// CDN base-URL type indices and the folder each is served from ("/cdn/<folder>/<url>").
constexpr int kPodcastEpisodeBase = 1;
// Each base constant is an index into the folder table in cdnFolder, so a number changed here has
// to move there too.
constexpr int kAlbumEpisodeBase = 2;
constexpr int kHtmlBase = 3;
constexpr int kImageBase = 4;
constexpr int kResourceBase = 5;
constexpr int kVideoBase = 7;

// Valid types are 1 to 7, and anything else gives an empty folder name. Type 6 has a folder but no
// constant, because no seed stores a file there; the candidate list still includes it.
const char *cdnFolder(int baseUrlType) {
    static const char *const kFolders[] = {"", "podcast", "album", "html", "image", "resource", "comment", "video"};
    return baseUrlType >= 1 && baseUrlType <= 7 ? kFolders[baseUrlType] : "";
}

// Episode kinds as they travel.
constexpr int kUnknown = 0;
constexpr int kAudio = 1;
constexpr int kVideo = 2;
constexpr int kArticle = 3;
constexpr int kOther = 4;
constexpr int kImage = 5;

// Attachment resource types; any other value is a document.
constexpr int kAudioFile = 1;
constexpr int kVideoFile = 2;
constexpr int kDocument = 3;
constexpr int kTextHandout = 5;

// The texts are borrowed pointers, so each must be a literal or come from keptText; a pointer into
// a temporary string would dangle, since the seeds live as long as the process.
struct PodcastSeed {
    int id;
    const char *name;
    const char *oneWord;
    const char *author;
    const char *description;
    // Red, green and blue in the low 24 bits, red highest, as makeCoverPng takes them apart.
    std::uint32_t colour;
    // At least one tag is required: episodeJson takes the first one for each episode of the
    // podcast without checking for an empty list.
    std::vector<const char *> tags;
    bool commentsEnabled;
};

struct AttachmentSeed {
    const char *name;
    // Decides what mediaFiles generates for an episode's attachment: a tone, a video, an HTML
    // page, or plain text for any other value.
    int resourceType;
    // Together with url this fixes both the link and the served path, so the two are only ever
    // changed as a pair.
    int baseUrlType;
    const char *url;
    const char *description = nullptr;
};

struct EpisodeSeed {
    int id;
    int podcastId;
    int type;
    const char *title;
    const char *description;
    int seconds; // of the generated audio or video; 0 for pages and pictures
    // Pitch of the generated tone; 0 where the episode itself has no tone, as for videos, pages
    // and pictures.
    int hz;
    // The order counts: attachments are numbered from 1 in this order, and a video episode takes
    // its first one as its own media.
    std::vector<AttachmentSeed> attachments;
};

// An album carries its material in one of two ways. With materialsUrl set, albumJson sends that
// address and leaves the attachment list out; with nullptr it sends the list, even when empty.
struct AlbumSeed {
    int id;
    int podcastId;
    const char *name;
    const char *description;
    std::uint32_t colour;
    // Listed in playing order, which becomes the sort number. Every id must exist in episodeSeeds,
    // because an unknown one is skipped in the entries but still counted in episodeCount.
    std::vector<int> episodeIds;
    std::vector<const char *> tags;
    std::vector<AttachmentSeed> attachments;
    const char *materialsUrl; // albums without an attachment list carry their material on the album itself
};

const std::array<PodcastSeed, 3> kFirstPodcasts = {{
    {101,
     "晨光电台",
     "城市醒来的声音",
     "林晓岚",
     "每天清晨十分钟，聊聊城市里刚醒来的声音。",
     0xf2a65a,
     {"城市", "生活"},
     true},
    {102,
     "海岛夜话",
     "海边小岛的人和故事",
     "周屿",
     "夜深时分，讲讲海边小岛上的人和故事。",
     0x3b6ea5,
     {"故事", "助眠"},
     true},
    {103, "书页之间", "一本书，一杯茶", "陈墨", "一本书，一杯茶，慢慢读给你听。", 0x6a994e, {"读书"}, false},
}};

// Every episode kind appears; the attachments cover audio and video files, text handouts and documents, and an
// episode has none, one, two or three of them. Pages and pictures have no size; one title runs over two lines.
const std::vector<EpisodeSeed> &firstEpisodeSeeds() {
    static const std::vector<EpisodeSeed> seeds = {
        {1001,
         101,
         kAudio,
         "第1期：早市里的豆浆香",
         "从一碗热豆浆说起，逛一逛老街早市。",
         6,
         440,
         {{"第1期讲义", kTextHandout, kHtmlBase, "handout/ep1001.html"}}},
        {1002,
         101,
         kAudio,
         "第2期：骑车穿过梧桐道",
         "清晨骑行路线推荐，以及路上遇到的人。",
         5,
         494,
         {{"骑行片段", kVideoFile, kVideoBase, "video/ep1002-clip.y4m"}}},
        {1003, 101, kUnknown, "第3期：公园里的太极声", "听听晨练的人们在聊什么。", 4, 523, {}},
        {1004,
         102,
         kAudio,
         "灯塔守望者",
         "一位老灯塔看守人的三十年。",
         8,
         330,
         {{"灯塔小史", kTextHandout, kHtmlBase, "handout/ep1004.html"}}},
        // A minute long: a listener can skip 15 s ahead in it and still be inside it.
        {1005, 102, kAudio, "潮汐与渔歌", "渔民们随潮水出海时唱的歌。", 60, 392, {}},
        {1006,
         102,
         kAudio,
         "雾中的渡轮：一个大雾弥漫的清晨，小岛码头上的人们等了又等，那班总是迟到的渡轮终于鸣着汽笛从雾里慢慢驶来",
         "大雾天里，那班迟到的渡轮。",
         3,
         349,
         {}},
        {1007,
         103,
         kAudio,
         "《小王子》选读",
         "驯养的意义，以及一朵玫瑰。",
         5,
         587,
         {{"-", kDocument, kResourceBase, "doc/ep1007-reading-list.txt"}}},
        {1008,
         103,
         kAudio,
         "《城南旧事》选读",
         "英子眼中的北京城南。",
         6,
         659,
         {{"番外朗读", kAudioFile, kResourceBase, "audio/ep1008-bonus.wav"},
          {"人物表", kDocument, kResourceBase, "doc/ep1008-characters.txt"},
          {"朗读文稿", kTextHandout, kHtmlBase, "handout/ep1008.html"}}},
        {1009,
         102,
         kVideo,
         "岛上的日出（视频）",
         "在灯塔下等一场日出。",
         3,
         0,
         {{"日出视频", kVideoFile, kVideoBase, "video/ep1009.y4m"},
          {"拍摄手记", kTextHandout, kHtmlBase, "handout/ep1009.html"}}},
        {1010, 103, kArticle, "读书笔记：慢下来", "一篇关于慢读的短文。", 0, 0, {}},
        {1011, 101, kOther, "活动报名：城市晨跑", "本周末的晨跑活动，点击查看详情。", 0, 0, {}},
        {1012, 103, kImage, "书架一角", "今天整理书架时拍下的一角。", 0, 0, {}},
    };
    return seeds;
}

const std::array<AlbumSeed, 2> kFirstAlbums = {{
    {201,
     101,
     "清晨精选",
     "晨光电台最受欢迎的几期节目。",
     0xe76f51,
     {1001, 1002},
     {"清晨", "城市"},
     {{"收听指南", kDocument, kResourceBase, "doc/album201-guide.txt"}},
     nullptr},
    {202,
     102,
     "枕边故事集",
     "适合睡前收听的故事与朗读。",
     0x264653,
     {1004, 1005, 1006},
     {"助眠"},
     {},
     "doc/album202-materials.txt"},
}};

// The larger part of the catalogue, so that lists page and fill wide windows: 22 more podcasts, one with 23
// episodes, one with 10, one with 9 (a page and more, exactly a page, a page short), one with 31 albums (a page
// of 30 and one more), two whose 61 and 30 episodes make one album each (album pages of 30: two and one more,
// exactly one), the rest with one episode each. Names and colours come from small tables.
constexpr int kGeneratedFirstPodcast = 104;
// Ids run from 104 to 125. The theme table in podcastSeeds has exactly 22 names and is indexed
// without a check, so a higher count needs more names first.
constexpr int kGeneratedPodcastCount = 22;
constexpr int kManyAlbumsPodcast = 107;
constexpr int kManyAlbums = 31;
// Two podcasts whose episodes make one album each: 61 (two pages of 30 and one more) and exactly 30.
constexpr int kLongAlbumPodcast = 108;
constexpr int kLongAlbumEpisodes = 61;
constexpr int kFullPageAlbumPodcast = 109;
constexpr int kFullPageAlbumEpisodes = 30;
constexpr int kLongAlbum = 340;
constexpr int kFullPageAlbum = 341;

// Sets how many episodes episodeSeeds makes for a podcast. The counts for the two long-album
// podcasts come from the same constants that albumSeeds uses to list the ids, so album and
// episodes cannot drift apart.
int generatedEpisodeCount(int podcastId) {
    switch (podcastId) {
    case 104:
        return 23;
    case 105:
        return 10;
    case 106:
        return 9;
    case kManyAlbumsPodcast:
        return 2;
    case kLongAlbumPodcast:
        return kLongAlbumEpisodes;
    case kFullPageAlbumPodcast:
        return kFullPageAlbumEpisodes;
    default:
        return 1;
    }
}

// Gives each podcast a block of 100 ids: podcast 108 with index 60 gives 10000 + 800 + 60 = 10860.
// An index of 100 or more would run into the next podcast's block. The lowest generated id, 10400,
// stays clear of the hand-written 1001 to 1012.
int generatedEpisodeId(int podcastId, int index) {
    return 10000 + (podcastId - 100) * 100 + index;
}

// Texts the seeds point at, kept for the process's life.
const char *keptText(std::string text) {
    // Each string has its own heap object because a short string may keep its characters inside
    // itself; held directly in the vector, it would move when the vector grows and leave earlier
    // pointers dangling.
    static std::vector<std::unique_ptr<std::string>> kept;
    kept.push_back(std::make_unique<std::string>(std::move(text)));
    return kept.back()->c_str();
}

// The hand-written podcasts come first and the generated ones follow in id order. episodeSeeds
// relies on that order when it looks up generated podcast i at position 3 + i.
const std::vector<PodcastSeed> &podcastSeeds() {
    static const std::vector<PodcastSeed> seeds = [] {
        static const char *const kThemes[] = {"长夜", "山野", "厨房", "旧城", "星空", "江南", "草原", "海风",
                                              "咖啡", "书房", "雨巷", "森林", "小镇", "电影", "乐器", "园艺",
                                              "旅途", "手作", "历史", "茶馆", "邮局", "灯下"};
        static const char *const kHosts[] = {"何远", "苏禾", "叶青", "陆川", "沈桥", "白露"};
        std::vector<PodcastSeed> all(kFirstPodcasts.begin(), kFirstPodcasts.end());
        for (int i = 0; i < kGeneratedPodcastCount; ++i) {
            const int id = kGeneratedFirstPodcast + i;
            const std::string theme = kThemes[i];
            // The remainder keeps the colour inside 24 bits: the largest sum is 0x305070 +
            // 0xa0a09f = 0xd0f10f. For i = 1 the colour is 0x4f7bad. Comments are off for every
            // third podcast, starting with 104.
            all.push_back({id,
                           keptText(theme + "电台"),
                           keptText(theme + "里的声音"),
                           kHosts[i % 6],
                           keptText("关于" + theme + "的故事与对谈，每周更新。"),
                           std::uint32_t(0x305070 + (i * 0x1f2b3d) % 0xa0a0a0),
                           {i % 2 ? "生活" : "故事"},
                           i % 3 != 0});
        }
        return all;
    }();
    return seeds;
}

// Built once, on first use. Its initialiser calls podcastSeeds, so podcastSeeds must never call
// back here while it is being built.
const std::vector<EpisodeSeed> &episodeSeeds() {
    static const std::vector<EpisodeSeed> seeds = [] {
        std::vector<EpisodeSeed> all = firstEpisodeSeeds();
        for (int i = 0; i < kGeneratedPodcastCount; ++i) {
            const int podcastId = kGeneratedFirstPodcast + i;
            for (int n = 0; n < generatedEpisodeCount(podcastId); ++n) {
                // The offset 3 is the number of hand-written podcasts and has to change with
                // kFirstPodcasts. The pitch stays between 300 and 699 Hz: episode index 1 gets
                // 337, and index 11 wraps round to 307.
                all.push_back(
                    {generatedEpisodeId(podcastId, n),
                     podcastId,
                     kAudio,
                     keptText("第" + std::to_string(n + 1) + "期：" + podcastSeeds()[3 + i].oneWord),
                     keptText(std::string(podcastSeeds()[3 + i].name) + "的第" + std::to_string(n + 1) + "期节目。"),
                     3,
                     300 + (n * 37) % 400,
                     {}});
            }
        }
        return all;
    }();
    return seeds;
}

// Album ids must stay unique across three ranges: 201 and 202 by hand, 300 to 330 from the loop,
// then 340 and 341. More than 40 looped albums would reach the id of the long album.
const std::vector<AlbumSeed> &albumSeeds() {
    static const std::vector<AlbumSeed> seeds = [] {
        std::vector<AlbumSeed> all(kFirstAlbums.begin(), kFirstAlbums.end());
        // The 31 albums share the podcast's two episodes in turn, so even n holds 10700 and odd n
        // holds 10701. This is the one place where an episode belongs to several albums.
        for (int n = 0; n < kManyAlbums; ++n)
            all.push_back({300 + n,
                           kManyAlbumsPodcast,
                           keptText("厨房合集 " + std::to_string(n + 1)),
                           "厨房电台的一组节目。",
                           std::uint32_t(0x8a5a44 + n * 0x030507),
                           {generatedEpisodeId(kManyAlbumsPodcast, n % 2)},
                           {"生活"},
                           {},
                           nullptr});
        // The long album: its description runs over two lines in any window, and its material is five files of
        // different kinds, some with a description.
        std::vector<int> longEpisodes;
        for (int n = 0; n < kLongAlbumEpisodes; ++n)
            longEpisodes.push_back(generatedEpisodeId(kLongAlbumPodcast, n));
        all.push_back({kLongAlbum,
                       kLongAlbumPodcast,
                       "星空夜话全集",
                       "从猎户座到银河中心，六十一个夜晚，我们抬头看星星，也低头听身边人的故事。每一期请来一位嘉宾，"
                       "讲一段与星空有关的记忆：守夜的护林员、跑夜路的货车司机、在天文台值班的研究生，还有一位每晚给"
                       "女儿讲星座的父亲。适合睡前一集一集慢慢听。",
                       0x1d3557,
                       longEpisodes,
                       {"星空", "故事"},
                       {{"节目手册.pdf", kDocument, kResourceBase, "doc/album340-handbook.pdf", "六十一期的嘉宾与星图"},
                        {"嘉宾名单.docx", kDocument, kResourceBase, "doc/album340-guests.docx"},
                        {"收听统计.xlsx", kDocument, kResourceBase, "doc/album340-listeners.xlsx", "按月份统计"},
                        {"片头音乐.mp3", kAudioFile, kResourceBase, "audio/album340-theme.mp3"},
                        {"全部讲义.zip", kDocument, kResourceBase, "doc/album340-notes.zip"}},
                       nullptr});
        std::vector<int> fullPageEpisodes;
        for (int n = 0; n < kFullPageAlbumEpisodes; ++n)
            fullPageEpisodes.push_back(generatedEpisodeId(kFullPageAlbumPodcast, n));
        all.push_back({kFullPageAlbum,
                       kFullPageAlbumPodcast,
                       "江南三十味",
                       "三十道江南小菜，三十段家常故事。",
                       0x2a9d8f,
                       fullPageEpisodes,
                       {"生活"},
                       {},
                       nullptr});
        return all;
    }();
    return seeds;
}

// An unknown id falls back to the first podcast instead of failing, so a wrong podcastId in a seed
// shows up as a record carrying podcast 101's data.
const PodcastSeed &podcastSeed(int id) {
    for (const PodcastSeed &p : podcastSeeds()) {
        if (p.id == id)
            return p;
    }
    return podcastSeeds().front();
}

// Returns the first album in seed order that lists the episode, or nullptr if none does. Episode
// 10700 is in album 300, 302 and so on, and is always reported as part of 300. The pointer stays
// valid because the seed list is static and never changes.
const AlbumSeed *albumOf(int episodeId) {
    for (const AlbumSeed &a : albumSeeds()) {
        for (int id : a.episodeIds) {
            if (id == episodeId)
                return &a;
        }
    }
    return nullptr;
}

// Ids are GUID-shaped texts, as the service sends them.
std::string sampleId(std::uint32_t kind, int n) {
    // The text is 36 characters and its terminator, which fits in 40. The kind fills the first
    // group, so equal numbers of different kinds do not clash: podcast 101 becomes
    // 90dca500-0000-4000-8000-000000000101.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012d", kind, n);
    return text;
}
std::string podcastId(int n) {
    return sampleId(0x90dca500, n);
}
std::string albumId(int n) {
    return sampleId(0xa1b00000, n);
}
std::string episodeId(int n) {
    return sampleId(0xe0150de0, n);
}
std::string userId(int n) {
    return sampleId(0x05e40000, n);
}

// These path helpers serve both the JSON records and mediaFiles. Building a path by hand in just
// one of the two would give a link that no file answers.
std::string audioPath(int episodeId) {
    return "audio/ep" + std::to_string(episodeId) + ".wav";
}
std::string podcastCoverPath(int id) {
    return "cover/podcast-" + std::to_string(id) + ".png";
}
std::string albumCoverPath(int id) {
    return "cover/album-" + std::to_string(id) + ".png";
}
std::string articlePath(int episodeId) {
    return "article/ep" + std::to_string(episodeId) + ".html";
}
std::string picturePath(int episodeId) {
    return "picture/ep" + std::to_string(episodeId) + ".png";
}

constexpr int kWavRate = 8000;
// Works out the file size without making the audio: a 44-byte header and two bytes per sample, so
// 6 seconds give 44 + 6 * 8000 * 2 = 96044. It has to agree with what makeWavTone produces at the
// same rate, since the result is sent as the episode's size.
std::size_t wavSize(int seconds) {
    return 44 + std::size_t(seconds) * kWavRate * 2;
}

// --- a tiny PNG writer: RGB, no compression (stored deflate blocks), enough for any decoder ---

std::string zlibStored(const std::string &raw) {
    std::string out = "\x78\x01";
    std::size_t offset = 0;
    // The loop tests at the end so that empty input still gets one block of length zero marked as
    // last, which the format needs.
    do {
        // A stored block has a 16-bit length, hence the limit of 65535. The 173040 raw bytes of a
        // 240-pixel picture split into 65535, 65535 and 41970, and only the third is marked last.
        const std::size_t n = std::min<std::size_t>(raw.size() - offset, 65535);
        const bool last = offset + n == raw.size();
        out.push_back(last ? 1 : 0);
        // The length goes out low byte first, followed by its bitwise complement in the same
        // order; a decoder rejects the block if the two do not match.
        out.push_back(static_cast<char>(n & 0xff));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xff));
        out.push_back(static_cast<char>((~n >> 8) & 0xff));
        out.append(raw, offset, n);
        offset += n;
    } while (offset < raw.size());
    std::uint32_t a = 1, b = 0;
    // Bytes are read as unsigned, because a plain char may be negative and would spoil both sums.
    for (const char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    SamplePng::appendBigEndian(out, (b << 16) | a);
    return out;
}

// A square cover: the colour fading to a darker shade from top to bottom, with a light band across the middle.
std::string makeCoverPng(int size, std::uint32_t colour) {
    std::string raw;
    // Each row is one filter byte and three bytes per pixel, so a 96-pixel cover takes 96 * 289 =
    // 27744 bytes.
    raw.reserve(std::size_t(size) * (1 + std::size_t(size) * 3));
    for (int y = 0; y < size; ++y) {
        raw.push_back(0); // filter: none
        const double shade = 1.0 - 0.45 * y / size;
        // Integer bounds: for size 96 the band covers rows 38 to 56.
        const bool band = y >= size * 2 / 5 && y < size * 3 / 5;
        for (int x = 0; x < size; ++x) {
            for (int shift = 16; shift >= 0; shift -= 8) {
                const double channel = ((colour >> shift) & 0xff) * shade;
                // Inside the band a channel keeps only a third of its distance from white, so 90
                // becomes 255 - 165 / 3 = 200. Both results stay within 0 to 255 and fit one byte.
                raw.push_back(static_cast<char>(band ? 255 - (255 - int(channel)) / 3 : int(channel)));
            }
        }
    }
    std::string header;
    SamplePng::appendBigEndian(header, std::uint32_t(size));
    SamplePng::appendBigEndian(header, std::uint32_t(size));
    // The length is given because the literal contains zero bytes; without it the string would end
    // after the second byte and the header would fall short of its 13 bytes.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, deflate, no filter, no interlace

    std::string png = "\x89PNG\r\n\x1a\n";
    SamplePng::appendChunk(png, "IHDR", header);
    SamplePng::appendChunk(png, "IDAT", zlibStored(raw));
    SamplePng::appendChunk(png, "IEND", {});
    return png;
}

std::string makeHtmlPage(const std::string &title, const std::string &body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-Hans\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body><h1>" + title + "</h1><p>" + body + "</p></body></html>\n";
}

// The part after serverBase must equal the path built in mediaFiles. Type 4 with
// cover/podcast-101.png gives serverBase followed by /cdn/image/cover/podcast-101.png, so
// serverBase carries no slash at its end.
std::string fullUrl(const std::string &serverBase, int baseUrlType, const std::string &url) {
    return serverBase + "/cdn/" + cdnFolder(baseUrlType) + "/" + url;
}

// The author's user id is made from the podcast's number, which is why it equals podcasterId in
// podcastJson. The avatar reuses the podcast cover, so no separate file is needed.
Json authorJson(const std::string &server, const PodcastSeed &p) {
    return Json{{"id", userId(p.id)},
                {"name", p.author},
                {"avatarFullUrl", fullUrl(server, kImageBase, podcastCoverPath(p.id))},
                {"bio", std::string(p.name) + "主播"},
                {"verified", true},
                {"roleType", 1}};
}

// The brief form is what episodes and albums embed; the full form adds counts, tags and the
// podcaster for the catalogue's own podcast list.
Json podcastJson(const std::string &server, const PodcastSeed &p, bool brief) {
    const std::string logo = podcastCoverPath(p.id);
    Json podcast = {{"id", podcastId(p.id)},
                    {"podcasterId", userId(p.id)},
                    {"name", p.name},
                    {"oneWord", p.oneWord},
                    {"description", p.description},
                    {"logo", logo},
                    {"logoBaseUrlType", kImageBase},
                    {"logoFullUrl", fullUrl(server, kImageBase, logo)},
                    {"commentsEnabled", p.commentsEnabled}};
    if (brief)
        return podcast;
    // The episodes are counted from the seeds so that the play count follows them: podcast 101 has
    // four, which gives 12.2万.
    int episodes = 0;
    for (const EpisodeSeed &e : episodeSeeds())
        episodes += e.podcastId == p.id ? 1 : 0;
    podcast["displayId"] = std::to_string(p.id);
    podcast["language"] = "zh-Hans";
    podcast["playedCountStr"] = std::to_string(episodes * 3) + ".2万";
    podcast["podcastType"] = 1;
    podcast["rank"] = p.id - 100;
    podcast["subscriptionCount"] = 1200 + p.id;
    podcast["likedCount"] = 300 + p.id;
    podcast["sharedCount"] = 40;
    podcast["stopped"] = false;
    podcast["verified"] = true;
    podcast["blocked"] = false;
    podcast["creationTime"] = "2023-09-01T08:00:00Z";
    Json tags = Json::array();
    int tagIndex = 0;
    for (const char *tag : p.tags) {
        ++tagIndex;
        // The tag's own id is the podcast number times ten plus the tag's position from 1, so
        // podcast 101 gets 1011 and 1012. Ten or more tags would run into the next podcast's
        // numbers.
        tags.push_back(Json{{"id", sampleId(0x7a600000, p.id * 10 + tagIndex)},
                            {"tagId", sampleId(0x7a900000, tagIndex)},
                            {"podcastId", podcastId(p.id)},
                            {"tagName", tag}});
    }
    podcast["podcastTags"] = std::move(tags);
    podcast["podcaster"] = authorJson(server, p);
    return podcast;
}

// Numbers the attachment as owner times ten plus index, with index starting at 1: episode 1008
// gets 10081 to 10083. That leaves room for nine per owner. A missing description is sent as null.
Json attachmentJson(const std::string &server, const AttachmentSeed &a, int ownerId, int index) {
    return Json{{"id", sampleId(0xa77ac000, ownerId * 10 + index)},
                {"name", a.name},
                {"description", a.description ? Json(a.description) : Json(nullptr)},
                {"url", a.url},
                {"externalUrl", nullptr},
                {"fullUrl", fullUrl(server, a.baseUrlType, a.url)},
                {"resourceType", a.resourceType},
                {"baseUrlType", a.baseUrlType},
                {"entityId", episodeId(ownerId)},
                {"entityType", 1},
                {"useExternalUrl", false},
                {"creationTime", "2024-03-01T08:00:00Z"}};
}

// Produces the full episode record with a brief podcast inside. Its album fields come from
// albumOf, so an episode in no album gets null for both.
Json episodeJson(const std::string &server, const EpisodeSeed &e) {
    const PodcastSeed &p = podcastSeed(e.podcastId);
    const AlbumSeed *album = albumOf(e.id);
    // The day is the id modulo 28 plus one, so it is valid in any month: 1008 falls on 2024-03-01
    // and 1001 on 2024-03-22. The zero is added when the remainder is below 9, that is for days 1
    // to 9.
    const std::string publishDate =
        "2024-03-" + std::string(e.id % 28 < 9 ? "0" : "") + std::to_string(e.id % 28 + 1) + "T08:00:00Z";
    std::string url;
    int baseUrlType = 0;
    std::size_t size = 0;
    std::string externalUrl;
    // Picks where the episode's own media lives, and must match the files that mediaFiles adds for
    // the same type. An unknown type is treated as audio, as with episode 1003. Pictures keep size
    // 0.
    switch (e.type) {
    case kUnknown:
    case kAudio:
        url = audioPath(e.id);
        baseUrlType = kPodcastEpisodeBase;
        size = wavSize(e.seconds);
        break;
    case kVideo:
        // A video episode must have at least one attachment, and the first must be the video under
        // kVideoBase; front on an empty list is undefined.
        url = e.attachments.front().url;
        baseUrlType = kVideoBase;
        // The video is generated only to measure it. The length has to be above 0, because
        // mediaFiles makes a 3-second clip for an episode of 0 seconds and the sizes would then
        // differ.
        size = makeY4mVideo(e.seconds).size();
        break;
    case kArticle:
    case kOther:
        url = articlePath(e.id);
        baseUrlType = kHtmlBase;
        // A non-empty externalUrl also switches useExternalUrl on further down, so pages are the
        // only episodes that ask to be opened by external address.
        externalUrl = fullUrl(server, kHtmlBase, url);
        break;
    case kImage:
        url = picturePath(e.id);
        baseUrlType = kImageBase;
        break;
    }
    Json attachments = Json::array();
    for (std::size_t i = 0; i < e.attachments.size(); ++i)
        attachments.push_back(attachmentJson(server, e.attachments[i], e.id, int(i) + 1));

    Json episode = {{"id", episodeId(e.id)},
                    {"podcastId", podcastId(e.podcastId)},
                    {"name", e.title},
                    {"albumId", album ? Json(albumId(album->id)) : Json(nullptr)},
                    {"albumName", album ? Json(album->name) : Json(nullptr)},
                    {"description", e.description},
                    {"duration", e.seconds},
                    {"size", size},
                    {"logo", podcastCoverPath(e.podcastId)},
                    {"logoFullUrl", fullUrl(server, kImageBase, podcastCoverPath(e.podcastId))},
                    {"playedCountStr", std::to_string(e.id % 17 + 1) + ".3万"},
                    {"url", url},
                    {"externalUrl", externalUrl.empty() ? Json(nullptr) : Json(externalUrl)},
                    {"fullUrl", fullUrl(server, baseUrlType, url)},
                    {"useExternalUrl", !externalUrl.empty()},
                    {"baseUrlType", baseUrlType},
                    {"publishDate", publishDate},
                    {"attachments", std::move(attachments)},
                    {"podcast", podcastJson(server, p, true)},
                    {"currentDuration", 0},
                    {"episodeType", e.type},
                    {"rank", e.id - 1000},
                    {"likedCount", (e.id * 7) % 100},
                    {"sharedCount", e.id % 9},
                    {"downloadCount", e.id % 13},
                    {"blocked", false},
                    {"creationTime", publishDate},
                    {"episodeTags", Json::array({{{"id", sampleId(0x7a700000, e.id)},
                                                  {"tagId", sampleId(0x7a900000, 1)},
                                                  {"episodeId", episodeId(e.id)},
                                                  {"tagName", p.tags.front()}}})}};
    if (e.type == kVideo)
        episode["videoOrientation"] = 0;
    return episode;
}

// Embeds a complete episode record for every entry, so the long album carries 61 of them. The
// total length is summed from the episodes found: album 201 gives 6 + 5 = 11 seconds.
Json albumJson(const std::string &server, const AlbumSeed &a) {
    const PodcastSeed &p = podcastSeed(a.podcastId);
    const std::string logo = albumCoverPath(a.id);
    int seconds = 0;
    Json entries = Json::array();
    int sort = 0;
    for (int id : a.episodeIds) {
        for (const EpisodeSeed &e : episodeSeeds()) {
            if (e.id != id)
                continue;
            seconds += e.seconds;
            // The sort number is raised here and read again below for the sort field. Braced lists
            // are evaluated left to right, so both see the same value; moving the id after sort
            // would break that. Album 201 gets entries 20101 and 20102, and 99 entries fit before
            // the next album's numbers.
            entries.push_back(Json{{"id", sampleId(0xae000000, a.id * 100 + ++sort)},
                                   {"albumId", albumId(a.id)},
                                   {"episodeId", episodeId(e.id)},
                                   {"podcastName", p.name},
                                   {"albumName", a.name},
                                   {"sort", sort},
                                   {"episode", episodeJson(server, e)}});
        }
    }
    Json album = {{"id", albumId(a.id)},
                  {"name", a.name},
                  {"description", a.description},
                  {"logo", logo},
                  {"logoFullUrl", fullUrl(server, kImageBase, logo)},
                  {"podcastId", podcastId(a.podcastId)},
                  {"podcast", podcastJson(server, p, true)},
                  {"playedCountStr", std::to_string(a.id % 10 + 2) + ".1万"},
                  {"episodeCount", a.episodeIds.size()},
                  {"totalLength", seconds},
                  {"likedCount", a.id - 150},
                  {"sharedCount", 12},
                  {"finished", true},
                  {"private", false},
                  {"blocked", false},
                  {"albumTags", a.tags},
                  {"albumGroupId", sampleId(0xa6000000, a.podcastId)},
                  {"albumGroup",
                   {{"id", sampleId(0xa6000000, a.podcastId)},
                    {"podcastId", podcastId(a.podcastId)},
                    {"name", "默认分组"},
                    {"isDefault", true},
                    {"hidden", false}}},
                  {"albumEpisodes", std::move(entries)}};
    // Of the seeds only album 202 takes this branch, and its record has no attachments key at all,
    // which lets a client meet both shapes.
    if (a.materialsUrl) {
        // No list: the album's own addresses stand for its materials.
        album["url"] = a.materialsUrl;
        album["fullUrl"] = fullUrl(server, kResourceBase, a.materialsUrl);
        album["externalUrl"] = nullptr;
        album["useExternalUrl"] = false;
    } else {
        Json attachments = Json::array();
        for (std::size_t i = 0; i < a.attachments.size(); ++i)
            attachments.push_back(attachmentJson(server, a.attachments[i], a.id, int(i) + 1));
        album["attachments"] = std::move(attachments);
    }
    return album;
}

struct MediaFile {
    std::string path; // under the server root
    std::string bytes;
    std::string contentType;
};

std::string textDocument(const std::string &title) {
    return title + "\n\n这是示例服务器生成的文档，供客户端打开和下载。\n";
}

// Generates every file afresh on each call and keeps no copy, so callers are free to move the
// bytes out. It walks the same seeds as the JSON functions, so a new kind of link there needs its
// file here.
std::vector<MediaFile> mediaFiles() {
    std::vector<MediaFile> files;
    const auto add = [&files](int baseUrlType, const std::string &url, std::string bytes, const char *type) {
        files.push_back({"/cdn/" + std::string(cdnFolder(baseUrlType)) + "/" + url, std::move(bytes), type});
    };
    for (const PodcastSeed &p : podcastSeeds())
        add(kImageBase, podcastCoverPath(p.id), makeCoverPng(96, p.colour), "image/png");
    for (const AlbumSeed &a : albumSeeds()) {
        add(kImageBase, albumCoverPath(a.id), makeCoverPng(96, a.colour), "image/png");
        if (a.materialsUrl)
            add(kResourceBase, a.materialsUrl, textDocument(std::string(a.name) + " 专辑资料"),
                "text/plain; charset=utf-8");
        for (const AttachmentSeed &d : a.attachments) {
            // Album attachments are either a tone or plain text, whatever their name ends in: the
            // .pdf, .docx, .xlsx and .zip files of album 340 are all served as text/plain, and its
            // .mp3 holds WAV data.
            if (d.resourceType == kAudioFile)
                add(d.baseUrlType, d.url, makeWavTone(4, 523, kWavRate), "audio/wav");
            else
                add(d.baseUrlType, d.url, textDocument(std::string(a.name) + " · " + d.name),
                    "text/plain; charset=utf-8");
        }
    }
    for (const EpisodeSeed &e : episodeSeeds()) {
        switch (e.type) {
        case kUnknown:
        case kAudio:
            add(kPodcastEpisodeBase, audioPath(e.id), makeWavTone(e.seconds, e.hz, kWavRate), "audio/wav");
            break;
        case kArticle:
        case kOther:
            add(kHtmlBase, articlePath(e.id), makeHtmlPage(e.title, e.description), "text/html; charset=utf-8");
            break;
        case kImage:
            add(kImageBase, picturePath(e.id), makeCoverPng(240, 0x8d6e63), "image/png");
            break;
        default:
            break; // a video episode's media is its video attachment
        }
        for (const AttachmentSeed &a : e.attachments) {
            switch (a.resourceType) {
            case kAudioFile:
                add(a.baseUrlType, a.url, makeWavTone(4, 784, kWavRate), "audio/wav");
                break;
            case kVideoFile:
                // An attached clip lasts as long as its episode, so the one for episode 1002 is 5
                // seconds; 3 seconds stand in when the episode has no length.
                add(a.baseUrlType, a.url, makeY4mVideo(e.seconds > 0 ? e.seconds : 3), "video/x-yuv4mpeg");
                break;
            case kTextHandout:
                add(a.baseUrlType, a.url, makeHtmlPage(std::string(e.title) + " · " + a.name, e.description),
                    "text/html; charset=utf-8");
                break;
            default:
                add(a.baseUrlType, a.url, textDocument(std::string(e.title) + " · " + a.name),
                    "text/plain; charset=utf-8");
                break;
            }
        }
    }
    return files;
}

} // namespace

// Every link in the result starts with serverBase, so a catalogue is usable only for the server it
// was made for. The viewer samples are added last, when all three lists are already filled from
// the seeds.
SampleCatalogue makeSampleCatalogue(const std::string &serverBase) {
    SampleCatalogue catalogue;
    for (const PodcastSeed &p : podcastSeeds())
        catalogue.podcasts.push_back(podcastJson(serverBase, p, false));
    for (const AlbumSeed &a : albumSeeds())
        catalogue.albums.push_back(albumJson(serverBase, a));
    for (const EpisodeSeed &e : episodeSeeds())
        catalogue.episodes.push_back(episodeJson(serverBase, e));
    appendViewerSamples(catalogue, serverBase);
    return catalogue;
}

namespace {

// Built on first use for the default port on the local host, and the one object that both
// sampleCatalogue and setSampleServerBase work on.
SampleCatalogue &processCatalogue() {
    static SampleCatalogue catalogue =
        makeSampleCatalogue("http://127.0.0.1:" + std::to_string(BuildSettings::kSampleServerPort));
    return catalogue;
}

} // namespace

// Needed when the server's base differs from the default, or the links would point elsewhere. The
// object's address stays the same but its contents are replaced without a lock, so nothing may be
// reading the catalogue during the call, and references to single records must not be kept across
// it.
void setSampleServerBase(const std::string &serverBase) {
    // Made again in place: handlers installed earlier hold a reference to this one object.
    processCatalogue() = makeSampleCatalogue(serverBase);
}

const SampleCatalogue &sampleCatalogue() {
    return processCatalogue();
}

// Sets up the health check, the candidate list, the faults and the files; the catalogue records
// themselves are read through sampleCatalogue. The candidate handler holds backend by reference
// and its own copy of the options, and a mirror named there must still exist when a request
// arrives.
void installSampleCatalogue(FakeBackend &backend, const SampleCdnOptions &cdn) {
    backend.routeJson("GET", "/health", R"({"ok":true})");
    // The CDN candidates: every media type on this server's own folder (and the mirror's after it), and this server
    // as the API. Built per request, as the ports are known only once the servers listen.
    backend.route("GET", "/api/podcast-management/cdn-baseurl/candidates", [&backend, cdn](const FakeRequest &) {
        const std::string base = backend.baseUrl();
        qy::ordered_json candidates = {{"configVersion", "sample-1"}, {"groups", qy::ordered_json::array()}};
        // The range matches the folder table in cdnFolder; a new type has to be added in both
        // places.
        for (int type = 1; type <= 7; ++type) {
            const std::string folder = std::string("/cdn/") + cdnFolder(type);
            std::string first = base + folder;
            // Refusal is made here and not as a route fault: the first address for episode audio
            // and video points to a port that refuses connections, while the mirror, if there is
            // one, still follows as the second candidate.
            if ((type == kPodcastEpisodeBase || type == kVideoBase) && cdn.fault == SampleCdnFault::refuse)
                first = "http://127.0.0.1:" + std::to_string(FakeBackend::refusedPort()) + folder;
            qy::ordered_json list = qy::ordered_json::array({first});
            if (cdn.mirror)
                list.push_back(cdn.mirror->baseUrl() + folder);
            candidates["groups"].push_back({{"baseUrlType", type}, {"candidates", list}, {"isFallback", false}});
        }
        candidates["apiHosts"] = {base};
        return FakeResponse{200, candidates.dump(), "application/json", {}};
    });
    // Faults cover only the episode audio and video folders. Covers, pages and documents keep
    // working, and so does attached audio, which is stored under the resource folder.
    for (const int type : {kPodcastEpisodeBase, kVideoBase}) {
        const std::string media = std::string("/cdn/") + cdnFolder(type) + "/*";
        // Hanging holds the headers back for ten minutes. Cutting drops the connection after 65536
        // bytes, which lies between a 4-second tone of 64044 bytes and a 5-second one of 80044, so
        // the 3-second generated episodes are too short to show it.
        if (cdn.fault == SampleCdnFault::hang)
            backend.fault("GET", media, FakeFault{.delayBeforeHeadersMs = 10 * 60 * 1000});
        else if (cdn.fault == SampleCdnFault::missing)
            backend.fault("GET", media, FakeFault{.status = 404});
        else if (cdn.fault == SampleCdnFault::cut)
            backend.fault("GET", media, FakeFault{.dropAfterBytes = 64 * 1024});
    }
    for (MediaFile &file : mediaFiles())
        backend.serveFile(file.path, std::move(file.bytes), file.contentType);
}

// Serves the same paths as the main server but with no faults and no JSON routes, so a client that
// gives up on the first candidate finds the identical file here.
void installSampleMediaMirror(FakeBackend &mirror) {
    for (MediaFile &file : mediaFiles())
        mirror.serveFile(file.path, std::move(file.bytes), file.contentType);
}
