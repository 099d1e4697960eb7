/*
 * Carries calls to the native library and brings its answers back. Arguments are laid out in an
 * arena, the library posts the address of a result to a numbered port, and the waiting coroutine
 * polls that port and passes the address on to be read. Ports are found by id in a locked
 * process-wide registry, so a post from a library thread never touches the port object itself. A
 * result is read by byte offset, copied into own types and then given back to the library.
 */
#include "vexo_ffi.h"

#include "utils/app_clock.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstring>

using namespace std::chrono_literals;

ResultUnionDiscriminant resultUnionDiscriminantFromValue(std::uint8_t value) {
    switch (value) {
    case 0:
        return ResultUnionDiscriminant::error;
    case 1:
        return ResultUnionDiscriminant::unit;
    case 2:
        return ResultUnionDiscriminant::socketAddr;
    default:
        throw VexoException(QStringLiteral("invalid discriminant value"));
    }
}

QString toString(ResultUnionDiscriminant discriminant) {
    switch (discriminant) {
    case ResultUnionDiscriminant::error:
        return QStringLiteral("ResultUnionDiscriminant.error");
    case ResultUnionDiscriminant::unit:
        return QStringLiteral("ResultUnionDiscriminant.unit");
    case ResultUnionDiscriminant::socketAddr:
        return QStringLiteral("ResultUnionDiscriminant.socketAddr");
    }
    return QStringLiteral("ResultUnionDiscriminant.unknown");
}

QString SocketAddress::toString() const {
    return address.toString() + QLatin1Char(':') + QString::number(port);
}

// ---- the library ----

namespace {
// Not owned: a table set here must outlive its use, until null or another table replaces it.
const VexoFunctionTable *g_testTable = nullptr;
} // namespace

const VexoFunctionTable &VexoDynamicLibrary::functions() {
    if (g_testTable)
        return *g_testTable;
    return openLibvexo();
}

void VexoDynamicLibrary::setFunctionTableForTests(const VexoFunctionTable *table) {
    g_testTable = table;
}

const VexoFunctionTable &VexoDynamicLibrary::openLibvexo() {
    // Deliberately no lookup: the library does not exist for this platform, and loading whatever file happens
    // to carry its name would run unchecked code in the process.
    throw VexoException::unsupported();
}

// ---- arena ----

void *VexoArena::allocate(std::size_t size) {
    auto block = std::make_unique<std::byte[]>(size == 0 ? 1 : size); // value-initialised: zero-filled
    // Taken before the move. Moving the block, or the vector growing later, does not move the
    // bytes, so pointers given out earlier stay valid.
    void *memory = block.get();
    _blocks.push_back(std::move(block));
    return memory;
}

const char *VexoArena::copyStringToArena(const std::optional<QString> &text) {
    if (!text)
        return nullptr;
    const QByteArray utf8 = text->toUtf8();
    // The size counts UTF-8 bytes, not characters, and the extra byte is already zero and ends the
    // string: "é" takes 2 + 1 = 3 bytes. An empty text gives a block with just the terminator,
    // which differs from the null of a missing text.
    auto *copy = static_cast<char *>(allocate(std::size_t(utf8.size()) + 1));
    std::memcpy(copy, utf8.constData(), std::size_t(utf8.size()));
    return copy;
}

void *VexoArena::allocDeviceInfo() {
    // The record belongs to the library; without it there is nothing to describe the device to.
    VexoDynamicLibrary::functions();
    return allocate(VexoLayout::kDeviceInfoSize);
}

VexoPortRecord *VexoArena::allocPortRecord(std::int64_t nativePort) {
    auto *record = static_cast<VexoPortRecord *>(allocate(sizeof(VexoPortRecord)));
    record->nativePort = nativePort;
    record->post = &VexoReceivePort::post;
    return record;
}

// ---- receive ports ----

namespace {
// The mutex guards the table and the counter. The slots are atomic and shared, so one fetched
// under the lock can be read or written after the lock is released, even if its port closes
// meanwhile.
struct PortRegistry {
    QMutex mutex;
    QHash<std::int64_t, std::shared_ptr<std::atomic<std::int64_t>>> inboxes;
    // Only counts up, so a late post to a closed port finds nothing instead of reaching a newer
    // port.
    std::int64_t nextId = 1;
};

PortRegistry &ports() {
    static PortRegistry registry;
    return registry;
}

std::shared_ptr<std::atomic<std::int64_t>> slotOf(std::int64_t id) {
    PortRegistry &registry = ports();
    QMutexLocker lock(&registry.mutex);
    // An unknown id gives a null pointer.
    return registry.inboxes.value(id);
}
} // namespace

