/*
 * Serves the app's texts by key. A load turns the locale into a canonical name, registers the
 * table for it, makes the name current in MessageSystem and then publishes a new S as the current
 * one. The texts are not kept in S: messageOr() asks for the current table on each call and falls
 * back to the built-in text.
 */
#include "generated/l10n.h"

#include "generated/intl/message_lookup.h"
#include "generated/intl/messages_all.h"
#include "generated/localization_scope.h"

#include <QMutex>

#include <stdexcept>

namespace {

struct Current {
    QMutex mutex;
    std::shared_ptr<const S> instance;
};

// Created on first use and not destroyed, so the mutex and the instance stay usable while other
// statics are torn down at exit.
Current &currentHolder() {
    static Current *const holder = new Current;
    return *holder;
}

// The built-in text is a literal: handing it back allocates nothing, and neither does a table's text.
QString messageOr(MessageKey key, QString &&builtIn) {
    const MessageLookup *table = MessageSystem::currentTable();
    if (!table)
        return std::move(builtIn);
    // Only a null text falls back; an empty but non-null one counts as a translation and is
    // returned.
    const QString &message = table->message(key);
    return message.isNull() ? std::move(builtIn) : message;
}

} // namespace

const AppLocalizationDelegate S::delegate;

QList<AppLocale> AppLocalizationDelegate::supportedLocales() {
    return {AppLocale(QStringLiteral("en")), AppLocale(QStringLiteral("zh"))};
}

bool AppLocalizationDelegate::isSupported(const AppLocale &locale) const {
    return locale.languageCode() == QLatin1String("en") || locale.languageCode() == QLatin1String("zh");
}

std::shared_ptr<const S> AppLocalizationDelegate::load(const AppLocale &locale) const {
    return S::load(locale);
}

QString S::localeNameOf(const AppLocale &locale) {
    const std::optional<QString> country = locale.countryCode();
    // An empty country differs from an absent one: "zh" with country "" gives "zh", while an
    // absent country leaves the form to toString().
    if (country && country->isEmpty())
        return locale.languageCode();
    return locale.toString();
}

std::shared_ptr<const S> S::load(const AppLocale &locale) {
    const QString name = MessageSystem::canonicalizedLocale(localeNameOf(locale));
    // The table is registered before its name becomes current, so a lookup under the new name
    // finds it.
    initializeMessages(name);
    MessageSystem::setCurrentLocaleName(name);
    auto loaded = std::make_shared<const S>();
    Current &c = currentHolder();
    QMutexLocker lock(&c.mutex);
    c.instance = loaded;
    return loaded;
}

std::shared_ptr<const S> S::currentOrNull() {
    Current &c = currentHolder();
    // The pointer is copied under the lock, so the caller shares ownership and a later load cannot
    // destroy its S.
    QMutexLocker lock(&c.mutex);
    return c.instance;
}

std::shared_ptr<const S> S::current() {
    auto instance = currentOrNull();
    if (!instance)
        throw std::logic_error("S::current: no texts have been loaded yet");
    return instance;
}

std::shared_ptr<const S> S::maybeOf(const QWidget *context) {
    const LocalizationScope *scope = LocalizationScope::nearest(context);
    return scope ? scope->localizations() : nullptr;
}

std::shared_ptr<const S> S::of(const QWidget *context) {
    auto found = maybeOf(context);
    if (!found)
        throw std::logic_error("S::of: no localisation scope with texts above this widget");
    return found;
}

const QList<S::Accessor> &S::accessors() {
    static const QList<Accessor> table = {
#include "generated/l10n_accessor_table.inc"
    };
    return table;
}

#include "generated/l10n_accessors_impl.inc"
