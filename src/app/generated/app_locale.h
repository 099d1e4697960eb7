#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

class QLocale;

// A locale as the views choose it: a language code with an optional script code and country code.
// Unlike QLocale it can stand for a language alone ("zh"), and it keeps an empty country apart from
// an absent one; the texts' table names depend on both.
class AppLocale {
public:
    AppLocale() = default;
    // Deprecated language and region codes are replaced by their current ones ("iw" becomes "he").
    explicit AppLocale(const QString &languageCode, std::optional<QString> countryCode = std::nullopt);
    static AppLocale fromSubtags(const QString &languageCode, std::optional<QString> scriptCode = std::nullopt,
                                 std::optional<QString> countryCode = std::nullopt);
    // The system's locale and the like: language, script and country, each left out when Qt has none.
    static AppLocale fromQLocale(const QLocale &locale);

    QString languageCode() const { return _languageCode; }
    std::optional<QString> scriptCode() const { return _scriptCode; }
    std::optional<QString> countryCode() const { return _countryCode; }

    // The language, then the script and the country where present and non-empty, joined by "_".
    QString toString() const;
    QLocale toQLocale() const;

    bool operator==(const AppLocale &other) const = default;

private:
    QString _languageCode;
    std::optional<QString> _scriptCode;
    std::optional<QString> _countryCode;
};

Q_DECLARE_METATYPE(AppLocale)
