/*
 * Turns the three stored locale values into the app's locale, then emits changed(), so a slot
 * finds it set.
 */
#include "vm/tavro_view_model.h"

#include "db/pref_keys.h"
#include "db/user_data.h"

namespace {
// An empty stored string becomes an absent subtag instead of an empty one.
std::optional<QString> present(const QString &code) {
    return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}
} // namespace

void TavroViewModel::initAppLocaleLanguage() {
    const UserData &store = UserData::instance();
    const QString language = store.getStringValue(PrefKeys::intlKey);
    const QString country = store.getStringValue(PrefKeys::intlCountry);
    const QString script = store.getStringValue(PrefKeys::intlCode);
    // A script or country stored without a language is ignored.
    if (!language.isEmpty())
        locale = AppLocale::fromSubtags(language, present(script), present(country));
    else
        locale = AppLocale(QStringLiteral("zh"));
    emit changed();
}
