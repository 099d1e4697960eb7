/*
 * Fetches what the home page shows, its counters and the latest version, and posts the user's
 * chosen tags. The public methods pick a path, a query and a method name, then hand over to the
 * file's helpers or to ContentRequests. Each request runs inside orFailureValue, either in the
 * helper or in the public method, with an empty list, record or text as the failure value. Records
 * mostly come from the shared list reader or their own fromJson; hot tags are read by hand. No
 * state is kept between calls.
 */
#include "home_repository.h"

#include "bean/json_reader.h"
#include "net/app_net.h"
#include "repository/content_requests.h"
#include "repository/repository_support.h"

using qy::ordered_json;
using RepositorySupport::orFailureValue;

// Must stay above the paths below: they are joined from it when the program starts, in order of
// definition, and would otherwise read it before it is constructed.
const QString HomeRepository::homePrefix = QStringLiteral("/api/podcast-management/flutter-home/");
const QString HomeRepository::homeBannersPath = homePrefix + QStringLiteral("get-home-banners");
const QString HomeRepository::homeCategoryAlbumsPath = homePrefix + QStringLiteral("get-home-category-albums");
const QString HomeRepository::topCategoriesPath = homePrefix + QStringLiteral("get-top-categories");
const QString HomeRepository::topCategoryBannersPath = homePrefix + QStringLiteral("get-top-category-banners");
const QString HomeRepository::topCategoryAlbumsPath = homePrefix + QStringLiteral("get-top-category-albums");
const QString HomeRepository::todayEpisodesPath = homePrefix + QStringLiteral("get-today-episodes");
const QString HomeRepository::hotTagsPath = homePrefix + QStringLiteral("get-hot-tags");
const QString HomeRepository::tagEpisodesPath = homePrefix + QStringLiteral("get-home-tag-episodes");
const QString HomeRepository::albumsByCategoryPath = homePrefix + QStringLiteral("get-albums-by-category-id");
const QString HomeRepository::unreadCommentCountPath =
    homePrefix + QStringLiteral("get-comment-new-notifications-count");
const QString HomeRepository::newSubscriptionEpisodesCountPath =
    homePrefix + QStringLiteral("get-subscription-new-episodes-count");
const QString HomeRepository::latestVersionPath = homePrefix + QStringLiteral("get-latest-version");
const QString HomeRepository::createUserTagsPath = homePrefix + QStringLiteral("create-podcast-user-tags");

