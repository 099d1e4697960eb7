/*
 * Answers the channel routes of the sample server with JSON built on each request from a fixed
 * table of channel seeds. A handler finds the seed by key or id, builds the channel's full list or
 * a section's albums from the catalogue made for the backend's address, then cuts it to a count or
 * a page. The catalogues are the one state that requests share, built on first use under a lock
 * and only read afterwards. Routes must be installed on a backend that outlives its handlers,
 * since most of them hold a reference to it.
 */
#include "sample_channels.h"

#include "fake_backend.h"
#include "sample_catalogue.h"
#include "sample_livestreams.h"
#include "sample_paging.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using Json = qy::ordered_json;
using SamplePaging::guid;
using SamplePaging::json;
using SamplePaging::text;

namespace {

constexpr const char *kChannels = "/api/podcast-management/flutter-channel";

// Channel item kinds as they travel.
constexpr int kPodcast = 1;
constexpr int kEpisode = 2;
constexpr int kAlbum = 3;
constexpr int kAlbumCategory = 4;
constexpr int kLivestream = 5;

// n is the whole identity of a section: its id comes from n alone, so n must be unique across
// channels and not only within one. It also sets the catalogue album at which the section starts.
struct SectionSeed {
    int n;
    const char *title;
    int albumCount = 0; // entries of the section, catalogue albums repeating; 0: each album once
};

// n starts at 1, because n - 1 picks the banner's podcast and album and sets the rotation of the
// list. It also feeds the channel id, the banner ids and displayOrder, where 99 is already taken
// by the empty channel of /home.
struct ChannelSeed {
    int n;
    const char *key;
    const char *name;
    const char *description;
    std::vector<SectionSeed> sections;
    bool sendsFeaturedTotal;
    bool everyPodcast = false; // the list also names every other podcast, so it runs over three pages
};

const std::vector<ChannelSeed> kChannelSeeds = {
    {1, "morning", "晨间频道", "醒来后的第一段声音。", {{1, "晨间专辑", 45}, {2, "城市漫步"}}, true, true},
    {2, "stories", "故事频道", "睡前与夜里的故事。", {{3, "枕边故事"}}, false},
    {3, "reading", "读书频道", "慢慢读，慢慢听。", {{4, "读书会"}, {5, "经典选读"}}, true},
};

// The first argument keeps the id ranges apart, so channel 1 and section 1 get different ids
// although both pass 1 as the number.
std::string channelId(const ChannelSeed &c) {
    return guid(0xc4a70000, c.n);
}
std::string sectionId(const SectionSeed &s) {
    return guid(0x5ec70000, s.n);
}

// type is a Json and not an int so that one function can send a number, a text such as "2", or no
// kind at all. An empty subtitle or cover goes out as null, while an empty id stays an empty text.
Json item(Json type, const std::string &id, const std::string &title, const std::string &subtitle,
          const std::string &cover) {
    Json entry = Json::object();
    // A null type leaves the key out altogether instead of sending "itemType": null; section
    // albums rely on this.
    if (!type.is_null())
        entry["itemType"] = std::move(type);
    entry["itemId"] = id;
    entry["title"] = title;
    entry["subtitle"] = subtitle.empty() ? Json(nullptr) : Json(subtitle);
    entry["coverUrl"] = cover.empty() ? Json(nullptr) : Json(cover);
    return entry;
}

// The title and subtitle keys are parameters because the records differ: podcasts put "oneWord"
// under the title, the other kinds "description". The cover is read from "logoFullUrl" for all of
// them.
Json recordItem(int type, const Json &record, const char *titleKey, const char *subtitleKey) {
    return item(type, text(record, "id"), text(record, titleKey), text(record, subtitleKey),
                text(record, "logoFullUrl"));
}

// Every entry of a channel's list: all kinds the client opens, and three it skips (a kind it does not know, a
// kind sent as text, an entry without an id). Each channel starts at another place in the list.
// The catalogue with the addresses of the server that answers, so covers load from it on any port. Made once per
// server; handlers run on the server's threads.
const SampleCatalogue &catalogueAt(const std::string &serverBase) {
    // The lock is held while a catalogue is made, so two first requests for one address cannot
    // build it twice; the second waits and finds it ready.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SampleCatalogue>> made;
    std::lock_guard lock(mutex);
    std::unique_ptr<SampleCatalogue> &catalogue = made[serverBase];
    if (!catalogue)
        catalogue = std::make_unique<SampleCatalogue>(makeSampleCatalogue(serverBase));
    // The reference is used after the lock is released. That holds because entries are never
    // erased or replaced, and a catalogue does not change once made.
    return *catalogue;
}

// Builds the list in a fixed order (podcasts, episodes, albums, sections, livestreams), puts the
// odd entries in at set positions, then rotates the result by channel. Callers get the full list
// and shorten it themselves.
Json channelItems(const ChannelSeed &channel, const std::string &serverBase) {
    const SampleCatalogue &c = catalogueAt(serverBase);
    // The first three podcasts' content: enough for two pages, whatever else the catalogue holds.
    std::vector<std::string> podcastIds;
    for (std::size_t i = 0; i < c.podcasts.size() && i < 3; ++i)
        podcastIds.push_back(text(c.podcasts[i], "id"));
    const auto ofFirstPodcasts = [&podcastIds](const Json &record) {
        return std::find(podcastIds.begin(), podcastIds.end(), text(record, "podcastId")) != podcastIds.end();
    };
    std::vector<Json> entries;
    for (std::size_t i = 0; i < c.podcasts.size() && i < 3; ++i)
        entries.push_back(recordItem(kPodcast, c.podcasts[i], "name", "oneWord"));
    for (const Json &episode : c.episodes) {
        if (ofFirstPodcasts(episode))
            entries.push_back(recordItem(kEpisode, episode, "name", "description"));
    }
    for (const Json &album : c.albums) {
        if (ofFirstPodcasts(album))
            entries.push_back(recordItem(kAlbum, album, "name", "description"));
    }
    for (const SectionSeed &s : channel.sections)
        entries.push_back(item(kAlbumCategory, sectionId(s), s.title, "专辑合集", ""));
    // The two channels with streams of their own.
    const Json livestreams = sampleLivestreams(serverBase);
    for (std::size_t i = 0; i < livestreams.size() && i < 2; ++i)
        entries.push_back(recordItem(kLivestream, livestreams[i], "name", "description"));
    // Starts at index 3 because the first three podcasts already head the list; starting lower
    // would send them twice.
    if (channel.everyPodcast) {
        for (std::size_t i = 3; i < c.podcasts.size(); ++i)
            entries.push_back(recordItem(kPodcast, c.podcasts[i], "name", "oneWord"));
    }
    // Both inserts count from the head of the list, so the unknown kind ends up at index 2 and the
    // text kind at index 7. The second position is counted after the first insert, so swapping the
    // two lines would move the text kind to 8. The list must already hold at least six entries
    // here.
    entries.insert(entries.begin() + 2, item(9, guid(0x0dd00000, 1), "新栏目", "新版本里才能打开", ""));
    entries.insert(entries.begin() + 7, item("2", guid(0x0dd00000, 2), "类型写成了文字", "", ""));
    entries.push_back(item(kEpisode, "", "没有编号的条目", "", ""));
    // Channels 1, 2 and 3 shift by 0, 4 and 8. With 20 entries, channel 3 starts at entry 8,
    // reaches entry 19 and wraps round to end at entry 7. The size cannot be zero, as three
    // entries were just added.
    const std::size_t shift = (std::size_t(channel.n) - 1) * 4 % entries.size();
    Json list = Json::array();
    for (std::size_t i = 0; i < entries.size(); ++i)
        list.push_back(entries[(i + shift) % entries.size()]);
    return list;
}

// The albums of a section: entries without a kind, which the client takes for albums.
Json sectionAlbums(const SectionSeed &section, const std::string &serverBase) {
    Json albums = Json::array();
    const SampleCatalogue &c = catalogueAt(serverBase);
    const std::size_t count = section.albumCount > 0 ? std::size_t(section.albumCount) : c.albums.size();
    // The index wraps, so a section can be longer than the catalogue. With 10 albums, n 1 and a
    // count of 45, it runs from album 1 to 9, goes on at 0 and ends at album 5. The check for an
    // empty catalogue keeps the modulo from dividing by zero.
    for (std::size_t i = 0; i < count && !c.albums.empty(); ++i) {
        const Json &album = c.albums[(i + std::size_t(section.n)) % c.albums.size()];
        albums.push_back(item(nullptr, text(album, "id"), text(album, "name"), text(album, "description"),
                              text(album, "logoFullUrl")));
    }
    return albums;
}

// Accepts the short key or the id, so "morning" and that channel's guid lead to the same seed. The
// pointer stays valid because the seed table is constant; null means no such channel, and the
// handlers answer that with notFound.
const ChannelSeed *channelByKey(const std::string &key) {
    for (const ChannelSeed &c : kChannelSeeds) {
        if (key == c.key || key == channelId(c))
            return &c;
    }
    return nullptr;
}

long long queryNumber(const FakeRequest &request, const char *name, long long fallback) {
    return SamplePaging::number(request.queryParam(name)).value_or(fallback);
}

// A negative count is raised to 0 before the cast, since as an unsigned size it would become huge
// and let the whole list through. A count beyond the end returns everything.
Json firstOf(const Json &list, long long count) {
    Json first = Json::array();
    for (const Json &entry : list) {
        if (first.size() >= std::size_t(std::max(0LL, count)))
            break;
        first.push_back(entry);
    }
    return first;
}

// sectionAlbumCount limits only the albums sent inside each section; the featured list is always
// cut at six.
Json channelPage(const ChannelSeed &channel, const std::string &serverBase, long long sectionAlbumCount) {
    const SampleCatalogue &c = catalogueAt(serverBase);
    Json banners = Json::array();
    const std::size_t podcastIndex = std::size_t(channel.n - 1) % c.podcasts.size();
    const Json &podcast = c.podcasts[podcastIndex];
    // Banner ids leave ten numbers to each channel: channel 1 uses 11 and 12, channel 2 uses 21
    // and 22.
    banners.push_back(Json{{"id", guid(0xba7c0000, channel.n * 10 + 1)},
                           {"contentType", 1},
                           {"contentId", text(podcast, "id")},
                           {"imageFullUrl", text(podcast, "logoFullUrl")},
                           {"title", text(podcast, "name")},
                           {"description", text(podcast, "description")}});
    const Json &album = c.albums[std::size_t(channel.n - 1) % c.albums.size()];
    // contentType has its own numbering, apart from itemType: an album is 5 here but 3 in a list,
    // where 5 marks a livestream.
    banners.push_back(Json{{"id", guid(0xba7c0000, channel.n * 10 + 2)},
                           {"contentType", 5},
                           {"contentId", text(album, "id")},
                           {"imageFullUrl", text(album, "logoFullUrl")},
                           {"title", text(album, "name")},
                           {"description", text(album, "description")}});
    const Json featured = firstOf(channelItems(channel, serverBase), 6);
    Json sections = Json::array();
    for (const SectionSeed &s : channel.sections) {
        const Json albums = sectionAlbums(s, serverBase);
        // totalCount is taken before the cut, so the first section reports 45 while carrying six
        // albums by default.
        sections.push_back(Json{{"categoryId", sectionId(s)},
                                {"title", s.title},
                                {"coverUrl", nullptr},
                                {"totalCount", albums.size()},
                                {"albums", firstOf(albums, sectionAlbumCount)}});
    }
    Json page = {{"id", channelId(channel)},
                 {"name", channel.name},
                 {"description", channel.description},
                 {"coverUrl", text(podcast, "logoFullUrl")},
                 {"bannerUrl", text(podcast, "logoFullUrl")},
                 {"placement", 1},
                 {"banners", std::move(banners)},
                 {"featured", featured}};
    // One channel leaves the count out, so the client counts what it kept.
    if (channel.sendsFeaturedTotal)
        page["featuredTotal"] = featured.size();
    page["sections"] = std::move(sections);
    return page;
}

} // namespace

