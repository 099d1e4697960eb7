#pragma once

#include "bean/search_result_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

class QWidget;

// The user's search history. Both methods show the loading box over context for the whole call.
class SearchRepository {
public:
    static const QString historyListPath; // "/api/podcast-management/search-history/mine"
    static const QString historyPath;     // "/api/podcast-management/search-history"

    QCoro::Task<QList<SearchResultBean>> querySearchHistoryListData(QWidget *context, qy::ordered_json query);
    // id is the entry's id.
    QCoro::Task<bool> deleteSearchHistory(QWidget *context, QString id);
};
