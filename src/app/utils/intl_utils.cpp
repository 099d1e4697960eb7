/*
 * Keeps texts and a locale where code without a view can reach them. initializeFromContext() fills
 * both from a widget's scope, and the getters read them under the same mutex. The returned
 * shared_ptr keeps its texts alive after the cache has moved on to others. resolveLocale() stands
 * apart and touches no cache.
 */
#include "utils/intl_utils.h"

#include "generated/l10n.h"
#include "generated/localization_scope.h"
#include "utils/log_utils.h"

#include <QMutex>

#include <exception>

namespace {

struct Cache {
    QMutex mutex;
    std::shared_ptr<const S> localizations;
    std::optional<AppLocale> locale;
};

Cache &cache() {
    static Cache *const instance = new Cache;
    return *instance;
}

} // namespace

void IntlUtils::initializeFromContext(const QWidget *context) {
    try {
        // Fetched before the lock is taken, so a throw here leaves the cached values untouched.
        auto localizations = S::of(context);
        const LocalizationScope *scope = LocalizationScope::nearest(context);
        Cache &c = cache();
        QMutexLocker lock(&c.mutex);
        c.localizations = std::move(localizations);
        c.locale = scope->locale();
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("Failed to initialize localizations from context: ") +
                   QString::fromUtf8(error.what()));
    }
}

std::shared_ptr<const S> IntlUtils::localizations() {
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    if (c.localizations)
        return c.localizations;
    if (auto loaded = S::currentOrNull()) {
        // Once cached, these texts hide later loads until initializeFromContext() replaces them or
        // the cache is reset.
        c.localizations = loaded;
        return loaded;
    }
    // Left uncached so that the next call can still pick up loaded texts.
    return std::make_shared<const S>();
}

std::optional<AppLocale> IntlUtils::locale() {
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    return c.locale;
}

AppLocale IntlUtils::resolveLocale(const std::optional<AppLocale> &chosen, const std::optional<AppLocale> &preferred,
                                   const QList<AppLocale> &supported) {
    const AppLocale chinese(QStringLiteral("zh"));
    if (chosen)
        return *chosen;
    if (!preferred)
        return chinese;
    // AppLocale already holds the current language codes, so "iw" arrives here as "he".
    for (const AppLocale &candidate : supported) {
        // Only the language counts, and list order decides: preferred "en_GB" against supported
        // "zh", "en_US" gives "en_US".
        if (candidate.languageCode() == preferred->languageCode())
            return candidate;
    }
    return chinese;
}

void IntlUtils::resetForTests() {
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.localizations.reset();
    c.locale.reset();
}
