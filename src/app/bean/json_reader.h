#pragma once

#include <QString>
#include <QtGlobal>

#include "json/json.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>

// A present JSON value of the wrong type. It rejects the whole record and reaches the caller of the repository.
class JsonParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed, strict reads of one JSON object's keys, shared by every server record.
//
// Absent and null are the same: texts give null, integers 0, reals 0.0, booleans false, lists and objects none.
// A present value of another type throws JsonParseError naming the record and the key. Integers and reals stay
// apart: the wire value 2.0 is a real and is no integer.
class JsonReader {
public:
    using Json = qy::ordered_json;

    // Throws JsonParseError unless value is an object. The reader keeps a reference: value must outlive it.
    JsonReader(const Json &value, const char *record);

    // The raw value, or nullptr when the key is absent or null; for keys whose rules go beyond one type.
    const Json *find(std::string_view key) const;

    std::optional<QString> text(std::string_view key) const;
    qint64 integer(std::string_view key) const;
    double real(std::string_view key) const; // an integer wire value is a number too
    bool boolean(std::string_view key) const;
    const Json *list(std::string_view key) const;
    const Json *object(std::string_view key) const;

    // A nested record kept as a nullable value: absent or null gives none, anything but an object throws.
    template <typename Record, typename Parse = Record (*)(const Json &)>
    std::optional<Record> record(std::string_view key, Parse parse = &Record::fromJson) const {
        if (const Json *value = object(key))
            return parse(*value);
        return std::nullopt;
    }

    // The wire form of a nullable text: null when absent.
    static Json textOrNull(const std::optional<QString> &text);

    // Keys a record validates but does not keep: their types still reject the record.
    void validateTexts(std::initializer_list<std::string_view> keys) const;
    void validateIntegers(std::initializer_list<std::string_view> keys) const;
    void validateBooleans(std::initializer_list<std::string_view> keys) const;

    // Every element of list must be an object; each is handed to visit in order.
    template <typename Visit> void forEachObject(const Json &list, std::string_view key, Visit &&visit) const {
        for (const Json &element : list) {
            if (!element.is_object())
                fail(key, "a list of objects", element);
            visit(element);
        }
    }

    [[noreturn]] void fail(std::string_view key, const char *expected, const Json &found) const;

    const char *recordName() const { return _record; }

private:
    const Json::object_t *_members;
    const char *_record;
    // Records read their keys in about the order servers send them, so the next lookup starts where the last
    // one matched: a present key is found in one step instead of a scan of the whole object.
    mutable std::size_t _cursor = 0;
};

namespace JsonRead {

// The UTF-8 text of a JSON string as a QString.
inline QString toQString(const std::string &utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A decimal integer written as text: an optional sign and digits only, within 64 bits; anything else is none.
std::optional<qint64> decimalInteger(std::string_view text);

// The integer in a JSON value when it is one that fits in 64 bits; none for reals, texts and the rest.
std::optional<qint64> integerValue(const qy::ordered_json &value);

} // namespace JsonRead
