/*
 * Normalises language and region codes on construction and converts between this locale type and
 * QLocale. Both factories go through the constructor, so replaced codes are updated whichever way
 * a locale is made; the script is stored as given.
 */
#include "generated/app_locale.h"

#include <QLocale>

namespace {

// Qt's own code table knows the replaced language codes ("iw", "in", "ji", "mo", ...); an unknown code
// stays as it is.
QString currentLanguageCode(const QString &code) {
    // Goes from code to language and back, which yields the current code: "iw" gives Hebrew, and
    // Hebrew gives "he".
    const QLocale::Language language = QLocale::codeToLanguage(code);
    if (language == QLocale::AnyLanguage)
        return code;
    const QString current = QLocale::languageToCode(language);
    return current.isEmpty() ? code : current;
}

// Qt keeps no table of replaced region codes; these are the registry's deprecated ones.
std::optional<QString> currentCountryCode(std::optional<QString> code) {
    // An absent code stays absent and an empty one stays empty, since it matches no entry below.
    // The comparison is case-sensitive: "BU" becomes "MM", "bu" is kept.
    if (!code)
        return code;
    static const struct {
        const char *deprecated;
        const char *current;
    } kReplaced[] = {{"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
    for (const auto &entry : kReplaced) {
        if (*code == QLatin1String(entry.deprecated))
            return QString::fromLatin1(entry.current);
    }
    return code;
}

} // namespace

AppLocale::AppLocale(const QString &languageCode, std::optional<QString> countryCode)
    : _languageCode(currentLanguageCode(languageCode)), _countryCode(currentCountryCode(std::move(countryCode))) {}

AppLocale AppLocale::fromSubtags(const QString &languageCode, std::optional<QString> scriptCode,
                                 std::optional<QString> countryCode) {
    AppLocale locale(languageCode, std::move(countryCode));
    locale._scriptCode = std::move(scriptCode);
    return locale;
}

AppLocale AppLocale::fromQLocale(const QLocale &locale) {
    // Qt reports a missing code as an empty string; it is turned into an absent value here.
    const auto present = [](const QString &code) { return code.isEmpty() ? std::nullopt : std::optional(code); };
    return fromSubtags(QLocale::languageToCode(locale.language()), present(QLocale::scriptToCode(locale.script())),
                       present(QLocale::territoryToCode(locale.territory())));
}

// "zh", "Hans" and "CN" give "zh_Hans_CN"; without a script the result is "zh_CN". An empty
// country is left out just like an absent one, so two unequal locales can share one text.
QString AppLocale::toString() const {
    QString text = _languageCode;
    if (_scriptCode && !_scriptCode->isEmpty())
        text += QLatin1Char('_') + *_scriptCode;
    if (_countryCode && !_countryCode->isEmpty())
        text += QLatin1Char('_') + *_countryCode;
    return text;
}

QLocale AppLocale::toQLocale() const {
    // QLocale fills in what the text leaves out, so a language alone comes back with a script and
    // a territory.
    return QLocale(toString());
}
