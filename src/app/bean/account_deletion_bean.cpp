/*
 * Turns the service's JSON about deleting an account into value types: a deletion request, a kind
 * of stored data and a preview of what would go. Each fromJson wraps its object in a JsonReader
 * and copies the fields the app keeps; the request and the preview then run further fields through
 * the same readers only to check their types. The optional-value helpers share one convention: an
 * absent or null field gives none, while a value of the wrong type rejects the record through
 * r.fail.
 */
#include "bean/account_deletion_bean.h"

#include "bean/json_reader.h"
#include "utils/iso_date_time.h"

#include <array>

namespace {

// The order must follow AccountDeletionStatus: toString indexes this table by the enum value and
// _parseStatus casts an index back, so 3 is "cancelled" both ways.
constexpr std::array<const char *, 5> kStatusNames = {"pending", "processing", "completed", "cancelled", "failed"};

// Absent or null gives none; any value but a text rejects the record; a text that does not read as an
// ISO-8601 date-time gives none without rejecting it. The offset the service wrote is kept: the page shows the
// service's own calendar date.
std::optional<QDateTime> dateTime(const JsonReader &r, std::string_view key) {
    const std::optional<QString> text = r.text(key);
    if (!text)
        return std::nullopt;
    const std::optional<IsoDateTime> parsed = parseIsoDateTime(*text);
    if (!parsed)
        return std::nullopt;
    return parsed->asWritten();
}

std::optional<qint64> optionalInteger(const JsonReader &r, std::string_view key) {
    const qy::ordered_json *value = r.find(key);
    if (!value)
        return std::nullopt;
    if (const std::optional<qint64> number = JsonRead::integerValue(*value))
        return number;
    // r.fail must leave by an exception, since no return follows it.
    r.fail(key, "an integer", *value);
}

std::optional<bool> optionalBoolean(const JsonReader &r, std::string_view key) {
    const qy::ordered_json *value = r.find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        r.fail(key, "a boolean", *value);
    return value->get<bool>();
}

// An empty list gives an empty QStringList, not none. One element of another type rejects the
// whole list instead of being skipped.
std::optional<QStringList> optionalTexts(const JsonReader &r, std::string_view key) {
    const qy::ordered_json *list = r.list(key);
    if (!list)
        return std::nullopt;
    QStringList texts;
    for (const qy::ordered_json &element : *list) {
        if (!element.is_string())
            r.fail(key, "a list of texts", element);
        texts << JsonRead::toQString(element.get_ref<const std::string &>());
    }
    return texts;
}

// The account part of a preview: checked, never kept.
void validateUserDataSummary(const qy::ordered_json &json) {
    const JsonReader r(json, "UserDataSummary");
    r.validateTexts({"userId", "username", "email"});
    // The date is dropped: the call is made for its type check, so a text that is no date still
    // passes here.
    dateTime(r, "registrationDate");
    dateTime(r, "lastActiveDate");
    r.validateTexts({"accountStatus"});
}

} // namespace

// The status must be one of the five enumerators, as it is used directly as an index.
QString toString(AccountDeletionStatus status) {
    return QString::fromLatin1(kStatusNames[std::size_t(status)]);
}

AccountDeletionStatus AccountDeletionRequestBean::_parseStatus(const qy::ordered_json &value) {
    // Only a whole-number JSON value is taken as an index: 2 gives completed and 5 throws, but 2.0
    // or the text "2" falls through to pending.
    if (value.is_number_integer()) {
        const std::optional<qint64> index = JsonRead::integerValue(value);
        if (!index || *index < 0 || *index >= qint64(kStatusNames.size()))
            throw JsonParseError("AccountDeletionRequestBean.status: no state has the number " + value.dump());
        return AccountDeletionStatus(*index);
    }
    if (value.is_string()) {
        const std::string &name = value.get_ref<const std::string &>();
        for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
            // The match is exact and case-sensitive, so "Completed" ends as pending.
            if (name == kStatusNames[i])
                return AccountDeletionStatus(i);
        }
    }
    return AccountDeletionStatus::pending;
}

AccountDeletionRequestBean AccountDeletionRequestBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "AccountDeletionRequestBean");
    AccountDeletionRequestBean request;
    request.id = r.text("id");
    // Without a status the field stays none, which callers can tell from the pending that an
    // unknown name gives.
    if (const qy::ordered_json *status = r.find("status"))
        request.status = _parseStatus(*status);
    request.statusDescription = r.text("statusDescription");
    request.deletionReason = r.text("deletionReason");
    request.requestedAt = dateTime(r, "requestedAt");
    request.scheduledDeletionAt = dateTime(r, "scheduledDeletionAt");
    request.remainingDays = optionalInteger(r, "remainingDays");
    request.canCancel = optionalBoolean(r, "canCancel");

    // Not kept, but a wrong type still rejects the request.
    r.validateTexts({"userId"});
    dateTime(r, "actualDeletionAt");
    dateTime(r, "cancelledAt");
    r.validateTexts({"cancellationReason"});
    optionalTexts(r, "deletedDataTypes");
    r.validateTexts({"processingDetails"});
    return request;
}

DataTypeSummary DataTypeSummary::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "DataTypeSummary");
    DataTypeSummary summary;
    summary.dataType = r.text("dataType");
    summary.displayName = r.text("displayName");
    summary.count = optionalInteger(r, "count");
    summary.description = r.text("description");
    summary.containsSensitiveData = optionalBoolean(r, "containsSensitiveData");
    summary.deletionImpact = r.text("deletionImpact");
    return summary;
}

DataDeletionPreviewBean DataDeletionPreviewBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "DataDeletionPreviewBean");
    DataDeletionPreviewBean preview;
    if (const qy::ordered_json *summaries = r.list("dataSummaries")) {
        QList<DataTypeSummary> list;
        r.forEachObject(*summaries, "dataSummaries",
                        [&](const qy::ordered_json &element) { list.append(DataTypeSummary::fromJson(element)); });
        // Assigned even when the list is empty, so "nothing to delete" stays distinct from a
        // preview that has no "dataSummaries".
        preview.dataSummaries = list;
    }
    preview.deletionWarnings = optionalTexts(r, "deletionWarnings");

    // Nothing of this object reaches the preview, yet a wrong type inside it rejects the whole
    // preview.
    if (const qy::ordered_json *userData = r.object("userData"))
        validateUserDataSummary(*userData);
    r.validateTexts({"estimatedDataSize"});
    optionalTexts(r, "irrecoverableDataTypes");
    return preview;
}