void installSampleChannels(FakeBackend &backend) {
    const std::string base = kChannels;
    // baseUrl() is read inside the handler, so addresses match the backend as it is when the
    // request arrives, not when the route was installed.
    backend.route("GET", base + "/home", [&backend](const FakeRequest &request) {
        const long long count = queryNumber(request, "ItemCount", 10);
        Json channels = Json::array();
        for (const ChannelSeed &c : kChannelSeeds) {
            channels.push_back(Json{{"id", channelId(c)},
                                    {"name", c.name},
                                    {"description", c.description},
                                    {"coverUrl", nullptr},
                                    {"displayOrder", c.n},
                                    {"items", firstOf(channelItems(c, backend.baseUrl()), count)}});
        }
        // A channel with nothing to show yet: the recommend tab leaves it out.
        channels.push_back(Json{{"id", guid(0xc4a70000, 99)},
                                {"name", "新频道筹备中"},
                                {"description", "即将上线。"},
                                {"coverUrl", nullptr},
                                {"displayOrder", 99},
                                {"items", Json::array()}});
        return json(Json{{"items", std::move(channels)}});
    });
    // Sends the seeds without their items, and without the empty channel that /home adds.
    backend.route("GET", base + "/navigation", [](const FakeRequest &) {
        Json entries = Json::array();
        for (const ChannelSeed &c : kChannelSeeds) {
            entries.push_back(Json{{"id", channelId(c)},
                                   {"name", c.name},
                                   {"description", c.description},
                                   {"coverUrl", nullptr},
                                   {"displayOrder", c.n}});
        }
        return json(Json{{"items", std::move(entries)}});
    });
    backend.route("GET", base + "/:channel/items", [&backend](const FakeRequest &request) {
        const ChannelSeed *channel = channelByKey(request.params.at("channel"));
        if (!channel)
            return SamplePaging::notFound();
        return json(SamplePaging::page(channelItems(*channel, backend.baseUrl()), request));
    });
    backend.route("GET", base + "/:channel/page", [&backend](const FakeRequest &request) {
        const ChannelSeed *channel = channelByKey(request.params.at("channel"));
        if (!channel)
            return SamplePaging::notFound();
        return json(channelPage(*channel, backend.baseUrl(), queryNumber(request, "SectionAlbumCount", 6)));
    });
    backend.route("GET", base + "/:channel/sections/:section/albums", [&backend](const FakeRequest &request) {
        const ChannelSeed *channel = channelByKey(request.params.at("channel"));
        if (!channel)
            return SamplePaging::notFound();
        // Only the sections of the named channel are searched, so the id of a "stories" section
        // asked for under "morning" is not found.
        for (const SectionSeed &s : channel->sections) {
            if (sectionId(s) != request.params.at("section"))
                continue;
            // Only the total and the items are taken over from the page, since the answer also has
            // to carry the section's id and title.
            Json page = SamplePaging::page(sectionAlbums(s, backend.baseUrl()), request);
            return json(Json{{"categoryId", sectionId(s)},
                             {"title", s.title},
                             {"totalCount", page.at("totalCount")},
                             {"items", page.at("items")}});
        }
        return SamplePaging::notFound();
    });
}
