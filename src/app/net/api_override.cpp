/*
 * Decides whether the stored API override may serve as the base for requests. stored() reads the
 * preference and passes it through usableBase(), which normalises the text before checking it.
 */
#include "net/api_override.h"

#include "bean/cdn_baseurl_candidates_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "utils/log_utils.h"

#include <QUrl>

namespace {
// The authority part of "scheme://authority/...", as written.
QString writtenAuthority(const QString &url) {
    const qsizetype start = url.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    const QString rest = url.mid(start + 3);
    const qsizetype end = rest.indexOf(QLatin1Char('/'));
    return end < 0 ? rest : rest.left(end);
}
} // namespace

std::optional<QString> ApiOverride::usableBase(const QString &value) {
    QString base = value;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (!CdnBaseUrlCandidateGroup::isUsableCandidateUrl(base))
        return std::nullopt;
    if (writtenAuthority(base).contains(QLatin1Char('@')) || !QUrl(base).userInfo().isEmpty())
        return std::nullopt;
    return base;
}

QString ApiOverride::stored() {
    // Keeps the value last reported, since each request calls stored() and would otherwise repeat
    // the line.
    static QString reported;
    const QString value = UserData::instance().getStringValue(PrefKeys::apiBaseUrl);
    if (value.isEmpty())
        return {};
    if (const auto base = usableBase(value))
        return *base;
    // The value itself stays out of the log: it may hold credentials.
    if (value != reported) {
        reported = value;
        debugPrint(QStringLiteral("apiBaseUrl ignored: the stored API override is not a usable http(s) base"));
    }
    return {};
}
