/*
 * Turns completion records into JSON and back, and decides whose they are. A record belongs to an
 * account, named by the subject read from the bearer token, or to a guest device. key() groups
 * records of the same completion, sameAs() picks out one exact record, and belongsTo() compares a
 * record with the current identity. Parsing answers with nothing rather than throwing on a field
 * of the wrong type or range.
 */
#include "pending_completion.h"

#include <QByteArray>
#include <QStringList>

#include <limits>

QString toString(CompletionSendResult result) {
    switch (result) {
    case CompletionSendResult::confirmed:
        return QStringLiteral("confirmed");
    case CompletionSendResult::notCompleted:
        return QStringLiteral("notCompleted");
    case CompletionSendResult::failed:
        return QStringLiteral("failed");
    case CompletionSendResult::skipped:
        return QStringLiteral("skipped");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("failed");
}

QString tokenSubjectOf(const QString &authorization) {
    QString token = authorization;
    // The prefix is matched with its exact case and is 7 characters long, space included. Other
    // text is taken whole as the token.
    if (token.startsWith(QLatin1String("Bearer ")))
        token = token.mid(7);
    token = token.trimmed();
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return QString();
    // Base64 is read in groups of four: a payload of 22 characters gets two "=" and becomes 24.
    QByteArray payload = parts.at(1).toLatin1();
    // The token leaves the padding out; the decoder wants it back.
    while (payload.size() % 4 != 0)
        payload.append('=');
    // With the abort flag an illegal character makes decoding fail; by default it would be skipped
    // and the rest decoded.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    try {
        // The JSON decoder rejects text that is not valid UTF-8.
        const qy::ordered_json claims = qy::parseJson(std::string_view(decoded.decoded.constData(), std::size_t(decoded.decoded.size())));
        if (!claims.is_object())
            return QString();
        const auto sub = claims.find("sub");
        // A numeric "sub" is refused, not converted to text.
        if (sub == claims.end() || !sub->is_string())
            return QString();
        return QString::fromStdString(sub->get<std::string>());
    } catch (const std::exception &) {
        return QString();
    }
}

CompletionIdentity identityOf(const QString &authorization, const QString &deviceId) {
    // Any non-empty header counts as a token, even one whose subject cannot be read. Such an
    // identity matches no record, neither account nor guest.
    return CompletionIdentity{deviceId, !authorization.isEmpty(), tokenSubjectOf(authorization)};
}

QString PendingCompletion::key() const {
    // Episode "AB1" gives "ab1|s:42" for account 42 and "ab1|d:42" for device 42; the markers keep
    // equal account and device texts apart.
    return episodeId.toLower() + QLatin1Char('|') +
           (isAccount() ? QStringLiteral("s:") + tokenSubject : QStringLiteral("d:") + deviceId);
}

bool PendingCompletion::sameAs(const PendingCompletion &other) const {
    // Stricter than the key, so a record that was replaced by a longer one is not mistaken for its
    // replacement.
    return key() == other.key() && seconds == other.seconds && createdAtMs == other.createdAtMs;
}

bool PendingCompletion::belongsTo(const CompletionIdentity &identity) const {
    if (isAccount())
        return identity.hasToken && identity.subject == tokenSubject;
    // Guest records match only while no token is present, so signing in holds them back even on
    // the same device.
    return !identity.hasToken && !deviceId.isEmpty() && deviceId == identity.deviceId;
}

qy::ordered_json PendingCompletion::toJson() const {
    qy::ordered_json json = qy::ordered_json::object();
    json["episodeId"] = episodeId.toStdString();
    json["seconds"] = seconds;
    json["albumId"] = albumId.toStdString();
    // Written as null when absent, which tryParse() reads back as no value.
    json["platformType"] = platformType ? qy::ordered_json(*platformType) : qy::ordered_json(nullptr);
    json["tokenSubject"] = tokenSubject.toStdString();
    json["deviceId"] = deviceId.toStdString();
    json["createdAtMs"] = createdAtMs;
    return json;
}

std::optional<PendingCompletion> PendingCompletion::tryParse(const qy::ordered_json &json) {
    if (!json.is_object())
        return std::nullopt;
    const auto text = [&](const char *name) -> std::optional<QString> {
        const auto it = json.find(name);
        if (it == json.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto integer = [&](const char *name) -> std::optional<qint64> {
        const auto it = json.find(name);
        // A number with a fraction part, even 30.0, is not an integer here and is refused.
        if (it == json.end() || !it->is_number_integer())
            return std::nullopt;
        // Larger unsigned values would wrap to negative ones when read as qint64.
        if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return it->get<qint64>();
    };
    PendingCompletion record;
    const std::optional<QString> episodeId = text("episodeId");
    const std::optional<qint64> seconds = integer("seconds");
    const std::optional<qint64> createdAtMs = integer("createdAtMs");
    const std::optional<QString> tokenSubject = text("tokenSubject");
    const std::optional<QString> deviceId = text("deviceId");
    if (!episodeId || episodeId->isEmpty() || !seconds || !createdAtMs || !tokenSubject || !deviceId)
        return std::nullopt;
    // Checked before narrowing to int; otherwise 4294967326 would silently become 30.
    if (*seconds < std::numeric_limits<int>::min() || *seconds > std::numeric_limits<int>::max())
        return std::nullopt;
    record.episodeId = *episodeId;
    record.seconds = int(*seconds);
    record.createdAtMs = *createdAtMs;
    record.tokenSubject = *tokenSubject;
    record.deviceId = *deviceId;
    // Refuses a record with both identities set or with neither.
    if (!record.attributable())
        return std::nullopt;

    // Missing and null both leave the album empty, but any other type that is not text rejects the
    // whole record.
    if (const auto album = json.find("albumId"); album != json.end() && !album->is_null()) {
        if (!album->is_string())
            return std::nullopt;
        record.albumId = QString::fromStdString(album->get<std::string>());
    }
    if (const auto platform = json.find("platformType"); platform != json.end() && !platform->is_null()) {
        const std::optional<qint64> value = integer("platformType");
        if (!value)
            return std::nullopt;
        record.platformType = value;
    }
    return record;
}
