#pragma once

#include "net/http_client_error.h"
#include "net/net_result.h"
#include "utils/app_utils.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

#include <optional>

// What every repository method shares: the paging query, reading the three answer shapes, and
// turning a transport error into the method's failure value.
namespace RepositorySupport {

// {"SkipCount": pageIndex * pageSize, "MaxResultCount": pageSize}, the page index counted from 0.
qy::ordered_json pageQuery(int pageIndex, int pageSize);

// A paged list: the records of `items`; a failed request, or `items` absent, null or not a
// list, gives the empty list. An element that is not a record rejects the answer.
template <class Record> QList<Record> readPagedList(const NetResult &answer) {
    QList<Record> records;
    if (answer.isFailure() || !answer.body().is_object())
        return records;
    const auto items = answer.body().find("items");
    if (items == answer.body().end() || !items->is_array())
        return records;
    records.reserve(qsizetype(items->size()));
    for (const auto &element : *items)
        records.append(Record::fromJson(element));
    return records;
}

// Only a JSON boolean counts; anything else, a failed request included, is false.
bool readYesNo(const NetResult &answer);

// A single record; a failed request or an answer that is not an object gives none.
template <class Record> std::optional<Record> readRecord(const NetResult &answer) {
    if (answer.isFailure() || !answer.body().is_object())
        return std::nullopt;
    return Record::fromJson(answer.body());
}

// Awaits the request; a transport error of the HTTP client is printed with the repository and
// method names, shown, and replaced by the failure value. Any other error goes to the caller.
template <class T>
QCoro::Task<T> orFailureValue(QString repository, QString method, QCoro::Task<T> request, T failureValue) {
    std::optional<HttpClientError> error;
    try {
        co_return co_await std::move(request);
    } catch (const HttpClientError &e) {
        error = e;
    }
    AppUtils::instance().printErrByRepository(repository, method, *error);
    co_return failureValue;
}

} // namespace RepositorySupport
