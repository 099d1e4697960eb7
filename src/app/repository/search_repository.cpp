/*
 * Reads and deletes entries of the search history through ContentRequests. Each call runs inside
 * orFailureValue, so an HttpClientError becomes an empty list or false, while other errors reach
 * the caller.
 */
#include "search_repository.h"

#include "dialog/global_loader.h"
#include "repository/content_requests.h"
#include "repository/id_segment.h"
#include "repository/repository_support.h"

using RepositorySupport::orFailureValue;

const QString SearchRepository::historyListPath = QStringLiteral("/api/podcast-management/search-history/mine");
const QString SearchRepository::historyPath = QStringLiteral("/api/podcast-management/search-history");

namespace {
const QString kSearchRepository = QStringLiteral("SearchRepository");
}

// An empty list can mean an empty history or a failed request.
QCoro::Task<QList<SearchResultBean>> SearchRepository::querySearchHistoryListData(QWidget *context,
                                                                                  qy::ordered_json query) {
    LoaderGuard loader(context);
    co_return co_await orFailureValue<QList<SearchResultBean>>(
        kSearchRepository, QStringLiteral("querySearchHistoryListData"),
        ContentRequests::getList<SearchResultBean>(historyListPath, std::move(query)), {});
}

QCoro::Task<bool> SearchRepository::deleteSearchHistory(QWidget *context, QString id) {
    const QString method = QStringLiteral("deleteSearchHistory");
    const std::optional<QString> segment = idSegment(kSearchRepository, method, id);
    if (!segment)
        co_return false;
    // Comes after the id check, so a rejected id returns false without the box appearing.
    LoaderGuard loader(context);
    // The slash is added here because historyPath has none at its end: segment 7 gives
    // "/api/podcast-management/search-history/7".
    co_return co_await orFailureValue<bool>(
        kSearchRepository, method, ContentRequests::deleteYesNo(historyPath + QLatin1Char('/') + *segment), false);
}
