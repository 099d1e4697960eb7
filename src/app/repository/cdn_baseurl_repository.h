#pragma once

#include "bean/cdn_baseurl_candidates_bean.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The candidate configuration from the server.
class CdnBaseUrlRepository {
public:
    static const QString candidatesPath; // "/api/podcast-management/cdn-baseurl/candidates"

    // One control-plane GET relative to the current API base: no toast, and the API host is neither credited
    // nor blamed for it. Completes with the configuration that tryParse accepts, else null; never throws.
    QCoro::Task<std::optional<CdnBaseUrlCandidatesBean>> fetchCandidates();
};
