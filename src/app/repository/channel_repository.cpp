/*
 * Loads channel content in two layers: replaceable fetchers produce a decoded answer, and the
 * query methods check it and build beans from it. Each query method awaits its fetcher inside a
 * try block, rejects failures and non-object bodies, and only then parses. Lists drop unusable
 * elements, while paged queries also cut the answer to the page they asked for. Any exception
 * falls through to the empty result at the end of the method.
 */
#include "channel_repository.h"

#include "bean/json_reader.h"
#include "net/app_net.h"
#include "net/net_options.h"
#include "repository/repository_support.h"
#include "utils/path_segment.h"

#include <QSet>

#include <stdexcept>

using qy::ordered_json;

const QString ChannelRepository::channelPrefix = QStringLiteral("/api/podcast-management/flutter-channel/");
// Must stay below channelPrefix: statics within one file are initialised in the order of their
// definitions, and this one copies the prefix while it is being built.
const QString ChannelRepository::homePath = channelPrefix + QStringLiteral("home");
const QString ChannelRepository::navigationPath = channelPrefix + QStringLiteral("navigation");
const QString ChannelRepository::episodePrefix = QStringLiteral("/api/podcast-management/episode/");

namespace {

// Options that mark a request with silentError; every default fetcher goes through them.
NetOptions silent() {
    NetOptions options;
    options.extra.insert(NetExtra::silentError, true);
    return options;
}

// Takes path and query by value so that the coroutine frame owns them while the request is
// pending.
QCoro::Task<NetResult> silentGet(QString path, ordered_json query = {}) {
    co_return co_await AppNet::instance().get(path, silent(), query);
}

// The ids as path segments, or the pipeline's failure value when one cannot be a segment; nothing is logged,
// this repository reports only through its results.
template <typename Build> QCoro::Task<NetResult> getWithSegments(Build build, ordered_json query = {}) {
    QString path;
    try {
        // The callback runs inside the try because pathSegment throws for an id it cannot encode.
        // It may hold references to the fetcher's parameters, since the fetcher stays suspended,
        // with its frame alive, until this coroutine finishes.
        path = build();
    } catch (const std::invalid_argument &error) {
        // Only the message is set; wrapped in a NetResult, it takes the same path through the
        // callers' isFailure() check as a failed request.
        NetResponse refused;
        refused.message = QString::fromUtf8(error.what());
        co_return NetResult(std::move(refused));
    }
    co_return co_await silentGet(path, std::move(query));
}

// The offset counts entries, not pages: with a page size of 20, the third page has SkipCount 40
// and MaxResultCount 20.
ordered_json paging(int skipCount, int maxResultCount) {
    ordered_json query = ordered_json::object();
    query["SkipCount"] = skipCount;
    query["MaxResultCount"] = maxResultCount;
    return query;
}

// Null for a missing "items" as well as for one that is not an array. The pointer leads into body,
// so the answer must outlive its use.
const ordered_json *itemsList(const ordered_json &body) {
    const auto items = body.find("items");
    return items != body.end() && items->is_array() ? &*items : nullptr;
}

} // namespace

// After construction no fetcher member is empty, so the query methods call them without a check.
// Each condition is evaluated before its move, and fetchers can be replaced one at a time.
ChannelRepository::ChannelRepository(Fetchers fetchers)
    : _homeFetcher(fetchers.homeFetcher ? std::move(fetchers.homeFetcher) : &_defaultHomeFetcher),
      _itemsFetcher(fetchers.itemsFetcher ? std::move(fetchers.itemsFetcher) : &_defaultItemsFetcher),
      _episodeFetcher(fetchers.episodeFetcher ? std::move(fetchers.episodeFetcher) : &_defaultEpisodeFetcher),
      _navigationFetcher(fetchers.navigationFetcher ? std::move(fetchers.navigationFetcher)
                                                    : &_defaultNavigationFetcher),
      _pageFetcher(fetchers.pageFetcher ? std::move(fetchers.pageFetcher) : &_defaultPageFetcher),
      _sectionFetcher(fetchers.sectionFetcher ? std::move(fetchers.sectionFetcher) : &_defaultSectionFetcher) {}

QCoro::Task<NetResult> ChannelRepository::_defaultHomeFetcher(int itemCount) {
    ordered_json query = ordered_json::object();
    query["ItemCount"] = itemCount;
    co_return co_await silentGet(homePath, std::move(query));
}

// The id is encoded before it is joined, so "a/b" becomes "a%2Fb" and stays one segment in front
// of "/items".
QCoro::Task<NetResult> ChannelRepository::_defaultItemsFetcher(QString channelId, int skipCount, int maxResultCount) {
    co_return co_await getWithSegments(
        [&] { return channelPrefix + pathSegment(channelId) + QStringLiteral("/items"); },
        paging(skipCount, maxResultCount));
}

QCoro::Task<NetResult> ChannelRepository::_defaultEpisodeFetcher(QString episodeId) {
    co_return co_await getWithSegments([&] { return episodePrefix + pathSegment(episodeId); });
}

QCoro::Task<NetResult> ChannelRepository::_defaultNavigationFetcher() {
    co_return co_await silentGet(navigationPath);
}

QCoro::Task<NetResult> ChannelRepository::_defaultPageFetcher(QString channelKey, int sectionAlbumCount) {
    ordered_json query = ordered_json::object();
    query["SectionAlbumCount"] = sectionAlbumCount;
    co_return co_await getWithSegments(
        [&] { return channelPrefix + pathSegment(channelKey) + QStringLiteral("/page"); }, std::move(query));
}

