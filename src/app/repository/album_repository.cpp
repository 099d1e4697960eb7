/*
 * Fetches albums, their favourite state and their episodes, and turns the answers into beans. An
 * id is first made into a path segment, then the request coroutine goes to orFailureValue together
 * with the value to give back on failure, so these callers get an empty list, an empty album or
 * false. One podcast's albums take a separate route, fetched directly and read by a tolerant
 * reader that logs each stage. The favourite toggle also stands apart: its errors reach the
 * caller, and a confirmed new state is published on the event bus.
 */
#include "album_repository.h"

#include "bean/json_reader.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "net/http_client_error.h"
#include "repository/content_requests.h"
#include "repository/id_segment.h"
#include "repository/repository_errors.h"
#include "repository/repository_support.h"
#include "utils/app_utils.h"
#include "utils/event_bus.h"
#include "utils/log_utils.h"
#include "utils/path_segment.h"

#include <QStringList>

#include <exception>

using qy::ordered_json;
using RepositorySupport::orFailureValue;

const QString AlbumRepository::albumEpisodePath = QStringLiteral("/api/podcast-management/album-episode/flutter");
const QString AlbumRepository::albumPrefix = QStringLiteral("/api/podcast-management/album");
const QString AlbumRepository::albumListPath = QStringLiteral("/api/podcast-management/album/flutter");
const QString AlbumRepository::isFavoritedSuffix = QStringLiteral("/is-favorited");
const QString AlbumRepository::favUnfavSuffix = QStringLiteral("/fav-unfav");
const QString AlbumRepository::favoriteAlbumPath = QStringLiteral("/api/podcast-management/album/flutter/favorite");

namespace {
const QString kAlbumRepository = QStringLiteral("AlbumRepository");

void albumLog(const QString &text) {
    debugPrint(QStringLiteral("📚 AlbumRepository: ") + text);
}

QString typeName(const ordered_json &value) {
    return QString::fromLatin1(value.type_name());
}

QString dumpedText(const ordered_json &value) {
    return QString::fromStdString(value.dump());
}
} // namespace

// Works in two stages: pick the array, then parse its elements one by one. For {"items": null,
// "data": [a, b]} the null "items" is passed over, "data" is chosen, and a and b are parsed.
QList<AlbumBean> AlbumRepository::readAlbumsLeniently(const ordered_json &answer, const ordered_json &query) {
    albumLog(QStringLiteral("响应数据类型 - ") + typeName(answer));
    // Only the first 500 characters reach the log, though the whole answer is serialised first;
    // the dots are added to short answers as well.
    albumLog(QStringLiteral("响应数据 - ") + dumpedText(answer).left(500) + QStringLiteral("..."));

    // Stays null until a usable key is found; the branches below rely on this to tell "no such
    // field" from "field of the wrong type".
    const ordered_json *list = nullptr;
    if (answer.is_object()) {
        QStringList keys;
        for (const auto &item : answer.items())
            keys << QString::fromStdString(item.key());
        albumLog(QStringLiteral("响应是Map，keys: (") + keys.join(QStringLiteral(", ")) + QLatin1Char(')'));
        // The order is a priority, and the first non-null value wins whatever its type. With
        // {"items": {}, "data": [a]} the search stops at "items", and the array check below then
        // gives an empty list without trying "data".
        for (const char *key : {"items", "Items", "data", "result"}) {
            const auto found = answer.find(key);
            if (found != answer.end() && !found->is_null()) {
                list = &*found;
                break;
            }
        }
    }
    if (!list) {
        albumLog(QStringLiteral("未找到数据字段"));
        // Objects without any of the four keys end here, as do null, strings and numbers; only a
        // bare array goes on.
        if (!answer.is_array())
            return {};
        albumLog(QStringLiteral("响应本身是List，长度 - ") + QString::number(answer.size()));
        list = &answer;
    } else if (!list->is_array()) {
        albumLog(QStringLiteral("数据不是List类型"));
        return {};
    } else {
        albumLog(QStringLiteral("找到数据字段，类型 - ") + typeName(*list));
        albumLog(QStringLiteral("数据是List，长度 - ") + QString::number(list->size()));
    }

    QList<AlbumBean> albums;
    // The count may be smaller than the array, so the loop runs by index up to it instead of over
    // every element.
    const qsizetype count = RepositorySupport::pageItemCount(*list, query);
    for (qsizetype i = 0; i < count; ++i) {
        const ordered_json &element = (*list)[std::size_t(i)];
        // The try sits inside the loop so that a malformed album costs only itself; around the
        // loop, it would lose all albums after the first bad one.
        try {
            // Thrown instead of skipped on the spot, so a non-object element is logged through the
            // same handler as a failed parse.
            if (!element.is_object())
                throw JsonParseError("AlbumBean: not an object: " + element.dump());
            albums.append(AlbumBean::fromJson(element));
        } catch (const std::exception &e) {
            albumLog(QStringLiteral("解析单个album失败 - ") + QString::fromUtf8(e.what()));
        }
    }
    albumLog(QStringLiteral("成功解析 ") + QString::number(albums.size()) + QStringLiteral(" 个专辑"));
    return albums;
}

