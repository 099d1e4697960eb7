/*
 * Keeps owned plugins in registration order, plus a non-owning pointer to the one registry that is
 * active for the process. Key lookups and the header's interface lookups both scan from the front,
 * so the earliest match wins. setGlobal() must run before global(), which throws otherwise.
 */
#include "plugin_registry.h"

namespace {
PluginRegistry *g_global = nullptr;
}

PluginRegistry::PluginRegistry() = default;

PluginRegistry::~PluginRegistry() {
    // Another registry may be active by now, and its pointer must survive. Clearing comes before
    // the plugins go, so their destructors can no longer reach this registry through global().
    if (g_global == this)
        g_global = nullptr;
    // Plugins go in reverse order of registration, as a later one may use an earlier one.
    while (!_entries.empty())
        _entries.pop_back();
}

void PluginRegistry::registerPlugin(const QString &key, std::unique_ptr<QObject> plugin) {
    if (key.isEmpty())
        throw PluginRegistryError("a plugin needs a non-empty registration key");
    // contains() takes a null plugin for an absent key, so a stored null would defeat the
    // duplicate check.
    if (!plugin)
        throw PluginRegistryError("plugin " + key.toStdString() + " is null");
    if (contains(key))
        throw PluginRegistryError("a plugin is already registered under the key " + key.toStdString());
    _entries.push_back({key, std::move(plugin)});
}

QStringList PluginRegistry::keys() const {
    QStringList result;
    result.reserve(qsizetype(_entries.size()));
    for (const auto &entry : _entries)
        result << entry.key;
    return result;
}

bool PluginRegistry::contains(const QString &key) const {
    return plugin(key) != nullptr;
}

QObject *PluginRegistry::plugin(const QString &key) const {
    for (const auto &entry : _entries) {
        if (entry.key == key)
            return entry.plugin.get();
    }
    return nullptr;
}

std::string PluginRegistry::missingMessage(const char *interfaceName) {
    return std::string("no registered plugin provides ") + interfaceName;
}

PluginRegistry &PluginRegistry::global() {
    if (!g_global)
        throw PluginRegistryError("no plugin registry is active");
    return *g_global;
}

bool PluginRegistry::hasGlobal() {
    return g_global != nullptr;
}

void PluginRegistry::setGlobal(PluginRegistry *registry) {
    g_global = registry;
}
