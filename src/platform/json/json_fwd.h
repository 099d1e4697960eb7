#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace qy {
// The object type of our JSON values, and the value type itself (see json.h).
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct IndexedOrderedMap;
using ordered_json = nlohmann::basic_json<IndexedOrderedMap>;
} // namespace qy
