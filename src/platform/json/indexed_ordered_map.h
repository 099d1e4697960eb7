#pragma once

#include "json/json_fwd.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qy {

// The object type of our JSON values: keys keep the order they were inserted in (stored forms
// and the wire rely on it), like nlohmann's ordered_map, but lookups do not scan. Small objects,
// almost every object, are scanned; once an object is wide enough a hash index from key to
// position is kept beside it, so a hostile answer with 100,000 keys parses in linear time
// instead of quadratic. The index is kept up to date by every mutation, never built lazily
// from a const member, so reading one value from several threads stays safe.
template <class Key, class T, class IgnoredLess, class Allocator>
struct IndexedOrderedMap : std::vector<std::pair<const Key, T>, Allocator> {
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<const Key, T>, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::equal_to<>;

    // Below this size a linear scan is faster than hashing.
    static constexpr size_type kIndexThreshold = 24;

    IndexedOrderedMap() noexcept(noexcept(Container())) : Container{} {}
    explicit IndexedOrderedMap(const Allocator &alloc) noexcept(noexcept(Container(alloc))) : Container{alloc} {}
    template <class It> IndexedOrderedMap(It first, It last, const Allocator &alloc = Allocator()) : Container{alloc} {
        for (; first != last; ++first)
            insert(*first);
    }
    IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator &alloc = Allocator()) : Container{alloc} {
        for (const auto &value : init)
            insert(value);
    }

    template <class KeyType> std::pair<iterator, bool> emplace(KeyType &&key, T &&t) {
        if (const size_type at = position(key); at != npos)
            return {this->begin() + difference(at), false};
        Container::emplace_back(std::forward<KeyType>(key), std::forward<T>(t));
        indexLast();
        return {std::prev(this->end()), true};
    }

    template <class KeyType> T &operator[](KeyType &&key) {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }
    template <class KeyType> const T &operator[](KeyType &&key) const { return at(std::forward<KeyType>(key)); }

    template <class KeyType> T &at(KeyType &&key) {
        const size_type found = position(key);
        if (found == npos)
            throw std::out_of_range("key not found");
        return Container::operator[](found).second;
    }
    template <class KeyType> const T &at(KeyType &&key) const {
        const size_type found = position(key);
        if (found == npos)
            throw std::out_of_range("key not found");
        return Container::operator[](found).second;
    }

    template <class KeyType> size_type erase(KeyType &&key) {
        const size_type found = position(key);
        if (found == npos)
            return 0;
        erase(this->begin() + difference(found));
        return 1;
    }

    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }

    iterator erase(iterator first, iterator last) {
        if (first == last)
            return first;
        const auto affected = std::distance(first, last);
        const auto offset = std::distance(Container::begin(), first);
        // The pairs hold const keys, so they are moved down by destroying and re-creating.
        for (auto it = first; std::next(it, affected) != Container::end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, affected))};
        }
        Container::resize(this->size() - static_cast<size_type>(affected));
        rebuildIndex();
        return Container::begin() + offset;
    }

    template <class KeyType> size_type count(KeyType &&key) const { return position(key) == npos ? 0 : 1; }
    template <class KeyType> bool contains(KeyType &&key) const { return position(key) != npos; }

    template <class KeyType> iterator find(KeyType &&key) {
        const size_type found = position(key);
        return found == npos ? Container::end() : this->begin() + difference(found);
    }
    template <class KeyType> const_iterator find(KeyType &&key) const {
        const size_type found = position(key);
        return found == npos ? Container::end() : this->begin() + difference(found);
    }

    std::pair<iterator, bool> insert(value_type &&value) { return emplace(value.first, std::move(value.second)); }
    std::pair<iterator, bool> insert(const value_type &value) {
        if (const size_type at = position(value.first); at != npos)
            return {this->begin() + difference(at), false};
        Container::push_back(value);
        indexLast();
        return {std::prev(this->end()), true};
    }

    template <typename InputIt>
    using require_input_iter =
        typename std::enable_if<std::is_convertible<typename std::iterator_traits<InputIt>::iterator_category,
                                                    std::input_iterator_tag>::value>::type;

    template <typename InputIt, typename = require_input_iter<InputIt>> void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it)
            insert(*it);
    }

    void clear() noexcept {
        Container::clear();
        _slots.clear();
    }

private:
    static constexpr size_type npos = static_cast<size_type>(-1);

    static auto difference(size_type at) { return static_cast<typename Container::difference_type>(at); }
    static std::size_t hashOf(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

    template <class KeyType> size_type position(const KeyType &key) const {
        if (!_slots.empty()) {
            const std::string_view wanted(key);
            const std::size_t mask = _slots.size() - 1;
            for (std::size_t i = hashOf(wanted) & mask;; i = (i + 1) & mask) {
                const std::uint32_t slot = _slots[i];
                if (slot == 0)
                    return npos;
                if (std::string_view(Container::operator[](slot - 1).first) == wanted)
                    return slot - 1;
            }
        }
        for (size_type i = 0; i < this->size(); ++i) {
            if (key_compare{}(Container::operator[](i).first, key))
                return i;
        }
        return npos;
    }

    // Open addressing over positions (0 = empty, else position + 1), at most half full: no node
    // or key copy per entry, which a wide object would otherwise pay for every key.
    void place(size_type at) {
        const std::size_t mask = _slots.size() - 1;
        std::size_t i = hashOf(std::string_view(Container::operator[](at).first)) & mask;
        while (_slots[i] != 0)
            i = (i + 1) & mask;
        _slots[i] = static_cast<std::uint32_t>(at + 1);
    }

    void indexLast() {
        if (_slots.empty() && this->size() < kIndexThreshold)
            return;
        if (_slots.empty() || this->size() * 2 > _slots.size())
            rebuildIndex();
        else
            place(this->size() - 1);
    }

    void rebuildIndex() {
        _slots.clear();
        if (this->size() < kIndexThreshold)
            return;
        std::size_t capacity = 64;
        while (capacity < this->size() * 4)
            capacity *= 2;
        _slots.assign(capacity, 0);
        for (size_type i = 0; i < this->size(); ++i)
            place(i);
    }

    std::vector<std::uint32_t> _slots;
};

} // namespace qy
