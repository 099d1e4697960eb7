#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

// Raised when application code asks for a facility that no registered plugin provides,
// or when a second plugin is registered under a key that is taken.
class PluginRegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's plugin registry: platform plugins registered under a key (their class name)
// in a recorded order; application code looks a facility up by its interface type.
class PluginRegistry {
public:
    PluginRegistry();
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry &) = delete;
    PluginRegistry &operator=(const PluginRegistry &) = delete;

    // Takes ownership. Throws PluginRegistryError when the key is already registered.
    void registerPlugin(const QString &key, std::unique_ptr<QObject> plugin);

    // Keys in registration order.
    QStringList keys() const;
    bool contains(const QString &key) const;
    QObject *plugin(const QString &key) const;

    // The first registered plugin that implements the interface; nullptr when none does.
    template <class Interface> Interface *find() const {
        for (const auto &entry : _entries) {
            if (auto *found = qobject_cast<Interface *>(entry.plugin.get()))
                return found;
        }
        return nullptr;
    }

    // Like find(), but a missing facility is an error with the interface's name in it.
    template <class Interface> Interface &get() const {
        if (auto *found = find<Interface>())
            return *found;
        throw PluginRegistryError(missingMessage(Interface::staticMetaObject.className()));
    }

    // The registry of the running engine (the host's, or a test's).
    static PluginRegistry &global();
    static bool hasGlobal();
    static void setGlobal(PluginRegistry *registry);

private:
    static std::string missingMessage(const char *interfaceName);

    struct Entry {
        QString key;
        std::unique_ptr<QObject> plugin;
    };
    std::vector<Entry> _entries;
};
