#pragma once

// The C interface of the native proxy library: its function table, the records it reads and writes, the arena
// that holds one call's arguments, and the receive port through which it answers.

#include "vexo/vexo_exception.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The library's answer case: the first byte of a result record.
enum class ResultUnionDiscriminant : std::uint8_t { error = 0, unit = 1, socketAddr = 2 };

// Throws VexoException "invalid discriminant value" for any other byte.
ResultUnionDiscriminant resultUnionDiscriminantFromValue(std::uint8_t value);
// "ResultUnionDiscriminant.<name>".
QString toString(ResultUnionDiscriminant discriminant);

// The local SOCKS5 endpoint of the running proxy.
struct SocketAddress {
    QHostAddress address;
    quint16 port = 0;

    // address + ":" + port
    QString toString() const;
    bool operator==(const SocketAddress &) const = default;
};

// Posts a message (here always the address of a result record, as an integer) to a receive port; false when
// the port is closed. The library may call it from any of its threads.
using VexoPostFunction = bool (*)(std::int64_t port, std::int64_t message);

// The port record handed to the library (16 bytes): the port's id, and the function that posts to it.
struct VexoPortRecord {
    std::int64_t nativePort;
    VexoPostFunction post;
};
static_assert(sizeof(VexoPortRecord) == 16 && offsetof(VexoPortRecord, post) == 8);

// Byte layout of the records the library answers with (little-endian, 64-bit pointers).
namespace VexoLayout {
inline constexpr std::size_t kResultSize = 24;
inline constexpr std::size_t kDiscriminantOffset = 0;
inline constexpr std::size_t kPayloadOffset = 8;
// Error payload: a pointer to a NUL-terminated UTF-8 message.
inline constexpr std::size_t kErrorMessageOffset = kPayloadOffset;
// Socket-address payload: a pointer to a NUL-terminated numeric address, then the port (16 bits).
inline constexpr std::size_t kAddressTextOffset = kPayloadOffset;
inline constexpr std::size_t kAddressPortOffset = kPayloadOffset + 8;
inline constexpr std::size_t kDeviceInfoSize = 32;
} // namespace VexoLayout

// The library's five functions. The sleeping flag is 1 to sleep, 0 to wake.
struct VexoFunctionTable {
    void (*start)(const char *startConfig, const char *key, const void *reserved, const char *dataDirectory,
                  void *deviceInfo, VexoPortRecord *port) = nullptr;
    void (*reconnect)(VexoPortRecord *port) = nullptr;
    void (*setSleeping)(std::int32_t sleeping) = nullptr;
    void (*freeResult)(void *result) = nullptr;
    void (*startLogging)(const char *startConfig, const char *key, const void *reserved) = nullptr;
};

// Where the library's functions come from. The library ships only for the mobile platforms: here opening it
// always fails with VexoException::unsupported, and nothing is searched for or loaded, so no file found on a
// library path can ever run inside this process. Tests hand in a table of their own functions instead.
class VexoDynamicLibrary {
public:
    // The table; the first use opens the library, and every use fails while it cannot be opened.
    static const VexoFunctionTable &functions();
    // Null restores the platform's (absent) library.
    static void setFunctionTableForTests(const VexoFunctionTable *table);

private:
    static const VexoFunctionTable &openLibvexo();
};

// Memory for the arguments of one native call, zero-filled, released together when the arena goes.
class VexoArena {
public:
    VexoArena() = default;
    VexoArena(const VexoArena &) = delete;
    VexoArena &operator=(const VexoArena &) = delete;

    void *allocate(std::size_t size);
    // NUL-terminated UTF-8 in the arena; null for a missing text.
    const char *copyStringToArena(const std::optional<QString> &text);
    // The device record the start call takes; fails while the library cannot be used.
    void *allocDeviceInfo();
    VexoPortRecord *allocPortRecord(std::int64_t nativePort);

private:
    std::vector<std::unique_ptr<std::byte[]>> _blocks;
};

// A receive port: the library posts its answer here from any thread; the first non-zero message is kept.
class VexoReceivePort {
public:
    VexoReceivePort();
    ~VexoReceivePort();
    VexoReceivePort(const VexoReceivePort &) = delete;
    VexoReceivePort &operator=(const VexoReceivePort &) = delete;

    std::int64_t nativeId() const { return _id; }
    // 0 until a message arrived.
    std::int64_t message() const;
    // What the library is given to post with.
    static bool post(std::int64_t port, std::int64_t message);

private:
    std::int64_t _id;
};

// Makes the call with a fresh port record in the arena, then looks every 10 ms (app time) until the library
// has posted a result; gives its address.
QCoro::Task<void *> untilPortReturnsResult(VexoArena &arena, std::function<void(VexoPortRecord *)> call);

// Reading a result record. Both throw VexoException; neither frees the result.
void throwOnErr(const void *result);
void expectDiscriminant(const void *result, ResultUnionDiscriminant expected);
// The socket address of a result, which is freed exactly once whatever happens.
SocketAddress takeSocketAddressOrThrow(void *result);
