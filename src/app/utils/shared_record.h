#pragma once

#include <memory>
#include <optional>
#include <utility>

// An optional record held once and shared by every copy: copying the holder copies a pointer, never the record.
// Rows of long lists carry their source records this way, so a list of rows costs a few pointers per row and
// copying or detaching the list never copies a record.
//
// Reads go through the const accessors only, so reading never copies. A change to a held record goes through
// edit(), which first copies the record when another holder still shares it (copy on write).
template <typename T> class SharedRecord {
public:
    SharedRecord() = default;
    SharedRecord(std::nullopt_t) {}
    SharedRecord(const T &value) : _record(std::make_shared<T>(value)) {}
    SharedRecord(T &&value) : _record(std::make_shared<T>(std::move(value))) {}
    SharedRecord(const std::optional<T> &value) {
        if (value)
            _record = std::make_shared<T>(*value);
    }
    SharedRecord(std::optional<T> &&value) {
        if (value)
            _record = std::make_shared<T>(std::move(*value));
    }

    bool has_value() const { return _record != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T &operator*() const { return *_record; }
    const T *operator->() const { return _record.get(); }
    template <typename U> T value_or(U &&fallback) const {
        return _record ? *_record : static_cast<T>(std::forward<U>(fallback));
    }
    std::optional<T> toOptional() const { return _record ? std::optional<T>(*_record) : std::nullopt; }
    void reset() { _record.reset(); }

    // The held record, made this holder's own first: other holders keep the record as it was. Holds a
    // default record when empty.
    T &edit() {
        if (!_record)
            _record = std::make_shared<T>();
        else if (_record.use_count() > 1)
            _record = std::make_shared<T>(std::as_const(*_record));
        return *_record;
    }

    // Whether both hold the very same record (or both none): no comparison of the records' fields.
    bool isSharedWith(const SharedRecord &other) const { return _record == other._record; }

    friend bool operator==(const SharedRecord &a, const SharedRecord &b) {
        if (a._record == b._record)
            return true;
        return a._record && b._record && *a._record == *b._record;
    }
    friend bool operator==(const SharedRecord &a, const std::optional<T> &b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const SharedRecord &a, std::nullopt_t) { return !a.has_value(); }

private:
    // Never changed in place while another holder shares it.
    std::shared_ptr<T> _record;
};