namespace {
const QString kHomeRepository = QStringLiteral("HomeRepository");

// The common route for lists that need no special options. The query is moved on into the request
// task, and the method name is passed to orFailureValue along with kHomeRepository.
template <class Record> QCoro::Task<QList<Record>> list(QString method, QString path, ordered_json query = {}) {
    co_return co_await orFailureValue<QList<Record>>(kHomeRepository, method,
                                                     ContentRequests::getList<Record>(path, std::move(query)), {});
}

// The answer must be an object: anything else rejects it like a field of the wrong type would. Only a failed
// request gives the empty record.
template <class Record> QCoro::Task<Record> getObject(QString path, ordered_json query = {}) {
    // Nothing is caught here: what fromJson throws leaves this task and meets the orFailureValue
    // around it, in counter or queryNewAppVersion. A failed request takes the other way out, as a
    // plain empty record.
    const NetResult answer = co_await AppNet::instance().get(path, {}, query);
    if (answer.isFailure())
        co_return Record{};
    co_return Record::fromJson(answer.body());
}

// As getObject, with none for a failed request instead of the empty record.
template <class Record> QCoro::Task<std::optional<Record>> getObjectOrNone(QString path, ordered_json query = {}) {
    // The optional keeps apart two cases that look alike from getObject: a request that failed,
    // and an answer whose record happens to be empty.
    const NetResult answer = co_await AppNet::instance().get(path, {}, query);
    if (answer.isFailure())
        co_return std::nullopt;
    co_return Record::fromJson(answer.body());
}

// The tag record has no parse of its own: the repository reads it from each element of the list.
RecommendHotTagBean hotTagFromJson(const ordered_json &json) {
    // The fields are taken in the order name, description, id, so with several bad ones the first
    // decides the error. The description is passed to validateTexts but not kept in the tag.
    const JsonReader r(json, "RecommendHotTagBean");
    RecommendHotTagBean tag;
    tag.name = r.text("name");
    r.validateTexts({"description"});
    tag.id = r.text("id");
    return tag;
}

// Walks the page itself, because ContentRequests::getList works on a Record type and this record
// is read by a free function. An answer without an "items" array gives the empty list. An
// exception from one element abandons the tags already read, and the caller's orFailureValue then
// decides the result.
QCoro::Task<QList<RecommendHotTagBean>> getHotTags(QString path, ordered_json query) {
    const NetResult answer = co_await AppNet::instance().get(path, {}, query);
    QList<RecommendHotTagBean> tags;
    if (answer.isFailure() || !answer.body().is_object())
        co_return tags;
    const auto items = answer.body().find("items");
    if (items == answer.body().end() || !items->is_array())
        co_return tags;
    // The count is worked out from both the items and the query, as the query carries the paging.
    // The loop indexes without a check of its own, so the count must not exceed the number of
    // items.
    const qsizetype count = RepositorySupport::pageItemCount(*items, query);
    for (qsizetype i = 0; i < count; ++i)
        tags.append(hotTagFromJson((*items)[std::size_t(i)]));
    co_return tags;
}

// Shared by the unread and subscription counters, which differ only in path and method name. On
// failure they give a default MsgCountBean, which a caller cannot tell from an answer with the
// same values.
QCoro::Task<MsgCountBean> counter(QString method, QString path) {
    co_return co_await orFailureValue<MsgCountBean>(kHomeRepository, method, getObject<MsgCountBean>(path), {});
}

QCoro::Task<QString> postJsonText(QString path, ordered_json body) {
    // Body and answer are named on purpose: with both as temporaries of a discarded co_await, GCC 12's coroutine
    // code corrupted the heap.
    const RequestData data = JsonText{QString::fromStdString(body.dump())};
    // The body goes out as JSON text made by dump(), wrapped in JsonText, rather than as a JSON
    // value.
    const NetResult answer = co_await AppNet::instance().post(path, data);
    // Neither the outcome nor the body is looked at: a failed answer gives the same empty text as
    // a successful one.
    Q_UNUSED(answer);
    co_return QStringLiteral("");
}
} // namespace

QCoro::Task<QList<BannerBean>> HomeRepository::queryHomeRecommendBannerData() {
    co_return co_await list<BannerBean>(QStringLiteral("queryHomeRecommendBannerData"), homeBannersPath);
}

QCoro::Task<QList<HomeCategoryBean>> HomeRepository::queryHomeRecommendCategoryData() {
    co_return co_await list<HomeCategoryBean>(QStringLiteral("queryHomeRecommendCategoryData"), homeCategoryAlbumsPath);
}

// Goes to ContentRequests directly, since the list helper has no parameter for request options and
// silent has to travel in them. The query stays empty, so no paging is asked for.
QCoro::Task<QList<HomeTopBean>> HomeRepository::queryRecommendTopTabData(bool silent) {
    co_return co_await orFailureValue<QList<HomeTopBean>>(
        kHomeRepository, QStringLiteral("queryRecommendTopTabData"),
        ContentRequests::getList<HomeTopBean>(topCategoriesPath, {}, ContentRequests::silentWhen(silent)), {});
}

QCoro::Task<QList<BannerBean>> HomeRepository::queryBannerByCategoryTab(QString categoryId) {
    // Started as an explicit object and filled with the single key "CategoryId". The id travels as
    // a query value, not as part of the path, so it needs no path segment here.
    ordered_json query = ordered_json::object();
    query["CategoryId"] = categoryId.toStdString();
    co_return co_await list<BannerBean>(QStringLiteral("queryBannerByCategoryTab"), topCategoryBannersPath,
                                        std::move(query));
}

