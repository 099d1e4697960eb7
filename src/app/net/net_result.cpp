/*
 * Assignment and destruction both pass through _release(), which hands a body marked large to a
 * worker thread and clears the mark.
 */
#include "net_result.h"

#include "net/off_loop_release.h"

NetResult &NetResult::operator=(const NetResult &other) {
    if (this != &other) {
        // Must run before the assignment, which would otherwise free the old body on this thread.
        _release();
        _value = other._value;
        _releaseOffLoop = other._releaseOffLoop;
    }
    return *this;
}

NetResult &NetResult::operator=(NetResult &&other) noexcept {
    if (this != &other) {
        _release();
        _value = std::move(other._value);
        _releaseOffLoop = std::exchange(other._releaseOffLoop, false);
    }
    return *this;
}

NetResult::~NetResult() {
    _release();
}

void NetResult::_release() {
    if (!std::exchange(_releaseOffLoop, false))
        return;
    if (auto *body = std::get_if<qy::ordered_json>(&_value))
        releaseOffLoop(std::exchange(*body, nullptr));
}
