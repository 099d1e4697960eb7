/*
 * Keeps one process-wide map of page types, which StateEx fills in its constructor and clears in
 * its destructor.
 */
#include "state_helper.h"

#include "utils/app_clock.h"

QHash<PageType, qint64> &StateHelper::_stateMap() {
    // Built on first use, so it exists before the first record().
    static QHash<PageType, qint64> map;
    return map;
}

bool StateHelper::has(PageType pageType) {
    return _stateMap().contains(pageType);
}

void StateHelper::record(PageType pageType) {
    _stateMap().insert(pageType, AppClock::instance().nowMs());
}

void StateHelper::remove(PageType pageType) {
    _stateMap().remove(pageType);
}

StateEx::StateEx(PageType pageType) : _pageType(pageType) {
    StateHelper::record(_pageType);
}

StateEx::~StateEx() {
    StateHelper::remove(_pageType);
}