VexoReceivePort::VexoReceivePort() {
    PortRegistry &registry = ports();
    QMutexLocker lock(&registry.mutex);
    _id = registry.nextId++;
    // 0 marks an empty slot, which is why 0 cannot serve as a message.
    registry.inboxes.insert(_id, std::make_shared<std::atomic<std::int64_t>>(0));
}

VexoReceivePort::~VexoReceivePort() {
    PortRegistry &registry = ports();
    QMutexLocker lock(&registry.mutex);
    // Later posts to this id return false; a post that already holds the slot still writes to live
    // memory.
    registry.inboxes.remove(_id);
}

std::int64_t VexoReceivePort::message() const {
    const auto slot = slotOf(_id);
    return slot ? slot->load() : 0;
}

bool VexoReceivePort::post(std::int64_t port, std::int64_t message) {
    const auto slot = slotOf(port);
    if (!slot)
        return false;
    // The exchange succeeds only while the slot holds 0. Posting 5 and then 7 keeps 5, yet both
    // posts return true, because the result tells whether the port is open and not whether the
    // message was kept.
    std::int64_t empty = 0;
    slot->compare_exchange_strong(empty, message); // only the first message counts
    return true;
}

QCoro::Task<void *> untilPortReturnsResult(VexoArena &arena, std::function<void(VexoPortRecord *)> call) {
    // Registered before the call, so the library may answer while the call is still running. It
    // stays open in the coroutine frame until the answer has been read.
    const VexoReceivePort port;
    call(arena.allocPortRecord(port.nativeId()));
    std::int64_t message = port.message();
    // An answer posted during the call is returned without any delay. Otherwise the loop goes on
    // until a non-zero message comes.
    while (message == 0) {
        co_await AppClock::instance().delay(10ms);
        message = port.message();
    }
    co_return reinterpret_cast<void *>(static_cast<std::intptr_t>(message));
}

// ---- results ----

namespace {
std::uint8_t discriminantByte(const void *result) {
    std::uint8_t byte = 0;
    std::memcpy(&byte, static_cast<const std::byte *>(result) + VexoLayout::kDiscriminantOffset, 1);
    return byte;
}

// Copying bytes asks nothing of the record's alignment; T must be trivially copyable.
template <typename T> T readAt(const void *result, std::size_t offset) {
    T value{};
    std::memcpy(&value, static_cast<const std::byte *>(result) + offset, sizeof(T));
    return value;
}

QString textAt(const void *result, std::size_t offset) {
    const auto *text = readAt<const char *>(result, offset);
    // fromUtf8 copies the text, so it outlives the record it was read from. A null pointer gives a
    // null string.
    return text ? QString::fromUtf8(text) : QString();
}

// Frees a result when it goes out of scope, whichever way that is.
class ResultRelease {
public:
    explicit ResultRelease(void *result) : _result(result) {}
    ~ResultRelease() {
        // The function table lookup can throw, and an exception leaving a destructor would end the
        // process.
        try {
            VexoDynamicLibrary::functions().freeResult(_result);
        } catch (...) {
            // Without the library nothing could have been allocated by it.
        }
    }
    // A copy would free the same result twice.
    ResultRelease(const ResultRelease &) = delete;
    ResultRelease &operator=(const ResultRelease &) = delete;

private:
    void *_result;
};
} // namespace

void throwOnErr(const void *result) {
    // Compares the raw byte, so an unknown one such as 7 passes here and is refused by
    // expectDiscriminant.
    if (discriminantByte(result) == std::uint8_t(ResultUnionDiscriminant::error))
        throw VexoException(textAt(result, VexoLayout::kErrorMessageOffset));
}

void expectDiscriminant(const void *result, ResultUnionDiscriminant expected) {
    const ResultUnionDiscriminant found = resultUnionDiscriminantFromValue(discriminantByte(result));
    if (found != expected)
        throw VexoException(QStringLiteral("discriminant invalid: expected = ") + toString(expected) +
                            QStringLiteral(", found = ") + toString(found));
}

SocketAddress takeSocketAddressOrThrow(void *result) {
    // Comes before the first check, so each throw below frees the result too. On success it is
    // freed after the address has been copied out.
    const ResultRelease release(result);
    // Must precede the discriminant check, which would report a mere mismatch and lose the
    // library's own message.
    throwOnErr(result);
    expectDiscriminant(result, ResultUnionDiscriminant::socketAddr);
    const QString text = textAt(result, VexoLayout::kAddressTextOffset);
    SocketAddress address;
    // Parses numeric addresses only; a host name is refused, not looked up.
    if (!address.address.setAddress(text))
        throw VexoException(QStringLiteral("not a numeric internet address: ") + text);
    // The port sits in the record itself, at byte 8 + 8 = 16, right after the text pointer.
    address.port = readAt<std::uint16_t>(result, VexoLayout::kAddressPortOffset);
    return address;
}
