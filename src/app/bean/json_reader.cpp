/*
 * Gives records one way to read a JSON object: the constructor checks the shape once, find locates
 * a key, and the typed reads build on find and hand a mismatch to fail, which throws. Because find
 * folds null into absent, those reads need a single test for both. Lookups move a mutable cursor,
 * so even const calls change the reader, and two threads must not share one.
 */
#include "bean/json_reader.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Reals and integers are named apart because type_name gives the same word for both, which would
// make an error about 2.0 in an integer key unreadable.
std::string describe(const qy::ordered_json &value) {
    if (value.is_number_float())
        return "a real";
    if (value.is_number_integer())
        return "an integer";
    return std::string("a value of type ") + value.type_name();
}

} // namespace

// _members is null only until the check passes; a throw here leaves no reader behind, so the other
// methods use the pointer untested.
JsonReader::JsonReader(const Json &value, const char *record) : _members(nullptr), _record(record) {
    if (!value.is_object())
        throw JsonParseError(std::string(record) + ": expected an object, found " + describe(value));
    _members = &value.get_ref<const Json::object_t &>();
}

const JsonReader::Json *JsonReader::find(std::string_view key) const {
    const std::size_t count = _members->size();
    // After a match on the last key the cursor equals count, so the search restarts at 0. With
    // keys a, b, c and the cursor at 2, looking up a tests c, wraps to 0, matches and leaves the
    // cursor at 1. An absent key costs a full pass and does not move the cursor.
    std::size_t index = _cursor < count ? _cursor : 0;
    for (std::size_t step = 0; step < count; ++step) {
        const auto &member = *(_members->begin() + std::ptrdiff_t(index));
        if (member.first.size() == key.size() && std::string_view(member.first) == key) {
            _cursor = index + 1;
            return member.second.is_null() ? nullptr : &member.second;
        }
        if (++index == count)
            index = 0;
    }
    return nullptr;
}

std::optional<QString> JsonReader::text(std::string_view key) const {
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(key, "a text", *value);
    return JsonRead::toQString(value->get_ref<const std::string &>());
}

qint64 JsonReader::integer(std::string_view key) const {
    const Json *value = find(key);
    if (!value)
        return 0;
    if (const std::optional<qint64> number = JsonRead::integerValue(*value))
        return *number;
    // An unsigned value gets here only by exceeding the signed range, hence the separate wording.
    fail(key, value->is_number_unsigned() ? "an integer within 64 bits" : "an integer", *value);
}

double JsonReader::real(std::string_view key) const {
    const Json *value = find(key);
    if (!value)
        return 0.0;
    if (!value->is_number())
        fail(key, "a number", *value);
    return value->get<double>();
}

bool JsonReader::boolean(std::string_view key) const {
    const Json *value = find(key);
    if (!value)
        return false;
    if (!value->is_boolean())
        fail(key, "a boolean", *value);
    return value->get<bool>();
}

// The pointer refers into the caller's JSON, so it is valid only as long as that value lives.
const JsonReader::Json *JsonReader::list(std::string_view key) const {
    const Json *value = find(key);
    if (value && !value->is_array())
        fail(key, "a list", *value);
    return value;
}

const JsonReader::Json *JsonReader::object(std::string_view key) const {
    const Json *value = find(key);
    if (value && !value->is_object())
        fail(key, "an object", *value);
    return value;
}

void JsonReader::validateTexts(std::initializer_list<std::string_view> keys) const {
    for (std::string_view key : keys) {
        if (const Json *value = find(key); value && !value->is_string())
            fail(key, "a text", *value);
    }
}

// Going through integer also applies its range check, so an oversized number in a dropped key
// throws as well.
void JsonReader::validateIntegers(std::initializer_list<std::string_view> keys) const {
    for (std::string_view key : keys)
        integer(key);
}

void JsonReader::validateBooleans(std::initializer_list<std::string_view> keys) const {
    for (std::string_view key : keys)
        boolean(key);
}

void JsonReader::fail(std::string_view key, const char *expected, const Json &found) const {
    throw JsonParseError(std::string(_record) + "." + std::string(key) + ": expected " + expected + ", found " +
                         describe(found));
}

namespace JsonRead {

// Examples: "+5" gives 5 and "-5" gives -5; "+-5" gives none because a minus remains where a digit
// must be; "12a" gives none because parsing stops before the end.
std::optional<qint64> decimalInteger(std::string_view text) {
    // from_chars takes a minus but neither a plus nor blanks, so the sign is checked here
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    const std::string_view digits = !plus && !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    qint64 number = 0;
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, number, 10);
    if (error != std::errc() || last != end)
        return std::nullopt;
    return number;
}

std::optional<qint64> integerValue(const qy::ordered_json &value) {
    // Unsigned must be tested first, since is_number_integer is true for it too and a value above
    // the signed maximum would then come out negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

} // namespace JsonRead

JsonReader::Json JsonReader::textOrNull(const std::optional<QString> &text) {
    if (!text)
        return nullptr;
    return text->toStdString();
}
