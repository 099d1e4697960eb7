#include "state_helper.h"

#include "utils/app_clock.h"

QHash<QString, qint64> &StateHelper::_stateMap() {
    static QHash<QString, qint64> map;
    return map;
}

bool StateHelper::has(const QString &pageType) {
    return _stateMap().contains(pageType);
}

void StateHelper::record(const QString &pageType) {
    _stateMap().insert(pageType, AppClock::instance().nowMs());
}

void StateHelper::remove(const QString &pageType) {
    _stateMap().remove(pageType);
}

StateEx::StateEx(QString pageType) : _pageType(std::move(pageType)) {
    StateHelper::record(_pageType);
}

StateEx::~StateEx() {
    StateHelper::remove(_pageType);
}
