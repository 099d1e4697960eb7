#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "json/json_fwd.h"

#include <optional>

// The state of a deletion request; the index is the wire number.
enum class AccountDeletionStatus { pending, processing, completed, cancelled, failed };

QString toString(AccountDeletionStatus status);

// A deletion request as the service reports it. A non-empty id means the request was accepted.
struct AccountDeletionRequestBean {
    std::optional<QString> id;
    std::optional<AccountDeletionStatus> status;
    std::optional<QString> statusDescription;
    std::optional<QString> deletionReason;
    std::optional<QDateTime> requestedAt; // at the offset the service wrote
    std::optional<QDateTime> scheduledDeletionAt;
    std::optional<qint64> remainingDays; // null stays null: it is not 0
    std::optional<bool> canCancel;       // null stays null: it is not false

    static AccountDeletionRequestBean fromJson(const qy::ordered_json &json);

    // A present, non-null "status": an integer 0 to 4 by index (any other integer rejects the record), a text by
    // the member's exact name, and pending for any other text or value.
    static AccountDeletionStatus _parseStatus(const qy::ordered_json &value);

    bool operator==(const AccountDeletionRequestBean &) const = default;
};

// One kind of stored data that a deletion would remove.
struct DataTypeSummary {
    std::optional<QString> dataType;
    std::optional<QString> displayName;
    std::optional<qint64> count;
    std::optional<QString> description;
    std::optional<bool> containsSensitiveData;
    std::optional<QString> deletionImpact;

    static DataTypeSummary fromJson(const qy::ordered_json &json);

    bool operator==(const DataTypeSummary &) const = default;
};

// What a deletion would remove.
struct DataDeletionPreviewBean {
    std::optional<QList<DataTypeSummary>> dataSummaries;
    std::optional<QStringList> deletionWarnings;

    static DataDeletionPreviewBean fromJson(const qy::ordered_json &json);

    bool operator==(const DataDeletionPreviewBean &) const = default;
};
