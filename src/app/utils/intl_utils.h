#pragma once

#include "generated/app_locale.h"

#include <QList>

#include <memory>
#include <optional>

class QWidget;
class S;

// Texts and locale for code without a view context, cached from the root view's scope.
class IntlUtils {
public:
    // Caches the texts and the locale of the context's localisation scope. Never throws: a failure is
    // printed and leaves the cache as it was.
    static void initializeFromContext(const QWidget *context);

    // The cached texts; else the texts the delegate loaded last, which are then cached; else, before any
    // load, a new S with the built-in texts each call, not cached.
    static std::shared_ptr<const S> localizations();

    // The locale cached by initializeFromContext; absent before it has succeeded.
    static std::optional<AppLocale> locale();

    // The root view's locale resolution: the chosen locale when there is one, supported or not; else
    // "zh" without a preferred locale; else the first supported locale with the preferred one's language
    // (deprecated language codes compare as their current ones, "iw" as "he"); else "zh".
    static AppLocale resolveLocale(const std::optional<AppLocale> &chosen, const std::optional<AppLocale> &preferred,
                                   const QList<AppLocale> &supported);

    // Forgets the cache, as at process start.
    static void resetForTests();
};
