#pragma once

#include <QString>

// Every key of the preferences store. Each key has one owner that writes it; the others only read.
namespace PrefKeys {

// Session and profile.
inline const QString token = QStringLiteral("token"); // bearer token; kept in the secret store
inline const QString id = QStringLiteral("id");
inline const QString avatar = QStringLiteral("avatar");
inline const QString displayId = QStringLiteral("displayId");
inline const QString nickName = QStringLiteral("nickName");
inline const QString identityUserId = QStringLiteral("identityUserId");
inline const QString email = QStringLiteral("email");
inline const QString gender = QStringLiteral("gender");
inline const QString ageRange = QStringLiteral("ageRange");
inline const QString myDefId = QStringLiteral("myDefId");
inline const QString agreeProtocol = QStringLiteral("agreeProtocol");

// Server-provided web addresses.
inline const QString userAgreementUrl = QStringLiteral("userAgreementUrl");
inline const QString privacyPolicyUrl = QStringLiteral("privacyPolicyUrl");
inline const QString aboutUsUrl = QStringLiteral("aboutUsUrl");
inline const QString faqUrl = QStringLiteral("faqUrl");
inline const QString qrCodeUrl = QStringLiteral("qrCodeUrl");
inline const QString shareAppUrl = QStringLiteral("shareAppUrl");
inline const QString installGuideUrl = QStringLiteral("installGuideUrl");
inline const QString webAppUrl = QStringLiteral("webAppUrl");
inline const QString shareBaseUrl = QStringLiteral("shareBaseUrl");
inline const QString cdnProbeBaseUrl = QStringLiteral("cdnProbeBaseUrl");

// API environment.
inline const QString apiBaseUrl = QStringLiteral("apiBaseUrl");
inline const QString intentionalStagingApiOverride = QStringLiteral("intentional_staging_api_override");

// CDN routing.
inline const QString cdnBaseUrlConfigJson = QStringLiteral("cdn_baseurl_config_json");
inline const QString cdnBaseUrlLastSuccessApi = QStringLiteral("cdn_baseurl_last_success_api");
// Followed by the wire name of a CDN base-URL type ("OldPodcastEpisode", ..., "OldVideo").
inline const QString cdnBaseUrlLastSuccessPrefix = QStringLiteral("cdn_baseurl_last_success_");
inline const QString cdnProbeConfigJson = QStringLiteral("cdn_probe_config_json");
inline const QString cdnProbeCountDate = QStringLiteral("cdn_probe_count_date");
inline const QString cdnProbeCount = QStringLiteral("cdn_probe_count");

// Proxy switches (never written here; absent counts as true).
inline const QString vexoEnabled = QStringLiteral("vexo_enabled");
inline const QString vexoAutoStart = QStringLiteral("vexo_auto_start");

// Once-per-install funnel steps.
inline const QString funnelFirstOpenReported = QStringLiteral("funnelFirstOpenReported");
inline const QString funnelFirstPlayReported = QStringLiteral("funnelFirstPlayReported");

// Playback, reading and updates.
inline const QString pendingCompletionsV1 = QStringLiteral("pendingCompletionsV1");
inline const QString transcriptFontSizeStep = QStringLiteral("transcriptFontSizeStep");
inline const QString ignoredUpdateVersion = QStringLiteral("ignored_update_version");

// Locale (never written here).
inline const QString intlKey = QStringLiteral("intlKey");
inline const QString intlCountry = QStringLiteral("intlCountry");
inline const QString intlCode = QStringLiteral("intlCode");

inline const QString allowDownloadVideo = QStringLiteral("allowDownloadVideo");

} // namespace PrefKeys
