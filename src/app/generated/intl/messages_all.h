#pragma once

#include <QString>
#include <QStringList>

class MessageLookup;

// Registers the table for a locale name: "en" or "zh" themselves, else the name's canonical form when it
// is one of them, else its first two letters lower-cased. False, with nothing registered, when no table
// fits. The registry is created on the first success; a table, once registered, stays for the process.
bool initializeMessages(const QString &localeName);

// The process-wide state the texts are read through: the registry and the current locale name.
class MessageSystem {
public:
    // Set by each load of the texts; empty before the first.
    static QString currentLocaleName();
    static void setCurrentLocaleName(const QString &name);

    // "zh-cn" gives "zh_CN": a name of at least five characters whose third is "-" or "_" becomes its
    // first two letters, "_" and the rest, the rest upper-cased when it has at most three characters.
    static QString canonicalizedLocale(const QString &name);

    // The table registered for the name itself, else for its canonical form, else for its first two
    // letters; null when none is.
    static const MessageLookup *findTable(const QString &name);
    // The table for the current locale name; null when none is registered for it.
    static const MessageLookup *currentTable();

    // The table locales registered so far, sorted; empty while there is no registry.
    static QStringList registeredLocales();
    static bool hasRegistry();
};
