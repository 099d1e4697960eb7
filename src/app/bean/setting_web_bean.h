#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// The web addresses the server settings hand out, each under the JSON key of its own name.
struct SettingWebBean {
    std::optional<QString> userAgreementUrl;
    std::optional<QString> privacyPolicyUrl;
    std::optional<QString> aboutUsUrl;
    std::optional<QString> shareAppUrl;
    std::optional<QString> shareAppQrCodeUrl; // the picture of the QR code shown when the app is shared
    std::optional<QString> faqUrl;
    std::optional<QString> webAppUrl;
    std::optional<QString> shareBaseUrl;
    std::optional<QString> installGuideUrl;
    std::optional<QString> cdnProbeBaseUrl;

    static SettingWebBean fromJson(const qy::ordered_json &json);

    bool operator==(const SettingWebBean &) const = default;
};
