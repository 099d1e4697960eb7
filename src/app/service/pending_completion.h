#pragma once

#include <QString>
#include <QtGlobal>

#include "json/json.h"

#include <optional>

// How one attempt to report a completion ended.
enum class CompletionSendResult {
    confirmed,    // the server counts the episode as completed
    notCompleted, // the server took the record but does not count it; never retried
    failed,       // no usable answer; tried again later
    skipped,      // not sent: another identity is current, or the record is being sent already
};

QString toString(CompletionSendResult result);

// Who is listening right now, as far as completion records care: the guest device id, whether a bearer token is
// sent, and the account that token names.
struct CompletionIdentity {
    QString deviceId;
    bool hasToken = false;
    QString subject;
};

// The account a bearer token names (its "sub"), read from an "Authorization" header value with or without the
// "Bearer " prefix; "" for anything that is not a three-part token whose payload carries a text "sub".
QString tokenSubjectOf(const QString &authorization);
CompletionIdentity identityOf(const QString &authorization, const QString &deviceId);

// One completed episode waiting to be confirmed by the server, attributed to an account (by the token's subject,
// never the token itself) or to a guest device.
struct PendingCompletion {
    QString episodeId;
    int seconds = 0; // the completed length, sent as "currentDuration"
    QString albumId;
    std::optional<qint64> platformType; // kept only when a stored record carried one
    QString tokenSubject;               // account records
    QString deviceId;                   // guest records
    qint64 createdAtMs = 0;

    bool isAccount() const { return !tokenSubject.isEmpty(); }
    // Exactly one of the two identities is set; only such records are queued.
    bool attributable() const { return tokenSubject.isEmpty() != deviceId.isEmpty(); }
    // The episode (case-insensitively) and the identity: records with the same key describe the same completion.
    QString key() const;
    bool sameAs(const PendingCompletion &other) const;
    bool belongsTo(const CompletionIdentity &identity) const;

    // One element of the stored array, in its fixed key order.
    qy::ordered_json toJson() const;
    // One stored element; nothing when it is malformed or not attributable.
    static std::optional<PendingCompletion> tryParse(const qy::ordered_json &json);

    bool operator==(const PendingCompletion &) const = default;
};
