#pragma once

#include "service/cdn_baseurl_resolver.h"
#include "utils/cdn_error_utils.h"

#include <QSet>
#include <QString>

#include <optional>

// Walks the candidate bases of one media item: resolves while skipping the bases that already failed for it,
// and on a failure moves on to the next base. One chain per page; reset when the page turns to another item.
class CdnRouteChain {
public:
    explicit CdnRouteChain(CdnBaseUrlResolver &resolver);

    CdnResolvedUrl resolve(std::optional<qint64> baseUrlType, const std::optional<QString> &fullUrl,
                           const std::optional<QString> &url);
    // Whether a base other than the excluded ones and resolved's own is left.
    bool hasAlternative(const CdnResolvedUrl &resolved, std::optional<qint64> baseUrlType,
                        const std::optional<QString> &fullUrl, const std::optional<QString> &url);
    // On true the failed base is excluded and reported, and the caller resolves again to load from the next one.
    bool moveOn(const CdnResolvedUrl &resolved, const std::optional<CdnErrorInfo> &error,
                std::optional<qint64> baseUrlType, const std::optional<QString> &fullUrl,
                const std::optional<QString> &url);
    void reset() { _excludedBases.clear(); }

    const QSet<QString> &excludedBases() const { return _excludedBases; }

    static bool isCdnResourceError(const std::optional<CdnErrorInfo> &error) {
        return CdnErrorUtils::isCdnResourceError(error);
    }
    static bool isHttpForbiddenOrNotFound(const CdnErrorInfo &playerError) {
        return CdnErrorUtils::isHttpForbiddenOrNotFound(playerError);
    }

private:
    void _checkNetwork();

    CdnBaseUrlResolver &_resolver;
    qint64 _seenNetEpoch;
    QSet<QString> _excludedBases;
};
