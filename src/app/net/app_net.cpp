#include "app_net.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "service/cdn_baseurl_resolver.h"

AppNet &AppNet::instance() {
    static AppNet net;
    return net;
}

AppNet::AppNet() : _baseUrl(QString::fromUtf8(BuildSettings::kProductionApiBase)) {}

void AppNet::applyApiBase() {
    const QString override = UserData::instance().getStringValue(PrefKeys::apiBaseUrl);
    if (!override.isEmpty()) {
        _baseUrl = override;
        return;
    }
    if (const auto selected = CdnBaseUrlResolver::instance().selectedApiBase()) {
        _baseUrl = *selected;
        return;
    }
    _baseUrl = QString::fromUtf8(BuildSettings::kProductionApiBase);
}
