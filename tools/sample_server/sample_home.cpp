/*
 * Answers the home and category tab requests with JSON computed afresh from the sample catalogue
 * on each request. Categories and hot tags are not stored with their ids: an id is derived from a
 * number, and a request's id is resolved by deriving the candidates again and comparing. List
 * handlers build the full list first and let the paging helper cut out the requested part. The
 * handlers outlive the install calls, so they hold copies of what they need, except the backend,
 * which is held by reference.
 */
#include "sample_home.h"

#include "fake_backend.h"
#include "generated/build_settings.h"
#include "sample_catalogue.h"
#include "sample_collections.h"
#include "sample_paging.h"
#include "sample_search.h"

#include "json/json.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

using Json = qy::ordered_json;
using SamplePaging::guid;
using SamplePaging::json;
using SamplePaging::page;
using SamplePaging::text;

namespace {

constexpr const char *kHome = "/api/podcast-management/flutter-home/";

std::string path(const char *name) {
    return std::string(kHome) + name;
}

// The number n is the category's identity: its id and rank come from it, and for the first three
// it also selects the albums. A podcastIndex of -1 becomes the largest size_t, so it is out of
// range for every catalogue and means no podcast.
struct CategorySeed {
    int n;
    const char *name;
    std::size_t podcastIndex; // the catalogue podcast whose albums it lists
};

// The numbers must match those SampleCollections::categoryAlbums expects; the third has no albums
// there.
const std::vector<CategorySeed> kCategories = {{1, "城市生活", 0}, {2, "故事", 1}, {3, "读书", 2}};

// Top categories without albums of their own, after the three above: with them the server lists more top
// categories (16) than the home strip keeps (15).
const std::vector<const char *> kMoreTopCategories = {"音乐", "历史", "科技", "健康", "亲子", "旅行", "美食",
                                                      "电影", "体育", "商业", "艺术", "自然", "语言"};

// The home tab's last block, whose albums page lists every album of the catalogue.
const CategorySeed kEveryAlbum{int(kCategories.size() + kMoreTopCategories.size()) + 1, "全部专辑", std::size_t(-1)};

Json categoryJson(const CategorySeed &c) {
    return Json{{"id", guid(0xca7e0000, c.n)},
                {"name", c.name},
                {"categoryType", 1},
                {"rank", c.n},
                {"description", std::string(c.name) + "类节目"},
                {"hidden", false},
                {"home", true},
                {"top", true},
                {"creationTime", "2023-09-01T08:00:00Z"}};
}

// Finds only the three categories with content. The further top categories and the block of every
// album give null, which callers answer with an empty list. The pointer refers to the constant
// list, so it stays valid after the call.
const CategorySeed *categoryById(const std::string &id) {
    for (const CategorySeed &c : kCategories) {
        if (guid(0xca7e0000, c.n) == id)
            return &c;
    }
    return nullptr;
}

Json albumsOf(const CategorySeed &c) {
    return SampleCollections::categoryAlbums(sampleCatalogue(), c.n);
}

// Empty strings become JSON null, so a caller leaves out whatever its kind does not use. As called
// here, types 1, 2 and 5 carry the id of a podcast, an episode or an album, while 8 and 9 carry a
// link. The relative imageUrl is made from n and is present only together with the full one.
Json banner(int n, int contentType, const std::string &contentId, const std::string &link, const std::string &image,
            const std::string &title, const std::string &description) {
    return Json{{"id", guid(0xba770000, n)},
                {"contentType", contentType},
                {"contentId", contentId.empty() ? Json(nullptr) : Json(contentId)},
                {"link", link.empty() ? Json(nullptr) : Json(link)},
                {"imageUrl", image.empty() ? Json(nullptr) : Json("banner/" + std::to_string(n) + ".png")},
                {"imageFullUrl", image.empty() ? Json(nullptr) : Json(image)},
                {"title", title},
                {"description", description}};
}

// One banner of each kind a tap acts on. The in-app page is one of this server's own.
Json homeBanners(const std::string &serverBase) {
    const SampleCatalogue &c = sampleCatalogue();
    Json banners = Json::array();
    if (!c.podcasts.empty())
        banners.push_back(banner(1, 1, text(c.podcasts[0], "id"), "", text(c.podcasts[0], "logoFullUrl"),
                                 text(c.podcasts[0], "name"), text(c.podcasts[0], "description")));
    // A banner is left out when the catalogue is too small for its index; the others keep their
    // numbers and so their ids.
    if (c.episodes.size() > 3)
        banners.push_back(banner(2, 2, text(c.episodes[3], "id"), "", text(c.episodes[3], "logoFullUrl"),
                                 text(c.episodes[3], "name"), text(c.episodes[3], "description")));
    if (c.albums.size() > 1)
        banners.push_back(banner(3, 5, text(c.albums[1], "id"), "", text(c.albums[1], "logoFullUrl"),
                                 text(c.albums[1], "name"), text(c.albums[1], "description")));
    // Shared by both link banners, which have no content of their own to take a picture from.
    // Without a third podcast it is empty and their images become null.
    const std::string picture = c.podcasts.size() > 2 ? text(c.podcasts[2], "logoFullUrl") : std::string();
    banners.push_back(banner(4, 8, "", serverBase + "/web/about.html", picture, "关于青屿听坊", "在应用里打开的网页"));
    banners.push_back(banner(5, 9, "", "https://www.example.com/", picture, "", "在浏览器里打开的网页"));
    return banners;
}

Json categoryBanners(const CategorySeed &category) {
    const SampleCatalogue &c = sampleCatalogue();
    Json banners = Json::array();
    // Keeps a category whose podcast the catalogue lacks from reading past the end; it then has no
    // podcast banner.
    if (category.podcastIndex < c.podcasts.size()) {
        const Json &podcast = c.podcasts[category.podcastIndex];
        banners.push_back(banner(10 + category.n, 1, text(podcast, "id"), "", text(podcast, "logoFullUrl"),
                                 text(podcast, "name"), text(podcast, "description")));
    }
    for (const Json &album : albumsOf(category))
        banners.push_back(banner(20 + category.n, 5, text(album, "id"), "", text(album, "logoFullUrl"),
                                 text(album, "name"), text(album, "description")));
    return banners;
}

// Also the cap on the names collected: once it is reached, later tags and themes are dropped.
constexpr std::size_t kHotTagCount = 23;
constexpr const char *kStationSuffix = "电台";

// The hot tags: the tags of the catalogue's podcasts, each once, in order of first use, then the themes of the
// generated podcasts ("长夜" of "长夜电台"), 23 in all: pages of 10, 10 and 3.
std::vector<std::string> tagNames() {
    // The order must be the same on each call, because hotTags makes a tag's id from its position
    // and episodesWithTag works back from the id to the position. That is why a vector with a
    // linear search is used rather than a sorted set.
    std::vector<std::string> names;
    const auto add = [&names](const std::string &name) {
        if (!name.empty() && names.size() < kHotTagCount && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    for (const Json &podcast : sampleCatalogue().podcasts) {
        const auto tags = podcast.find("podcastTags");
        if (tags == podcast.end() || !tags->is_array())
            continue;
        for (const Json &tag : *tags)
            add(text(tag, "tagName"));
    }
    const std::string suffix = kStationSuffix;
    // A second pass, so that the real tags of all podcasts come before the themes and take the
    // places first if there are more than 23 names.
    for (const Json &podcast : sampleCatalogue().podcasts) {
        const std::string name = text(podcast, "name");
        // Sizes count bytes, and the suffix is compared as bytes, so the cut falls exactly where
        // the suffix starts. The strict comparison skips a podcast named with the suffix alone,
        // whose theme would be empty.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            add(name.substr(0, name.size() - suffix.size()));
    }
    return names;
}

Json hotTags() {
    Json tags = Json::array();
    const std::vector<std::string> names = tagNames();
    // Ids count from 1: the first name has number 1 and the last of 23 has number 23.
    for (std::size_t i = 0; i < names.size(); ++i)
        tags.push_back(Json{{"id", guid(0x7a700000, int(i) + 1)}, {"name", names[i]}, {"description", "热门标签"}});
    return tags;
}

// A podcast carries a tag when the tag is one of its own or the theme its name starts with.
bool podcastHasTag(const Json &podcast, const std::string &name) {
    // A podcast without the key counts as having no tags and can still match by its name below.
    for (const Json &tag : podcast.value("podcastTags", Json::array())) {
        if (text(tag, "tagName") == name)
            return true;
    }
    // The whole name must match: "长夜" fits "长夜电台" but not a longer name that merely begins with
    // it.
    return text(podcast, "name") == name + kStationSuffix;
}

// Goes from the tag id to its name, from the name to the podcasts carrying it, and from those to
// their episodes, in catalogue order. An id that matches no tag leaves the name empty, so the
// result is an empty list and not an error.
Json episodesWithTag(const std::string &tagId) {
    const std::vector<std::string> names = tagNames();
    std::string name;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (guid(0x7a700000, int(i) + 1) == tagId)
            name = names[i];
    }
    const SampleCatalogue &c = sampleCatalogue();
    std::vector<std::string> podcasts;
    for (const Json &podcast : c.podcasts) {
        // The empty name is excluded because podcastHasTag would match it to a podcast named with
        // the suffix alone.
        if (!name.empty() && podcastHasTag(podcast, name))
            podcasts.push_back(text(podcast, "id"));
    }
    Json episodes = Json::array();
    for (const Json &episode : c.episodes) {
        if (std::find(podcasts.begin(), podcasts.end(), text(episode, "podcastId")) != podcasts.end())
            episodes.push_back(episode);
    }
    return episodes;
}

// The home tab's category blocks: the three categories and one of every album, holding 5, 7, 8 and 20 albums, so
// that the blocks show 5, 6, 8 and 8 of them. The albums are the catalogue's own, each known by its id.
Json homeCategoryBlocks() {
    const Json &albums = sampleCatalogue().albums;
    // Takes up to count albums starting at from and stops at the end of the catalogue, so a small
    // catalogue gives shorter or empty blocks.
    const auto firstAlbums = [&albums](std::size_t from, std::size_t count) {
        Json some = Json::array();
        for (std::size_t i = from; i < from + count && i < albums.size(); ++i)
            some.push_back(albums[i]);
        return some;
    };
    Json blocks = Json::array();
    const std::size_t counts[] = {5, 7, 8};
    // Moves on by each block's size, so the three categories share no album: they take indexes 0
    // to 4, 5 to 11 and 12 to 19. The last block starts at 0 again and repeats those twenty.
    std::size_t from = 0;
    for (std::size_t i = 0; i < kCategories.size() && i < std::size(counts); ++i) {
        blocks.push_back(Json{{"category", categoryJson(kCategories[i])}, {"albums", firstAlbums(from, counts[i])}});
        from += counts[i];
    }
    blocks.push_back(Json{{"category", categoryJson(kEveryAlbum)}, {"albums", firstAlbums(0, 20)}});
    return blocks;
}

// The three numbers of MAJOR.MINOR.PATCH, or none.
std::optional<std::array<int, 3>> versionParts(const std::string &text) {
    std::array<int, 3> parts{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first two parts end at a dot and the last runs to the end of the text. In "0.2.0"
        // the parts are at 0, 2 and 4; "1.2" fails because no second dot is found.
        const std::size_t end = i + 1 < parts.size() ? text.find('.', at) : text.size();
        // Refuses an empty part, as in "1..2", and one longer than four characters, which also
        // keeps the value within an int.
        if (end == std::string::npos || end == at || end - at > 4)
            return std::nullopt;
        const std::optional<long long> part = SamplePaging::number(text.substr(at, end - at));
        if (!part || *part < 0)
            return std::nullopt;
        parts[i] = int(*part);
        at = end + 1;
    }
    return parts;
}

// The latest version as the service describes it: this build's own unless an offer names another.
Json latestVersion(const FakeRequest &request, const std::string &version) {
    // A version that cannot be read is still served under its own text, with a versionCode of 0.
    const std::array<int, 3> parts = versionParts(version).value_or(std::array<int, 3>{0, 0, 0});
    return Json{{"id", guid(0x7e500000, 1)},
                {"versionNumber", version},
                {"versionCode", parts[0] * 10000 + parts[1] * 100 + parts[2]},
                {"releaseNotes", "· 新增频道与直播\n· 首页推荐更贴心\n· 修复了一些问题"},
                {"forceUpdate", false},
                {"platformType", SamplePaging::number(request.queryParam("platformType")).value_or(0)},
                {"releaseDate", "2026-12-01T08:00:00Z"}};
}

void routeLatestVersion(FakeBackend &backend, const std::string &version) {
    // The version is captured by value because the handler runs long after the caller's string may
    // be gone.
    backend.route("GET", path("get-latest-version"),
                  [version](const FakeRequest &request) { return json(latestVersion(request, version)); });
}

} // namespace

// Returns the text unchanged when its three parts can be read. The reason is written only on
// refusal, so on success why keeps what it held.
std::optional<std::string> parseSampleOfferedVersion(const std::string &text, std::string *why) {
    if (versionParts(text))
        return text;
    if (why)
        *why = "not a version (MAJOR.MINOR.PATCH, e.g. 0.2.0): " + text;
    return std::nullopt;
}

void installSampleUpdateOffer(FakeBackend &backend, const std::string &version) {
    // Registers the same path as installSampleHome does. The version is not checked here, so it
    // should have passed parseSampleOfferedVersion first.
    routeLatestVersion(backend, version);
}

void installSampleHome(FakeBackend &backend, FakeTokenAccounts tokenAccounts) {
    // The base URL is asked for on each request, not at install time. The captured reference means
    // the backend must still exist whenever the handler runs.
    backend.route("GET", path("get-home-banners"), [&backend](const FakeRequest &) {
        return json(Json{{"items", homeBanners(backend.baseUrl())}});
    });
    backend.route("GET", path("get-home-category-albums"), [](const FakeRequest &) {
        return json(Json{{"items", homeCategoryBlocks()}});
    });
    backend.route("GET", path("get-top-categories"), [](const FakeRequest &) {
        Json categories = Json::array();
        for (const CategorySeed &c : kCategories)
            categories.push_back(categoryJson(c));
        // Numbering goes on from the three categories: the increment comes before use, so the
        // further ones get 4 to 16 and the block of every album keeps 17 to itself.
        int n = int(kCategories.size());
        for (const char *name : kMoreTopCategories)
            categories.push_back(categoryJson(CategorySeed{++n, name, std::size_t(-1)}));
        return json(Json{{"items", std::move(categories)}});
    });
    backend.route("GET", path("get-top-category-banners"), [](const FakeRequest &request) {
        const CategorySeed *category = categoryById(request.queryParam("CategoryId"));
        // An unknown category answers with an empty list and a normal status.
        return json(Json{{"items", category ? categoryBanners(*category) : Json::array()}});
    });
    backend.route("GET", path("get-top-category-albums"), [](const FakeRequest &request) {
        Json blocks = Json::array();
        // The answer holds one block or none. The third category still gets its block, with an
        // empty album list, while an unknown id gets no block at all.
        if (const CategorySeed *category = categoryById(request.queryParam("CategoryId")))
            blocks.push_back(Json{{"category", categoryJson(*category)}, {"albums", albumsOf(*category)}});
        return json(Json{{"items", std::move(blocks)}});
    });
    backend.route("GET", path("get-today-episodes"), [](const FakeRequest &request) {
        return json(page(SampleCollections::todayEpisodes(sampleCatalogue()), request));
    });
    backend.route("GET", path("get-hot-tags"),
                  [](const FakeRequest &request) { return json(page(hotTags(), request)); });
    backend.route("GET", path("get-home-tag-episodes"), [](const FakeRequest &request) {
        return json(page(episodesWithTag(request.queryParam("TagId")), request));
    });
    backend.route("GET", path("get-albums-by-category-id"), [](const FakeRequest &request) {
        // Has to be tested apart, since categoryById does not know this category and would lead to
        // an empty page.
        if (request.queryParam("CategoryId") == guid(0xca7e0000, kEveryAlbum.n))
            return json(page(sampleCatalogue().albums, request));
        const CategorySeed *category = categoryById(request.queryParam("CategoryId"));
        return json(page(category ? albumsOf(*category) : Json::array(), request));
    });
    // The category tab: its rail and the podcasts of a category, paged.
    backend.route("GET", "/api/podcast-management/category/flutter/podcast-categories", [](const FakeRequest &) {
        return json(Json{{"items", SampleSearch::podcastCategories()}});
    });
    backend.route("GET", "/api/podcast-management/podcast/flutter/by-category-id", [](const FakeRequest &request) {
        return json(
            page(SampleSearch::podcastsOfCategory(sampleCatalogue(), request.queryParam("CategoryId")), request));
    });
    // A guest has no comments and no subscriptions, so nothing new in them.
    const auto signedInCount = [tokenAccounts](int count) {
        // Returns a handler with its own copy of the accounts and the count. The count is fixed,
        // so repeated requests by a signed-in caller get the same number.
        return [tokenAccounts, count](const FakeRequest &request) {
            return json(Json{{"count", fakeSignedInAs(request, tokenAccounts) ? count : 0}});
        };
    };
    backend.route("GET", path("get-comment-new-notifications-count"), signedInCount(2));
    backend.route("GET", path("get-subscription-new-episodes-count"), signedInCount(3));
    routeLatestVersion(backend, BuildSettings::kAppVersion);
    backend.route("POST", path("create-podcast-user-tags"), [tokenAccounts](const FakeRequest &request) {
        // Checked before the body is read, so a guest is told to sign in even when the body is
        // malformed.
        if (!fakeSignedInAs(request, tokenAccounts))
            return fakeSignInFirst();
        // Text that does not parse throws and is swallowed, and JSON of the wrong shape simply
        // falls through; both end at the 400 below. An empty tagIds array is accepted, and the
        // tags are neither looked up nor kept.
        try {
            const Json body = qy::parseJson(request.body);
            if (body.is_object() && body.contains("tagIds") && body.at("tagIds").is_array())
                return json(Json::object());
        } catch (const std::exception &) {
        }
        return json(Json{{"error", {{"message", "请求格式错误"}}}}, 400);
    });
}
