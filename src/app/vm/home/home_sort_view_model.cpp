/*
 * Reads the category rail and the podcasts of a selection over HTTP and turns the JSON answers
 * into beans. The rail load writes its result into the shared state and then notifies. The two
 * podcast fetches store nothing and hand their list to the caller. Both go through one helper,
 * which logs the cause of a failure and throws an error carrying the text for the user. Selecting
 * an entry only moves the index; fetching its podcasts is a separate call.
 */
#include "vm/home/home_sort_view_model.h"

#include "net/app_net.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

const QString HomeSortViewModel::categoriesPath =
    QStringLiteral("/api/podcast-management/category/flutter/podcast-categories");
const QString HomeSortViewModel::topsPath = QStringLiteral("/api/podcast-management/podcast/flutter/tops");
const QString HomeSortViewModel::byCategoryPath =
    QStringLiteral("/api/podcast-management/podcast/flutter/by-category-id");
const QString HomeSortViewModel::recommendName = QStringLiteral("推荐节目");
const QString HomeSortViewModel::recommendId = QStringLiteral("0");
const QString HomeSortViewModel::recommendErrorText = QStringLiteral("加载推荐节目失败，请重试");
const QString HomeSortViewModel::categoryErrorText = QStringLiteral("加载分类内容失败，请重试");

namespace {
// The podcasts of an answer's "items"; none when it is missing or not a list. A record the parser refuses throws.
QList<PodcastBean> sortPodcastsOf(const qy::ordered_json &body) {
    QList<PodcastBean> podcasts;
    if (!body.is_object())
        return podcasts;
    const auto items = body.find("items");
    if (items == body.end() || !items->is_array())
        return podcasts;
    podcasts.reserve(qsizetype(items->size()));
    // One refused record loses the whole page: the exception leaves before the podcasts already
    // parsed are returned.
    for (const qy::ordered_json &item : *items)
        podcasts << PodcastBean::fromJson(item);
    return podcasts;
}

// The arguments are taken by value so that they live in the coroutine's frame; a reference could
// dangle once the request suspends.
QCoro::Task<QList<PodcastBean>> sortPodcastsFrom(QString path, qy::ordered_json params, QString errorText) {
    try {
        QCoro::Task<NetResult> asking = AppNet::instance().get(path, {}, params);
        const NetResult answer = co_await std::move(asking);
        // A successful answer without an items list is an empty page, not an error; only a failed
        // answer falls through to the log line and the throw at the end.
        if (!answer.isFailure())
            co_return sortPodcastsOf(answer.body());
        LogUtils::log(QStringLiteral("HomeSortViewModel %1 failed").arg(path));
    } catch (...) {
        LogUtils::log(
            QStringLiteral("HomeSortViewModel %1: %2").arg(path, LogUtils::errorText(std::current_exception())));
    }
    // Thrown after the try block, so the catch above cannot swallow it; failed answers and
    // exceptions both end here with the caller's text.
    throw CategoryContentError(errorText.toStdString());
}
} // namespace

HomeSortViewModel::HomeSortViewModel(QObject *parent) : QObject(parent) {}

CategoryBean HomeSortViewModel::recommendEntry() {
    CategoryBean entry;
    entry.name = recommendName;
    entry.id = recommendId;
    return entry;
}

QCoro::Task<> HomeSortViewModel::queryAllCategoryList() {
    // The view model may be destroyed while the request is out; the pointer then reads null and
    // the coroutine ends before touching a member.
    const QPointer<HomeSortViewModel> self(this);
    _loadingCategories = true;
    QList<CategoryBean> categories;
    bool read = false;
    try {
        QCoro::Task<NetResult> asking = AppNet::instance().get(categoriesPath);
        const NetResult answer = co_await std::move(asking);
        if (!answer.isFailure() && answer.body().is_object()) {
            const auto items = answer.body().find("items");
            if (items != answer.body().end() && items->is_array()) {
                for (const qy::ordered_json &item : *items)
                    categories << CategoryBean::fromJson(item);
            }
            // Also reached when the object holds no items array, which gives a rail with the
            // synthetic entry alone. A record that throws skips this line.
            read = true;
        }
    } catch (...) {
        LogUtils::log(QStringLiteral("HomeSortViewModel categories: ") + LogUtils::errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    // If the third of five records throws, two are already in the list; dropping them keeps a
    // partial rail from being shown.
    if (!read)
        categories.clear();
    // Added after the clearing above, so index 0 exists whether the load succeeded or not.
    categories.prepend(recommendEntry());
    categoryList = categories;
    _loadingCategories = false;
    emit changed();
}

QCoro::Task<QList<PodcastBean>> HomeSortViewModel::fetchRecommendPodcastList(qy::ordered_json query) {
    // A missing or non-numeric SkipCount counts as the first page: 0 sends the request, while 20
    // returns an empty list at once.
    const auto skip = query.find("SkipCount");
    if (skip != query.end() && skip->is_number() && skip->get<double>() > 0)
        co_return QList<PodcastBean>{};
    // The tops are one list: asked without paging keys.
    QCoro::Task<QList<PodcastBean>> asking = sortPodcastsFrom(topsPath, qy::ordered_json(), recommendErrorText);
    co_return co_await std::move(asking);
}

QCoro::Task<QList<PodcastBean>> HomeSortViewModel::fetchContentListByCategory(qy::ordered_json query) {
    QCoro::Task<QList<PodcastBean>> asking = sortPodcastsFrom(byCategoryPath, std::move(query), categoryErrorText);
    co_return co_await std::move(asking);
}

void HomeSortViewModel::changeSortIndexValue(int index) {
    if (index == selectedIndex)
        return;
    selectedIndex = index;
    emit changed();
}
