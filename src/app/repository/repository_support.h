#pragma once

#include "net/http_client_error.h"
#include "net/net_result.h"
#include "utils/app_utils.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

#include <algorithm>
#include <optional>

// What every repository method shares: the paging query, reading the three answer shapes, and
// turning a transport error into the method's failure value.
namespace RepositorySupport {

// {"SkipCount": pageIndex * pageSize, "MaxResultCount": pageSize}, the page index counted from 0.
qy::ordered_json pageQuery(int pageIndex, int pageSize);

// How many of a page's items the client takes: all of them, but never more than the query's "MaxResultCount"
// asked for (a whole number of at least 0; without one, all). A server that answers more than a page must not
// make the client hold, show or act on the surplus, such as one further request per item.
qsizetype pageItemCount(const qy::ordered_json &items, const qy::ordered_json &query);

// The answer with its `items` list cut to the page the query asked for, as pageItemCount says: a copy when it was
// longer, else the answer as it came.
qy::ordered_json cutToPage(const qy::ordered_json &body, const qy::ordered_json &query);

// A paged list: the records of `items`, cut to the page the query asked for and, when atMost is given, to its
// first atMost (a list asked for without paging keys is cut this way); a failed request, or `items` absent, null or
// not a list, gives the empty list. An element that is not a record rejects the answer. Only the records kept are
// built.
template <class Record>
QList<Record> readPagedList(const NetResult &answer, const qy::ordered_json &query = qy::ordered_json(),
                            std::optional<qsizetype> atMost = std::nullopt) {
    QList<Record> records;
    if (answer.isFailure() || !answer.body().is_object())
        return records;
    const auto items = answer.body().find("items");
    if (items == answer.body().end() || !items->is_array())
        return records;
    qsizetype count = pageItemCount(*items, query);
    if (atMost)
        count = std::clamp<qsizetype>(*atMost, 0, count);
    records.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        records.append(Record::fromJson((*items)[std::size_t(i)]));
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
