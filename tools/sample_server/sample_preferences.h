#pragma once

// The stored settings that point a client at a running sample server, as a user of that server would have them
// after a first refresh: its API base, its probe base and its CDN candidates. For tests and benches that start the
// app (or its host program) against a server on a port of its own.
#include "bean/cdn_baseurl_candidates_bean.h"
#include "db/pref_keys.h"
#include "repository/cdn_baseurl_repository.h"

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

// The server's CDN candidates in the form the client caches them, or empty when it gives none.
inline QString sampleCdnCandidatesJson(const std::string &base) {
    httplib::Client client(base);
    client.set_connection_timeout(3);
    client.set_read_timeout(5);
    const httplib::Result answer = client.Get(CdnBaseUrlRepository::candidatesPath.toStdString());
    if (!answer || answer->status != 200)
        return {};
    const qy::ordered_json json = qy::ordered_json::parse(answer->body, nullptr, false);
    const std::optional<CdnBaseUrlCandidatesBean> candidates =
        json.is_object() ? CdnBaseUrlCandidatesBean::tryParse(json) : std::nullopt;
    return candidates ? QString::fromStdString(candidates->toJson().dump()) : QString();
}

// The preferences file's contents for that server, or empty when it gives no candidates.
inline QByteArray samplePreferencesJson(const std::string &base) {
    const QString candidates = sampleCdnCandidatesJson(base);
    if (candidates.isEmpty())
        return {};
    qy::ordered_json prefs = qy::ordered_json::object();
    prefs[PrefKeys::apiBaseUrl.toStdString()] = base;
    prefs[PrefKeys::cdnProbeBaseUrl.toStdString()] = base;
    prefs[PrefKeys::cdnBaseUrlConfigJson.toStdString()] = candidates.toStdString();
    return QByteArray::fromStdString(prefs.dump());
}
