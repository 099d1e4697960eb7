/*
 * Builds request options and sends the yes/no calls: each awaits a GET, POST or DELETE on AppNet
 * and passes the answer to RepositorySupport::readYesNo, so all three verbs share one reading
 * rule.
 */
#include "content_requests.h"

namespace ContentRequests {

NetOptions silentWhen(bool silentError) {
    NetOptions options;
    // The key is left out when not asked for, not stored as false.
    if (silentError)
        options.extra.insert(NetExtra::silentError, true);
    return options;
}

QCoro::Task<bool> getYesNo(QString path, NetOptions options) {
    co_return RepositorySupport::readYesNo(co_await AppNet::instance().get(path, options));
}

QCoro::Task<bool> postYesNo(QString path) {
    co_return RepositorySupport::readYesNo(co_await AppNet::instance().post(path));
}

QCoro::Task<bool> deleteYesNo(QString path) {
    co_return RepositorySupport::readYesNo(co_await AppNet::instance().delete_(path));
}

} // namespace ContentRequests
