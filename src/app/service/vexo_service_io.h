#pragma once

#include <QCoroTask>
#include <QString>

#include <stdexcept>

class VexoException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static VexoException unsupported() { return VexoException("unsupported platform: iOS/Android only"); }
};

// Stand-in: the proxy bridge replaces this. The proxy library does not exist on this platform,
// so initialising fails exactly as the real bridge does here, and every request goes direct.
class VexoService {
public:
    static VexoService &instance();
    // Fails (after logging) when the library cannot be used.
    QCoro::Task<> initialize();
    bool initialized() const { return false; }

private:
    VexoService() = default;
};
