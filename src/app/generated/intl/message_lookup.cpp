#include "generated/intl/message_lookup.h"

#include "utils/log_utils.h"

namespace {
// The context every message of both tables stands in; the key is the disambiguation, since several keys
// share one text.
constexpr char kContext[] = "S";
} // namespace

MessageLookup::MessageLookup(const QString &tableLocale) : _tableLocale(tableLocale) {
    _messages.resize(kMessageKeyCount);
    if (!_translator.load(resourcePath(tableLocale))) {
        debugPrint(QStringLiteral("Message table could not be loaded: ") + resourcePath(tableLocale));
        return;
    }
    for (int i = 0; i < kMessageKeyCount; ++i)
        _messages[i] = _translator.translate(kContext, kMessageKeys[i].builtIn, kMessageKeys[i].name);
}

QString MessageLookup::resourcePath(const QString &tableLocale) {
    return QStringLiteral(":/i18n/messages_") + tableLocale + QStringLiteral(".qm");
}