// Both ids are encoded in one callback, so a single unusable id is enough to refuse the request
// before it is sent.
QCoro::Task<NetResult> ChannelRepository::_defaultSectionFetcher(QString channelKey, QString sectionId, int skipCount,
                                                                 int maxResultCount) {
    co_return co_await getWithSegments(
        [&] {
            return channelPrefix + pathSegment(channelKey) + QStringLiteral("/sections/") + pathSegment(sectionId) +
                   QStringLiteral("/albums");
        },
        paging(skipCount, maxResultCount));
}

// Every method catches every error, malformed answers included: callers see only the failure value.

QCoro::Task<QList<ChannelBean>> ChannelRepository::queryHome() {
    try {
        // Awaited inside the try, so exceptions from a replaced fetcher are caught here too.
        const NetResult answer = co_await _homeFetcher(homeItemCount);
        // The object check must come before the search for "items"; an array or null body ends
        // here.
        if (answer.isFailure() || !answer.body().is_object())
            co_return QList<ChannelBean>{};
        const ordered_json *items = itemsList(answer.body());
        if (!items)
            co_return QList<ChannelBean>{};
        QList<ChannelBean> channels;
        for (const ordered_json &element : *items) {
            if (!element.is_object())
                continue;
            // An element for which fromJson gives nothing is left out, but an exception from it
            // leaves the loop and discards the channels already collected.
            if (std::optional<ChannelBean> channel = ChannelBean::fromJson(element))
                channels.append(std::move(*channel));
        }
        co_return channels;
    } catch (...) {
    }
    co_return QList<ChannelBean>{};
}

// An empty "items" array gives a present but empty list, while a failure gives no list at all;
// callers can tell the two apart.
QCoro::Task<std::optional<QList<ChannelNavigationBean>>> ChannelRepository::queryNavigation() {
    try {
        const NetResult answer = co_await _navigationFetcher();
        if (answer.isFailure() || !answer.body().is_object())
            co_return std::nullopt;
        const ordered_json *items = itemsList(answer.body());
        if (!items)
            co_return std::nullopt;
        QList<ChannelNavigationBean> entries;
        QSet<QString> seen;
        for (const ordered_json &element : *items) {
            if (!element.is_object())
                continue;
            std::optional<ChannelNavigationBean> entry = ChannelNavigationBean::fromJson(element);
            // The empty test must come first, because entry->id may only be read when there is an
            // entry. Ids a, b, a give the entries a, b.
            if (!entry || seen.contains(entry->id))
                continue;
            // The id is recorded before the entry is moved into the list; after the move its
            // content is no longer dependable.
            seen.insert(entry->id);
            entries.append(std::move(*entry));
        }
        co_return entries;
    } catch (...) {
    }
    co_return std::nullopt;
}

// Asks for sectionAlbumCount albums, that is 6, with the page; querySectionAlbums fetches a
// section's albums in pages of 20.
QCoro::Task<std::optional<ChannelPageBean>> ChannelRepository::queryPage(QString channelKey) {
    try {
        const NetResult answer = co_await _pageFetcher(channelKey, sectionAlbumCount);
        if (answer.isFailure() || !answer.body().is_object())
            co_return std::nullopt;
        co_return ChannelPageBean::fromJson(answer.body());
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ChannelSectionAlbums>>
ChannelRepository::querySectionAlbums(QString channelKey, QString sectionId, int skipCount) {
    try {
        // The request and the cut below must use the same skipCount and pageSize. For skipCount 20
        // both describe the 20 entries that follow the first 20, even if the server sends more.
        const NetResult answer = co_await _sectionFetcher(channelKey, sectionId, skipCount, pageSize);
        if (answer.isFailure() || !answer.body().is_object())
            co_return std::nullopt;
        co_return ChannelSectionAlbums::fromJson(
            RepositorySupport::cutToPage(answer.body(), paging(skipCount, pageSize)), sectionId);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ChannelItemsPage>> ChannelRepository::queryItems(QString channelId, int skipCount) {
    try {
        const NetResult answer = co_await _itemsFetcher(channelId, skipCount, pageSize);
        if (answer.isFailure() || !answer.body().is_object())
            co_return std::nullopt;
        // Kept as a named local because the reader and the items pointer work on it until the page
        // is filled; a temporary would be gone too early.
        const ordered_json body = RepositorySupport::cutToPage(answer.body(), paging(skipCount, pageSize));
        const JsonReader r(body, "ChannelItemsPage");
        const ordered_json *items = r.find("items");
        // A missing or mistyped list fails the page instead of passing for an empty one, so a
        // caller does not mistake a malformed answer for the end of the list.
        if (!items || !items->is_array())
            co_return std::nullopt;
        ChannelItemList list = ChannelItemBean::_parseItems(*items);
        ChannelItemsPage page;
        // Absent means unknown; any other type than an integer fails the page.
        page.totalCount = r.find("totalCount") ? r.integer("totalCount") : -1;
        page.items = std::move(list.items);
        page.rawCount = list.rawCount;
        co_return page;
    } catch (...) {
    }
    co_return std::nullopt;
}

// Uses the episode path, not the channel prefix, and parses the whole body as one AudioBean.
QCoro::Task<std::optional<AudioBean>> ChannelRepository::getEpisodeById(QString episodeId) {
    try {
        const NetResult answer = co_await _episodeFetcher(episodeId);
        if (answer.isFailure() || !answer.body().is_object())
            co_return std::nullopt;
        co_return AudioBean::fromJson(answer.body());
    } catch (...) {
    }
    co_return std::nullopt;
}
