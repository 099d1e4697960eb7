#include "bean/setting_web_bean.h"

#include "bean/json_reader.h"

SettingWebBean SettingWebBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "SettingWebBean");
    SettingWebBean settings;
    // Read in the server's order, not the declaration's: with several wrong keys, the first read is the one
    // the error names.
    settings.userAgreementUrl = r.text("userAgreementUrl");
    settings.privacyPolicyUrl = r.text("privacyPolicyUrl");
    settings.aboutUsUrl = r.text("aboutUsUrl");
    settings.faqUrl = r.text("faqUrl");
    settings.shareAppQrCodeUrl = r.text("shareAppQrCodeUrl");
    settings.shareAppUrl = r.text("shareAppUrl");
    settings.webAppUrl = r.text("webAppUrl");
    settings.shareBaseUrl = r.text("shareBaseUrl");
    settings.installGuideUrl = r.text("installGuideUrl");
    settings.cdnProbeBaseUrl = r.text("cdnProbeBaseUrl");
    return settings;
}
