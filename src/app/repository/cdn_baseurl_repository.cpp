/*
 * Fetches the CDN candidate configuration with a single GET and reduces every unusable outcome to
 * an empty optional.
 */
#include "cdn_baseurl_repository.h"

#include "net/app_net.h"
#include "net/net_options.h"
#include "utils/log_utils.h"

#include <exception>

const QString CdnBaseUrlRepository::candidatesPath = QStringLiteral("/api/podcast-management/cdn-baseurl/candidates");

QCoro::Task<std::optional<CdnBaseUrlCandidatesBean>> CdnBaseUrlRepository::fetchCandidates() {
    NetOptions options;
    options.extra.insert(NetExtra::cdnControlPlane, true);
    // Filled by either handler so that both share the log line below. A failure answer or a
    // non-object body returns earlier and writes no log line here.
    QString error;
    try {
        const NetResult result = co_await AppNet::instance().get(candidatesPath, options);
        if (result.isFailure() || !result.body().is_object())
            co_return std::nullopt;
        co_return CdnBaseUrlCandidatesBean::tryParse(result.body());
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    LogUtils::network(QStringLiteral("CdnBaseUrlRepository.fetchCandidates failed: ") + error);
    co_return std::nullopt;
}
