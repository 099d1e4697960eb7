#pragma once

#include <QList>
#include <QString>
#include <QTranslator>

#include "generated/message_keys.inc"

// One message table ("zh" or "en"): the compiled table from the resources, queried once per key when
// the table is created, so that every later lookup is one indexed access.
class MessageLookup {
public:
    explicit MessageLookup(const QString &tableLocale);

    QString tableLocale() const { return _tableLocale; }
    // The table's text for the key; a null text when the table lacks the key.
    const QString &message(MessageKey key) const { return _messages[static_cast<int>(key)]; }

    // Where the compiled table of a locale lives in the resources.
    static QString resourcePath(const QString &tableLocale);

private:
    QString _tableLocale;
    QTranslator _translator;
    QList<QString> _messages;
};
