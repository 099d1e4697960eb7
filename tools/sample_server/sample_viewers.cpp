/*
 * Adds a picture episode and an article episode to a catalogue, and serves the files they point
 * to. The two halves meet only in the path constants: the episodes carry full addresses built from
 * them, and the backend registers the same paths under /cdn/. The server base given to the
 * catalogue therefore has to be the address of the backend the files are installed on.
 */
#include "sample_viewers.h"

#include "fake_backend.h"
#include "sample_catalogue.h"
#include "sample_viewer_media.h"

#include <cstdio>

namespace {
using Json = qy::ordered_json;

constexpr int kImageEpisode = 1013;
constexpr int kArticleEpisode = 1014;

// Eight hex digits, sixteen fixed characters and twelve decimal digits make 36, which fits the
// buffer with its terminator. Episode 1013 becomes e0150de0-0000-4000-8000-000000001013; the
// screenshot tool finds episodes by that padded ending.
std::string guid(unsigned kind, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012d", kind, n);
    return text;
}
std::string episodeId(int n) {
    return guid(0xe0150de0, n);
}

// Relative to a CDN folder and without a leading slash, which the code joining them supplies.
const char *const kCover = "cover/lighthouse.webp";
const char *const kPanorama = "picture/ep1013-panorama.webp";
const char *const kNotes = "doc/ep1013-notes.pdf";
const char *const kArticlePage = "article/ep1014.html";

std::string cdn(const std::string &server, const char *folder, const std::string &url) {
    return server + "/cdn/" + folder + "/" + url;
}

// The id number is owner * 10 + index, so 1013 and 1 give 10131. An index must stay below 10: 11
// would give 10141, the first attachment of episode 1014.
Json attachment(const std::string &server, int owner, int index, const char *name, int resourceType, int baseUrlType,
                const char *folder, const char *url) {
    return Json{{"id", guid(0xa77ac000, owner * 10 + index)},
                {"name", name},
                {"description", nullptr},
                {"url", url},
                {"externalUrl", nullptr},
                {"fullUrl", cdn(server, folder, url)},
                {"resourceType", resourceType},
                {"baseUrlType", baseUrlType},
                {"entityId", episodeId(owner)},
                {"entityType", 1},
                {"useExternalUrl", false},
                {"creationTime", "2024-03-20T08:00:00Z"}};
}

// The picture's relative address climbs from /cdn/html/article/ to /cdn/, which leads to the cover
// served under /cdn/image/. Moving the page to another depth breaks it.
const char *const kArticleHtml = R"(<!DOCTYPE html>
<html lang="zh-Hans"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>岛上的一天</title>
<style>
body { margin: 0; font-family: "Noto Sans CJK SC", sans-serif; color: #263238; background: #fff; }
main { max-width: 680px; margin: 0 auto; padding: 24px 20px 48px; line-height: 1.8; }
h1 { font-size: 26px; margin: 8px 0 4px; }
.meta { color: #78909c; font-size: 14px; margin-bottom: 20px; }
img { width: 100%; border-radius: 12px; }
blockquote { margin: 20px 0; padding: 8px 16px; border-left: 4px solid #2a9d8f; background: #f1f8f7; color: #455a64; }
a { color: #2a7f76; }
</style></head>
<body><main>
<h1>岛上的一天</h1>
<div class="meta">灯塔夜话 · 2024年3月20日</div>
<img src="../../image/cover/lighthouse.webp" alt="灯塔">
<p>清晨五点，渡轮还没有靠岸，岛上的灯塔已经熄灭了最后一圈光。守塔人老周说，这是他一天里最安静的时刻：海水退到礁石下面，鸟群从东边飞过来，远处的渔船一艘接一艘地亮起灯。</p>
<blockquote>“灯塔不是为了被看见，而是为了让别人看见路。”</blockquote>
<p>上午，我们跟着他爬上一百二十级台阶，擦拭透镜、检查电池、在值班本上写下风向和能见度。他的字很小，一页纸能写满一个星期。</p>
<p>下午的潮水带来了新的漂流物：一只玻璃瓶、几段缆绳，还有一块写着外文的木牌。老周把它们排在屋檐下，说等攒够了，就办一个小小的展览。</p>
<p>想告诉我们你在海边的故事？欢迎<a href="mailto:stories@example.com">写信给编辑部</a>。</p>
</main></body></html>
)";
} // namespace

// Call it once per catalogue, as a second call would append the same two ids again. Without an
// episode of type 3 to copy, the catalogue stays as it was.
void appendViewerSamples(SampleCatalogue &catalogue, const std::string &serverBase) {
    // The shape of every other episode of the book podcast, with its own id, kind, addresses and attachments.
    Json templateEpisode;
    // There is no break, so the last match wins. It is copied, which keeps it valid when the list
    // grows below.
    for (const Json &episode : catalogue.episodes) {
        if (episode.value("episodeType", 0) == 3)
            templateEpisode = episode;
    }
    if (templateEpisode.is_null())
        return;

    Json image = templateEpisode;
    image["id"] = episodeId(kImageEpisode);
    image["name"] = "海边的灯塔（图集）";
    image["description"] = "拍摄说明与一张灯塔全景照片。";
    image["episodeType"] = 5;
    image["url"] = kCover;
    image["baseUrlType"] = 4;
    image["fullUrl"] = cdn(serverBase, "image", kCover);
    image["externalUrl"] = nullptr;
    image["useExternalUrl"] = false;
    image["logo"] = kCover;
    image["logoFullUrl"] = cdn(serverBase, "image", kCover);
    image["rank"] = kImageEpisode - 1000;
    image["attachments"] = Json::array({
        attachment(serverBase, kImageEpisode, 1, "拍摄说明.pdf", 9, 5, "resource", kNotes),
        attachment(serverBase, kImageEpisode, 2, "灯塔全景", 5, 4, "image", kPanorama),
    });
    catalogue.episodes.push_back(std::move(image));

    // Starts again from the template, not from the picture episode, which has been moved away. The
    // episodeType of 3 is kept from the template.
    Json article = templateEpisode;
    article["id"] = episodeId(kArticleEpisode);
    article["name"] = "岛上的一天";
    article["description"] = "跟着守塔人过一天：擦透镜、记风向、收集潮水带来的漂流物。";
    article["url"] = kArticlePage;
    article["baseUrlType"] = 3;
    article["fullUrl"] = cdn(serverBase, "html", kArticlePage);
    article["externalUrl"] = cdn(serverBase, "html", kArticlePage);
    article["logo"] = kCover;
    article["logoFullUrl"] = cdn(serverBase, "image", kCover);
    article["rank"] = kArticleEpisode - 1000;
    // Replaces whatever attachments the template brought along.
    article["attachments"] = Json::array();
    catalogue.episodes.push_back(std::move(article));
}

// The media names are flat and differ from the served paths. An unknown name yields empty text, so
// a misspelt one shows up as an empty file, not as a build error.
void installSampleViewers(FakeBackend &backend) {
    backend.serveFile(std::string("/cdn/image/") + kCover, sampleViewerMedia("cover-lighthouse.webp"), "image/webp");
    backend.serveFile(std::string("/cdn/image/") + kPanorama, sampleViewerMedia("ep1013-panorama.webp"), "image/webp");
    backend.serveFile(std::string("/cdn/resource/") + kNotes, sampleViewerMedia("ep1013-notes.pdf"), "application/pdf");
    backend.serveFile(std::string("/cdn/html/") + kArticlePage, kArticleHtml, "text/html; charset=utf-8");
}
