#include "cdn_baseurl_resolver.h"

#include "utils/log_utils.h"

CdnBaseUrlResolver &CdnBaseUrlResolver::instance() {
    static CdnBaseUrlResolver resolver;
    return resolver;
}

QCoro::Task<> CdnBaseUrlResolver::bootstrapFromCache() { co_return; }

QCoro::Task<> CdnBaseUrlResolver::refresh() {
    LogUtils::network(QStringLiteral("CdnBaseUrlResolver.refresh failed: candidate fetching is not available"));
    co_return;
}

QCoro::Task<> CdnBaseUrlResolver::refreshIfNoConfig() {
    if (!hasConfig())
        co_await refresh();
}