QCoro::Task<QList<AlbumBean>> AlbumRepository::queryAllAlbumByPodcast(ordered_json query) {
    // The lambda captures nothing and takes the query as a by-value parameter. Parameters live in
    // the coroutine frame across the suspension, while captures would live in the lambda object
    // and need it to outlast the request.
    auto request = [](ordered_json query) -> QCoro::Task<QList<AlbumBean>> {
        albumLog(QStringLiteral("请求参数 - ") + dumpedText(query));
        // The query is sent here and needed again afterwards, because the reader takes its limit
        // from it; it must not be moved into the request.
        const NetResult answer = co_await AppNet::instance().get(albumListPath, {}, query);
        if (answer.isFailure())
            co_return QList<AlbumBean>{};
        co_return readAlbumsLeniently(answer.body(), query);
    };
    co_return co_await orFailureValue<QList<AlbumBean>>(kAlbumRepository, QStringLiteral("queryAllAlbumByPodcast"),
                                                        request(std::move(query)), {});
}

// Asks the same path as queryAllAlbumByPodcast but reads the answer through
// ContentRequests::getList, so the tolerant key search above does not apply here.
QCoro::Task<QList<AlbumBean>> AlbumRepository::searchAlbumInPlatform(ordered_json query) {
    co_return co_await orFailureValue<QList<AlbumBean>>(
        kAlbumRepository, QStringLiteral("searchAlbumInPlatform"),
        ContentRequests::getList<AlbumBean>(albumListPath, std::move(query)), {});
}

QCoro::Task<QList<AlbumBean>> AlbumRepository::queryMyCollectAlbumList(ordered_json query) {
    co_return co_await orFailureValue<QList<AlbumBean>>(
        kAlbumRepository, QStringLiteral("queryMyCollectAlbumList"),
        ContentRequests::getList<AlbumBean>(favoriteAlbumPath, std::move(query)), {});
}

QCoro::Task<AlbumBean> AlbumRepository::queryAlbumDetails(QString id) {
    const QString method = QStringLiteral("queryAlbumDetails");
    const std::optional<QString> segment = idSegment(kAlbumRepository, method, id);
    // Without a valid segment no request is sent, and the caller gets the same empty album as
    // after a failure.
    if (!segment)
        co_return AlbumBean{};
    // The optional keeps "no record" apart from a real album until the last line, where value_or
    // folds it into the empty bean.
    const std::optional<AlbumBean> album = co_await orFailureValue<std::optional<AlbumBean>>(
        kAlbumRepository, method, ContentRequests::getRecord<AlbumBean>(albumListPath + QLatin1Char('/') + *segment),
        std::nullopt);
    co_return album.value_or(AlbumBean{});
}

// False means either "not a favourite" or "could not be found out"; callers cannot tell the two
// apart.
QCoro::Task<bool> AlbumRepository::queryAlbumIsFavorite(QString id) {
    const QString method = QStringLiteral("queryAlbumIsFavorite");
    const std::optional<QString> segment = idSegment(kAlbumRepository, method, id);
    if (!segment)
        co_return false;
    // Built on albumPrefix, not on the "/flutter" list path: id 42 gives
    // "/api/podcast-management/album/42/is-favorited".
    co_return co_await orFailureValue<bool>(
        kAlbumRepository, method,
        ContentRequests::getYesNo(albumPrefix + QLatin1Char('/') + *segment + isFavoritedSuffix), false);
}

QCoro::Task<bool> AlbumRepository::addOrCancelFavoriteAlbum(QString id) {
    // An id that cannot be a path segment throws here: the toggle has no failure value.
    const QString path = albumPrefix + QLatin1Char('/') + pathSegment(id) + favUnfavSuffix;
    // Declared outside the try because the answer is examined after it; the optional allows that
    // without a placeholder result.
    std::optional<NetResult> answer;
    try {
        answer = co_await AppNet::instance().post(path);
    } catch (const HttpClientError &error) {
        // Reports the HTTP error and passes it on, so the caller still has to handle it. Other
        // exception types go through without this report.
        AppUtils::instance().printErrByRepository(kAlbumRepository, QStringLiteral("addOrCancelFavoriteAlbum"), error);
        throw;
    }
    // The failure test comes first, so the body is looked at only for a successful answer. Past
    // this line get<bool>() cannot meet another type.
    if (answer->isFailure() || !answer->body().is_boolean())
        throw StateError(QStringLiteral("Album favourite response must be a boolean"));
    const bool isFavorite = answer->body().get<bool>();
    // Emitted only after the answer has proved to be a boolean, so listeners never hear of a state
    // the server did not confirm. The event carries the id as the caller gave it, not its encoded
    // path form.
    EventBus::instance().emit_(AlbumFavoriteChangedEvent{id, isFavorite});
    co_return isFavorite;
}

QCoro::Task<QList<AlbumEpisodesBean>> AlbumRepository::queryAllAudioListByAlbum(QWidget *context, ordered_json query,
                                                                                bool showLoader) {
    // A local of the coroutine, so it lives in the frame across the await and is destroyed on
    // every way out, an exception included.
    LoaderGuard loader(context, showLoader);
    co_return co_await orFailureValue<QList<AlbumEpisodesBean>>(
        kAlbumRepository, QStringLiteral("queryAllAudioListByAlbum"),
        ContentRequests::getList<AlbumEpisodesBean>(albumEpisodePath, std::move(query)), {});
}
