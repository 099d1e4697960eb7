/*
 * Keeps the registered message tables and the current locale name for the whole process and finds
 * the table that fits a name. A table has to be registered before a lookup can find it.
 * Registering one or changing the name marks the cached table as outdated, and the next request
 * for the current table resolves it again under the mutex.
 */
#include "generated/intl/messages_all.h"

#include "generated/intl/message_lookup.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

struct Registry {
    QHash<QString, std::shared_ptr<const MessageLookup>> tables;
};

// Loads and registrations happen on the UI thread; the mutex only keeps a text read elsewhere safe.
struct State {
    QMutex mutex;
    std::unique_ptr<Registry> registry;
    QString currentName;
};

// The table for the current name is resolved once per change, so an accessor mostly reads one pointer.
std::atomic<const MessageLookup *> resolvedTable{nullptr};
// A separate flag, because null is a valid cached answer: it means that no table fits the current
// name.
std::atomic<bool> tableResolved{false};

State &state() {
    static State instance; // the tables live until the process ends
    return instance;
}

bool isTableLocale(const QString &name) {
    return name == QLatin1String("en") || name == QLatin1String("zh");
}

// "zh" matches at once, while "zh_CN" fails both as it stands and in canonical form and ends at
// its first two letters, "zh".
std::optional<QString> tableLocaleFor(const QString &name) {
    if (isTableLocale(name))
        return name;
    const QString canonical = MessageSystem::canonicalizedLocale(name);
    if (isTableLocale(canonical))
        return canonical;
    const QString language = name.left(2).toLower();
    if (isTableLocale(language))
        return language;
    return std::nullopt;
}

// The caller must hold the mutex. The returned pointer stays valid after unlocking because no
// table is ever removed or replaced.
const MessageLookup *findLocked(const State &s, const QString &name) {
    if (!s.registry)
        return nullptr;
    for (const QString &candidate : {name, MessageSystem::canonicalizedLocale(name), name.left(2)}) {
        const auto found = s.registry->tables.constFind(candidate);
        if (found != s.registry->tables.constEnd())
            return found->get();
    }
    return nullptr;
}

} // namespace

bool initializeMessages(const QString &localeName) {
    const std::optional<QString> tableLocale = tableLocaleFor(localeName);
    if (!tableLocale)
        return false;
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.registry)
        s.registry = std::make_unique<Registry>();
    if (!s.registry->tables.contains(*tableLocale)) {
        s.registry->tables.insert(*tableLocale, std::make_shared<const MessageLookup>(*tableLocale));
        // The current name may have been resolved to null before this table existed; without the
        // reset that answer would persist.
        tableResolved.store(false, std::memory_order_release);
    }
    return true;
}

QString MessageSystem::currentLocaleName() {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.currentName;
}

void MessageSystem::setCurrentLocaleName(const QString &name) {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.currentName = name;
    tableResolved.store(false, std::memory_order_release);
}

QString MessageSystem::canonicalizedLocale(const QString &name) {
    // The length test comes first, so reading the third character stays within the text.
    if (name.size() < 5 || (name[2] != QLatin1Char('-') && name[2] != QLatin1Char('_')))
        return name;
    const QString rest = name.mid(3);
    // "zh-Hans" becomes "zh_Hans": its rest has four characters and keeps its case.
    return name.left(2) + QLatin1Char('_') + (rest.size() <= 3 ? rest.toUpper() : rest);
}

const MessageLookup *MessageSystem::findTable(const QString &name) {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return findLocked(s, name);
}

const MessageLookup *MessageSystem::currentTable() {
    State &s = state();
    // The acquire pairs with the release store below: a thread that sees the flag set also sees
    // the pointer stored before it. That is why the pointer itself needs only relaxed order, and
    // why the flag must be stored last.
    if (tableResolved.load(std::memory_order_acquire))
        return resolvedTable.load(std::memory_order_relaxed);
    QMutexLocker lock(&s.mutex);
    const MessageLookup *table = findLocked(s, s.currentName);
    resolvedTable.store(table, std::memory_order_relaxed);
    tableResolved.store(true, std::memory_order_release);
    return table;
}

QStringList MessageSystem::registeredLocales() {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.registry)
        return {};
    QStringList locales = s.registry->tables.keys();
    // The keys of a QHash come in no particular order.
    std::sort(locales.begin(), locales.end());
    return locales;
}

bool MessageSystem::hasRegistry() {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.registry != nullptr;
}
