// qy_sample_server: the sample backend on the loopback address, for running the client without a real service.

#include "fake_backend.h"
#include "generated/build_settings.h"
#include "sample_catalogue.h"
#include "sample_faults.h"
#include "sample_home.h"
#include "sample_messages.h"
#include "sample_route_code.h"
#include "sample_server.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Accepts a whole decimal number from 1 to 65535 and gives nothing otherwise. "8080" passes; "80a"
// stops before the letter, so last != end; an empty text sets an error; 70000 fits an int but
// fails the range check.
std::optional<int> parsePort(const char *text) {
    int port = 0;
    const char *end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, port);
    if (error != std::errc() || last != end || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// Reads like parsePort(), but 0 is valid and means no delay. 60000 is the largest value taken, so
// 60001 gives nothing.
std::optional<int> parseDelayMs(const char *text) {
    int ms = 0;
    const char *end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, ms);
    if (error != std::errc() || last != end || last == text || ms < 0 || ms > 60000)
        return std::nullopt;
    return ms;
}

// Words are matched exactly, case included. An unknown word gives nothing, so the caller can name
// it in its message.
std::optional<SampleCdnFault> parseFault(const std::string &text) {
    if (text == "refuse")
        return SampleCdnFault::refuse;
    if (text == "hang")
        return SampleCdnFault::hang;
    if (text == "404")
        return SampleCdnFault::missing;
    if (text == "cut")
        return SampleCdnFault::cut;
    return std::nullopt;
}

std::optional<SampleFeedbackFault> parseFeedbackFault(const std::string &text) {
    if (text == "upload-without-id")
        return SampleFeedbackFault::uploadWithoutId;
    if (text == "comment-empty-id")
        return SampleFeedbackFault::commentWithEmptyId;
    return std::nullopt;
}