// The query passes through untouched: keys and paging are up to the caller.
QCoro::Task<QList<HomeCategoryBean>> HomeRepository::queryCategoryAndAlbumData(ordered_json query) {
    co_return co_await list<HomeCategoryBean>(QStringLiteral("queryCategoryAndAlbumData"), topCategoryAlbumsPath,
                                              std::move(query));
}

QCoro::Task<QList<AudioBean>> HomeRepository::queryEveryDayEpisodeData(ordered_json query) {
    co_return co_await list<AudioBean>(QStringLiteral("queryEveryDayEpisodeData"), todayEpisodesPath, std::move(query));
}

// Uses getHotTags in place of the list helper but keeps the same failure value, an empty list.
QCoro::Task<QList<RecommendHotTagBean>> HomeRepository::queryHomeRecommendHotTags(ordered_json query) {
    co_return co_await orFailureValue<QList<RecommendHotTagBean>>(
        kHomeRepository, QStringLiteral("queryHomeRecommendHotTags"), getHotTags(hotTagsPath, std::move(query)), {});
}

QCoro::Task<QList<AudioBean>> HomeRepository::queryAudioListWithTag(ordered_json query) {
    co_return co_await list<AudioBean>(QStringLiteral("queryAudioListWithTag"), tagEpisodesPath, std::move(query));
}

QCoro::Task<QList<AlbumBean>> HomeRepository::queryAlbumByCategoryListData(ordered_json query) {
    co_return co_await list<AlbumBean>(QStringLiteral("queryAlbumByCategoryListData"), albumsByCategoryPath,
                                       std::move(query));
}

QCoro::Task<MsgCountBean> HomeRepository::queryHomeUnreadMsgCount() {
    co_return co_await counter(QStringLiteral("queryHomeUnreadMsgCount"), unreadCommentCountPath);
}

// Sends the same request as queryHomeUnreadMsgCount and passes on that method's name, so the two
// cannot be told apart by name in a report.
QCoro::Task<MsgCountBean> HomeRepository::queryHomeUnreadMsgCountNoContext() {
    co_return co_await counter(QStringLiteral("queryHomeUnreadMsgCount"), unreadCommentCountPath);
}

QCoro::Task<MsgCountBean> HomeRepository::queryMySubscribeCount() {
    co_return co_await counter(QStringLiteral("queryMySubscribeCount"), newSubscriptionEpisodesCountPath);
}

// Likewise the same path and the same method name as queryMySubscribeCount.
QCoro::Task<MsgCountBean> HomeRepository::queryMySubscribeCountNoContext() {
    co_return co_await counter(QStringLiteral("queryMySubscribeCount"), newSubscriptionEpisodesCountPath);
}

// A failed request gives an empty UpdateVersionBean, which looks like an answer with nothing in
// it. Use queryNewAppVersionOrNone where the two must be kept apart.
QCoro::Task<UpdateVersionBean> HomeRepository::queryNewAppVersion(ordered_json query) {
    co_return co_await orFailureValue<UpdateVersionBean>(
        kHomeRepository, QStringLiteral("queryNewAppVersion"),
        getObject<UpdateVersionBean>(latestVersionPath, std::move(query)), {});
}

// Both ways to fail end as none: getObjectOrNone returns it for a failed request, and
// orFailureValue has it as its failure value. The method name passed is that of
// queryNewAppVersion, as the request is the same.
QCoro::Task<std::optional<UpdateVersionBean>> HomeRepository::queryNewAppVersionOrNone(ordered_json query) {
    co_return co_await orFailureValue<std::optional<UpdateVersionBean>>(
        kHomeRepository, QStringLiteral("queryNewAppVersion"),
        getObjectOrNone<UpdateVersionBean>(latestVersionPath, std::move(query)), std::nullopt);
}

// The result is the empty text after a success and after a failure alike, so a caller can only
// learn that the attempt is over, not how it went.
QCoro::Task<QString> HomeRepository::commitUserSelectorTags(ordered_json body) {
    co_return co_await orFailureValue<QString>(kHomeRepository, QStringLiteral("commitUserSelectorTags"),
                                               postJsonText(createUserTagsPath, std::move(body)), QStringLiteral(""));
}
