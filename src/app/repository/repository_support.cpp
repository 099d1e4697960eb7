#include "repository_support.h"

namespace RepositorySupport {

qy::ordered_json pageQuery(int pageIndex, int pageSize) {
    qy::ordered_json query = qy::ordered_json::object();
    query["SkipCount"] = pageIndex * pageSize;
    query["MaxResultCount"] = pageSize;
    return query;
}

bool readYesNo(const NetResult &answer) {
    return !answer.isFailure() && answer.body().is_boolean() && answer.body().get<bool>();
}

} // namespace RepositorySupport
