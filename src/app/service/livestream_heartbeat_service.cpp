#include "service/livestream_heartbeat_service.h"

LivestreamHeartbeatService &LivestreamHeartbeatService::instance() {
    static LivestreamHeartbeatService *service = new LivestreamHeartbeatService();
    return *service;
}

QCoro::Task<> LivestreamHeartbeatService::end() {
    ++_endCalls;
    ++_sessionGeneration;
    if (_endSessionForTests) {
        auto endSession = _endSessionForTests;
        co_await endSession();
    }
}

void LivestreamHeartbeatService::setEndSessionForTests(std::function<QCoro::Task<>()> endSession) {
    _endSessionForTests = std::move(endSession);
}

void LivestreamHeartbeatService::resetForTests() {
    _sessionGeneration = 0;
    _endCalls = 0;
    _endSessionForTests = nullptr;
}
