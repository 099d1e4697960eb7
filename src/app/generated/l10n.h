#pragma once

#include "generated/app_locale.h"

#include <QList>
#include <QString>

#include <memory>

class QWidget;
class S;

// Plugs S into a localisation scope: the texts load for locales whose language is "en" or "zh".
class AppLocalizationDelegate {
public:
    // "en", then "zh".
    static QList<AppLocale> supportedLocales();
    bool isSupported(const AppLocale &locale) const;
    std::shared_ptr<const S> load(const AppLocale &locale) const;
    // A new delegate object never makes a scope load the texts again.
    bool shouldReload(const AppLocalizationDelegate &) const { return false; }
};

// The text catalogue: one accessor per key. S holds no state: every S gives the texts of the current
// locale name, falling back to the accessor's built-in text when no table is registered for that name or
// the table lacks the key.
class S {
public:
    // Registers the locale's table, makes its (canonical) name the current locale name, and keeps and
    // returns a new S as the current one. Completes at once.
    static std::shared_ptr<const S> load(const AppLocale &locale);
    // The S of the last completed load; throws std::logic_error when none has completed.
    static std::shared_ptr<const S> current();
    // As current(), but null when no load has completed.
    static std::shared_ptr<const S> currentOrNull();
    // The S of the nearest localisation scope above (or at) the widget; of() throws std::logic_error when
    // there is none or it has no texts, maybeOf() gives null.
    static std::shared_ptr<const S> of(const QWidget *context);
    static std::shared_ptr<const S> maybeOf(const QWidget *context);

    // The name a load gives the current locale name, before canonicalisation: the language alone when the
    // locale has an empty country code, else the locale's text form ("zh", "zh_Hans_CN").
    static QString localeNameOf(const AppLocale &locale);

    static const AppLocalizationDelegate delegate;

    // Every accessor with its key, in key order: for code that shows or checks the whole catalogue.
    struct Accessor {
        const char *key;
        QString (S::*text)() const;
    };
    static const QList<Accessor> &accessors();

#include "generated/l10n_accessors.inc"
};
