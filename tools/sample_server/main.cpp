// qy_sample_server: the sample backend on the loopback address, for running the client without a real service.

#include "fake_backend.h"
#include "generated/build_settings.h"
#include "sample_server.h"

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

std::optional<int> parsePort(const char *text) {
    int port = 0;
    const char *end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, port);
    if (error != std::errc() || last != end || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

int usage(const char *program) {
    std::cerr << "usage: " << program << " [--port N]   (default " << BuildSettings::kSampleServerPort << ")\n";
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    int port = BuildSettings::kSampleServerPort;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::optional<int> parsed;
        if (arg == "--port" && i + 1 < argc)
            parsed = parsePort(argv[++i]);
        else if (arg.rfind("--port=", 0) == 0)
            parsed = parsePort(argv[i] + 7);
        else
            return usage(argv[0]);
        if (!parsed) {
            std::cerr << argv[0] << ": not a port number: " << argv[i] << "\n";
            return 2;
        }
        port = *parsed;
    }

    // Blocked before any thread starts, so every server thread inherits the mask and only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    FakeBackend backend;
    installSampleServer(backend, [](const std::string &line) { std::cout << line << std::endl; });
    if (!backend.start(port)) {
        std::cerr << argv[0] << ": cannot listen on 127.0.0.1:" << port
                  << " (is the port already in use? choose another with --port N)\n";
        return 1;
    }
    std::cout << "sample server listening on " << backend.baseUrl() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    backend.stop();
    return 0;
}
