/*
 * Builds the paging query and later holds the answer to it, so the client never takes more items
 * than it asked for. The same query object should be used for the request and for reading its
 * answer, since pageItemCount finds the limit there.
 */
#include "repository_support.h"

#include <algorithm>
#include <cstdint>

namespace RepositorySupport {

qy::ordered_json pageQuery(int pageIndex, int pageSize) {
    qy::ordered_json query = qy::ordered_json::object();
    // Page 2 with size 20 gives SkipCount 40. The product is computed in int, so it has to fit
    // that range.
    query["SkipCount"] = pageIndex * pageSize;
    query["MaxResultCount"] = pageSize;
    return query;
}

qsizetype pageItemCount(const qy::ordered_json &items, const qy::ordered_json &query) {
    const qsizetype all = items.is_array() ? qsizetype(items.size()) : 0;
    if (!query.is_object())
        return all;
    const auto limit = query.find("MaxResultCount");
    if (limit == query.end())
        return all;
    // Tested before the signed case, because is_number_integer is also true for unsigned numbers.
    // A limit of 20 against 50 items gives 20.
    if (limit->is_number_unsigned())
        return qsizetype(std::min<std::uint64_t>(limit->get<std::uint64_t>(), std::uint64_t(all)));
    // A negative limit counts as 0: -5 against 50 items clamps to 0.
    if (limit->is_number_integer())
        return qsizetype(std::clamp<std::int64_t>(limit->get<std::int64_t>(), 0, all));
    return all;
}

qy::ordered_json cutToPage(const qy::ordered_json &body, const qy::ordered_json &query) {
    if (!body.is_object())
        return body;
    const auto items = body.find("items");
    if (items == body.end() || !items->is_array())
        return body;
    const qsizetype count = pageItemCount(*items, query);
    if (count == qsizetype(items->size()))
        return body;
    // Built key by key, so the surplus is never copied.
    qy::ordered_json cut = qy::ordered_json::object();
    for (const auto &item : body.items()) {
        if (item.key() != "items") {
            cut[item.key()] = item.value();
            continue;
        }
        qy::ordered_json page = qy::ordered_json::array();
        for (qsizetype i = 0; i < count; ++i)
            page.push_back((*items)[std::size_t(i)]);
        cut["items"] = std::move(page);
    }
    return cut;
}

bool readYesNo(const NetResult &answer) {
    // The type is checked before get<bool>, which throws on any other JSON type.
    return !answer.isFailure() && answer.body().is_boolean() && answer.body().get<bool>();
}

} // namespace RepositorySupport
