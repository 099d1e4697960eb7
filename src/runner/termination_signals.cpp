#include "termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr std::array<int, 2> kHandled{SIGTERM, SIGINT};
// After this many signals the handler gives up on the loop and lets the default action end the process.
constexpr int kForcedAfter = 3;

// [0] is written by the handler, [1] read on the loop.
int g_sockets[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;

extern "C" void onTerminationSignal(int number) {
    const int received = g_received + 1;
    g_received = received;
    if (received >= kForcedAfter) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    const int saved = errno;
    const char byte = char(number);
    // Non-blocking: a full buffer only means the loop has not read the earlier ones yet.
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
    errno = saved;
}

// A signal the program was started with ignored (a background job of a script ignores SIGINT, nohup) stays
// ignored, as the one who started it asked.
bool startedIgnored(int number) {
    struct sigaction current = {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

bool install(int number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls elsewhere in the process resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(number, &action, nullptr) == 0;
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {
    if (g_sockets[0] >= 0)
        return; // another instance holds the handlers
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sockets) != 0) {
        std::perror("termination signals: socketpair");
        g_sockets[0] = g_sockets[1] = -1;
        return;
    }
    ::fcntl(g_sockets[0], F_SETFL, ::fcntl(g_sockets[0], F_GETFL) | O_NONBLOCK);
    g_received = 0;
    _notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    for (int number : kHandled) {
        if (startedIgnored(number))
            continue;
        if (install(number, onTerminationSignal))
            _installed.push_back(number);
        else
            std::perror("termination signals: sigaction");
    }
}

TerminationSignals::~TerminationSignals() {
    if (!_notifier)
        return;
    for (int number : _installed)
        install(number, SIG_DFL);
    delete _notifier;
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
}

void TerminationSignals::readSignal() {
    char byte = 0;
    if (::read(g_sockets[1], &byte, 1) != 1)
        return;
    if (std::exchange(_announced, true))
        return;
    emit terminationRequested(int(byte));
}
