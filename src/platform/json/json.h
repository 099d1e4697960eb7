#pragma once

#include "json/indexed_ordered_map.h"

#include "json/json.h"

#include <stdexcept>
#include <string_view>

// qy::ordered_json is the JSON value of the wire and of stored JSON texts: integers stay
// distinct from reals and object keys keep their order.
namespace qy {

// Why a text could not be decoded as JSON. Every failure of decoding is this one error: bad
// syntax, nesting deeper than the limit, a number out of range.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Far beyond any real answer or stored form, and shallow enough that copying or destroying the
// value cannot exhaust the stack.
inline constexpr int kMaxJsonDepth = 256;

// The nesting depth of arrays and objects in a JSON text, without decoding it (brackets inside
// strings do not count). Stops counting once past limit.
inline int jsonNestingDepth(std::string_view text, int limit);

// Decodes one JSON text. Throws JsonDecodeError, never the JSON library's own exceptions, and
// never quotes the input in its message.
inline ordered_json parseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

} // namespace qy

#include "json/json_impl.h"