// Returns the exit status so that main can end with it in one statement. 2 stands for a bad
// command line, while main returns 1 when a server cannot start.
int usage(const char *program) {
    std::cerr << "usage: " << program
              << " [--port N] [--cdn-fault refuse|hang|404|cut] [--feedback-fault upload-without-id|comment-empty-id]"
                 " [--delay-ms N] [--fault PATH[=500|=delay:MS]]... [--offer-update VERSION]   (default port "
              << BuildSettings::kSampleServerPort << ")\n"
              << "  --cdn-fault: the first CDN candidate of episode audio and of video refuses connections, never\n"
              << "               answers, misses its files or breaks every body off after 64 KiB; the media mirror\n"
              << "               on a second port is the next candidate.\n"
              << "  --feedback-fault: every picture upload is answered without a resource id, or every podcast\n"
              << "               comment with an empty id, so a feedback form's submission fails.\n"
              << "  --delay-ms: every answer waits N ms before it is sent, as over a network (0 to 60000).\n"
              << "  --fault: GET PATH answers a list whose one item has an id of the wrong type (=wrong-type); with\n"
              << "               =500 an HTTP 500; with =delay:MS its own answer, MS ms late; =500,delay:MS and\n"
              << "               =wrong-type,delay:MS join an answer and a delay. Repeatable, one path each.\n"
              << "  --offer-update: the latest app version is VERSION (e.g. 0.2.0), which the app offers when it is\n"
              << "               newer than its own; without it the latest version is the app's own.\n";
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    int port = BuildSettings::kSampleServerPort;
    SampleCdnOptions cdn;
    SampleFeedbackFault feedbackFault = SampleFeedbackFault::none;
    int delayMs = 0;
    std::vector<SamplePathFault> pathFaults;
    std::optional<std::string> offeredVersion;
    // Each branch takes its value with ++i and moves on, so argv[i] is the value in the error
    // messages. Only the port option reaches the end of the body. Options that are repeated keep
    // their last value, except --fault, which collects.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--offer-update") {
            if (i + 1 >= argc)
                return usage(argv[0]);
            std::string why;
            // The parser explains a refusal through why, so the message here needs no wording of
            // its own.
            offeredVersion = parseSampleOfferedVersion(argv[++i], &why);
            if (!offeredVersion) {
                std::cerr << argv[0] << ": " << why << "\n";
                return 2;
            }
            continue;
        }
        if (arg == "--delay-ms") {
            if (i + 1 >= argc)
                return usage(argv[0]);
            const std::optional<int> parsed = parseDelayMs(argv[++i]);
            if (!parsed) {
                std::cerr << argv[0] << ": not a delay in milliseconds (0 to 60000): " << argv[i] << "\n";
                return 2;
            }
            delayMs = *parsed;
            continue;
        }
        if (arg == "--fault") {
            if (i + 1 >= argc)
                return usage(argv[0]);
            std::string why;
            const std::optional<SamplePathFault> fault = parseSamplePathFault(argv[++i], &why);
            if (!fault) {
                std::cerr << argv[0] << ": " << why << "\n";
                return 2;
            }
            pathFaults.push_back(*fault);
            continue;
        }
        if (arg == "--feedback-fault") {
            if (i + 1 >= argc)
                return usage(argv[0]);
            const std::optional<SampleFeedbackFault> fault = parseFeedbackFault(argv[++i]);
            if (!fault) {
                std::cerr << argv[0] << ": not a feedback fault (upload-without-id or comment-empty-id): " << argv[i]
                          << "\n";
                return 2;
            }
            feedbackFault = *fault;
            continue;
        }
        // Both "--cdn-fault hang" and "--cdn-fault=hang" are accepted; rfind with position 0 tests
        // whether the argument starts with the text.
        if (arg == "--cdn-fault" || arg.rfind("--cdn-fault=", 0) == 0) {
            const bool inline_ = arg.size() > std::strlen("--cdn-fault");
            if (!inline_ && i + 1 >= argc)
                return usage(argv[0]);
            // The literal with the equals sign is 12 characters long, so "--cdn-fault=hang" leaves
            // "hang". An empty value after the sign is refused by parseFault().
            const std::string value = inline_ ? arg.substr(std::strlen("--cdn-fault=")) : std::string(argv[++i]);
            const std::optional<SampleCdnFault> fault = parseFault(value);
            if (!fault) {
                std::cerr << argv[0] << ": not a CDN fault (refuse, hang, 404 or cut): " << value << "\n";
                return 2;
            }
            cdn.fault = *fault;
            continue;
        }
        std::optional<int> parsed;
        // A --port at the very end has no value and falls through to the usage text. In the joined
        // form the 7 skips "--port=".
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
    // SIGINT and SIGTERM end the process by default; taken by sigwait instead, they lead to an
    // orderly stop at the end of main.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The same media files on a second port: the next CDN candidate of every type.
    FakeBackend mirror;
    // The routes are in place before the mirror starts, so its first request already finds them.
    installSampleMediaMirror(mirror);
    if (!mirror.start()) {
        std::cerr << argv[0] << ": cannot start the media mirror on 127.0.0.1\n";
        return 1;
    }
    // The backend's CDN options keep this pointer, so the mirror is declared before the backend
    // and destroyed after it.
    cdn.mirror = &mirror;

    // The catalogue's full addresses name this server, on whatever port: a download takes its address as it stands.
    setSampleServerBase("http://127.0.0.1:" + std::to_string(port));
    FakeBackend backend;
    installSampleServer(
        backend, [](const std::string &line) { std::cout << line << std::endl; }, cdn);
    // Called in every run; without the option the fault is none.
    installSampleFeedbackFault(backend, feedbackFault);
    if (offeredVersion)
        installSampleUpdateOffer(backend, *offeredVersion);
    // Before the media pacing below, so a path's own fault answers first.
    for (const SamplePathFault &fault : pathFaults)
        installSamplePathFault(backend, fault);
    // Applies to the main backend only; the mirror answers without this delay.
    backend.setAnswerDelayMs(delayMs);
    // Media bodies at about 2 MB/s, as from a real CDN: a download's progress, pause and resume can be watched.
    // Behind the CDN faults above, which still answer first.
    for (FakeBackend *server : {&backend, &mirror}) {
        // 64 KiB every 32 ms is 65536 * 31.25, or 2048000 bytes a second. Both servers get the
        // same pace, so falling back to the mirror does not change the speed.
        for (const char *folder : {"/cdn/podcast/*", "/cdn/album/*", "/cdn/video/*"})
            server->fault("GET", folder, FakeFault{.slowBodyChunkBytes = 64 * 1024, .slowBodyIntervalMs = 32});
    }
    // Started last, once all routes and faults are installed, so no client can meet a
    // half-configured server.
    if (!backend.start(port)) {
        std::cerr << argv[0] << ": cannot listen on 127.0.0.1:" << port
                  << " (is the port already in use? choose another with --port N)\n";
        return 1;
    }
    std::cout << "sample server listening on " << backend.baseUrl() << std::endl;
    std::cout << "media mirror (second CDN candidate) listening on " << mirror.baseUrl() << std::endl;
    // A route code for this very server, for trying the app's QR scanner ("相册" on the scanner page).
    char self[4096] = {};
    // readlink() adds no terminator and returns -1 on failure. One byte is held back, and the
    // length is used to build the string.
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string here = selfLength > 0 ? std::string(self, std::size_t(selfLength)) : std::string("./x");
    // Cuts the program's path at its last slash to get its folder. The fallback "./x" has a slash
    // for this reason and yields the current folder.
    const std::string codePath = writeRouteCodePng(here.substr(0, here.rfind('/')), backend.baseUrl());
    // Only the picture is lost in this case; the server goes on running.
    if (codePath.empty())
        std::cerr << argv[0] << ": cannot write the route code picture beside the program\n";
    else
        std::cout << "route code for " << backend.baseUrl() << ": " << codePath << std::endl;

    int received = 0;
    // Holds the main thread here until Ctrl+C or a termination request; the servers answer on
    // their own threads meanwhile.
    sigwait(&signals, &received);
    // The backend stops first because its CDN options refer to the mirror.
    backend.stop();
    mirror.stop();
    return 0;
}
