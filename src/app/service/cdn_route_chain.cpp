/*
 * Keeps the set of bases that failed for the current item and passes it to the resolver, which
 * picks a base outside it. A failed load goes through moveOn, after which the caller resolves
 * again. The set is emptied when the resolver's network epoch changes.
 */
#include "cdn_route_chain.h"

CdnRouteChain::CdnRouteChain(CdnBaseUrlResolver &resolver) : _resolver(resolver), _seenNetEpoch(resolver.netEpoch()) {}

void CdnRouteChain::_checkNetwork() {
    // A base that failed on the previous network may well work on this one.
    if (_resolver.netEpoch() != _seenNetEpoch) {
        _seenNetEpoch = _resolver.netEpoch();
        _excludedBases.clear();
    }
}

CdnResolvedUrl CdnRouteChain::resolve(std::optional<qint64> baseUrlType, const std::optional<QString> &fullUrl,
                                      const std::optional<QString> &url) {
    _checkNetwork();
    return _resolver.resolveDetailed(baseUrlType, fullUrl, url, _excludedBases);
}

bool CdnRouteChain::hasAlternative(const CdnResolvedUrl &resolved, std::optional<qint64> baseUrlType,
                                   const std::optional<QString> &fullUrl, const std::optional<QString> &url) {
    if (!resolved.baseUrlType || !resolved.base)
        return false;
    _checkNetwork();
    QSet<QString> exclude = _excludedBases;
    // Works on a copy, so merely asking leaves the chain's own exclusions unchanged.
    exclude.insert(*resolved.base);
    const CdnResolvedUrl next = _resolver.resolveDetailed(baseUrlType, fullUrl, url, exclude);
    return next.baseUrlType && next.base;
}

bool CdnRouteChain::moveOn(const CdnResolvedUrl &resolved, const std::optional<CdnErrorInfo> &error,
                           std::optional<qint64> baseUrlType, const std::optional<QString> &fullUrl,
                           const std::optional<QString> &url) {
    // A missing file is missing on every base: switching would only blame a healthy host.
    if (isCdnResourceError(error))
        return false;
    if (!hasAlternative(resolved, baseUrlType, fullUrl, url))
        return false;
    // hasAlternative has already confirmed that resolved.base holds a value and has applied any
    // network change, so this entry is not wiped by a clear that was still due.
    _excludedBases.insert(*resolved.base);
    _resolver.report(resolved, false);
    return true;
}
