#pragma once

// Inline definitions of json.h; header-only so that the Qt-free sample server can use it too.

#include <string>

namespace qy {

inline int jsonNestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

inline ordered_json parseJson(std::string_view text, int maxDepth) {
    if (jsonNestingDepth(text, maxDepth) > maxDepth)
        throw JsonDecodeError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    try {
        return ordered_json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        // The library's message may end with the bytes it last read, or quote a number it could
        // not hold: never repeat the input.
        std::string message = e.what();
        if (const auto at = message.find("; last read:"); at != std::string::npos)
            message.erase(at);
        if (const auto at = message.find(" '"); at != std::string::npos)
            message.erase(at);
        throw JsonDecodeError(message);
    } catch (const std::bad_alloc &) {
        throw JsonDecodeError("JSON text too large to decode");
    }
}

} // namespace qy
