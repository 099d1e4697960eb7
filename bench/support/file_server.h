#pragma once

// A static file server in a process of its own, for the download benches: the bench runs itself again with
// "--serve-file <path>" and the child serves that one file on 127.0.0.1 with sendfile(2), so the server costs the
// measuring process nothing and is not the bottleneck (several GB/s on loopback). GET and HEAD of any path answer
// the file; a single "Range: bytes=a-" or "bytes=a-b" gets 206 with Content-Range, a range past the end 416.
// Connections are kept alive, one thread each. The child ends when its standard input closes, so it never
// outlives the bench.
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace bench {

inline constexpr const char *kServeFileFlag = "--serve-file";

namespace detail {

inline bool sendAll(int socket, const std::string &text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

inline bool sendFileRange(int socket, int file, off_t offset, off_t length) {
    while (length > 0) {
        const ssize_t n = ::sendfile(socket, file, &offset, std::size_t(std::min<off_t>(length, off_t(1) << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        length -= n;
    }
    return true;
}

// The value of a header in the request head, lower-cased name given; empty when absent.
inline std::string headerValue(const std::string &head, const std::string &lowerName) {
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string::npos && lineStart + 2 < head.size()) {
        const std::size_t begin = lineStart + 2;
        const std::size_t end = head.find("\r\n", begin);
        const std::string line = head.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char &c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (name == lowerName) {
                std::size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ')
                    ++v;
                return line.substr(v);
            }
        }
        lineStart = end;
    }
    return {};
}

inline void serveConnection(int socket, int file, off_t size) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string buffer;
    char chunk[8192];
    for (;;) {
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > 64 * 1024)
                return;
            const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            buffer.append(chunk, std::size_t(n));
        }
        const std::string head = buffer.substr(0, headEnd + 2);
        buffer.erase(0, headEnd + 4);
        const bool isHead = head.rfind("HEAD ", 0) == 0;
        if (!isHead && head.rfind("GET ", 0) != 0) {
            sendAll(socket, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const std::string connection = headerValue(head, "connection");
        const bool close = connection == "close" || connection == "Close";

        off_t first = 0;
        off_t last = size - 1;
        bool partial = false;
        const std::string range = headerValue(head, "range");
        if (range.rfind("bytes=", 0) == 0 && range.find(',') == std::string::npos) {
            const std::string bounds = range.substr(6);
            const std::size_t dash = bounds.find('-');
            if (dash != std::string::npos && dash > 0) {
                first = off_t(std::strtoll(bounds.c_str(), nullptr, 10));
                if (dash + 1 < bounds.size())
                    last = std::min<off_t>(last, off_t(std::strtoll(bounds.c_str() + dash + 1, nullptr, 10)));
                partial = true;
            }
        }
        std::string reply;
        if (partial && (first >= size || first > last)) {
            reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                    "\r\nContent-Length: 0\r\n\r\n";
            if (!sendAll(socket, reply) || close)
                return;
            continue;
        }
        const off_t length = last - first + 1;
        reply = partial ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
                              std::to_string(last) + "/" + std::to_string(size) + "\r\n"
                        : std::string("HTTP/1.1 200 OK\r\n");
        reply += "Content-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) +
                 "\r\n\r\n";
        if (!sendAll(socket, reply))
            return;
        if (!isHead && !sendFileRange(socket, file, first, length))
            return;
        if (close)
            return;
    }
}

} // namespace detail

// In the child: serves the file until standard input closes. Prints "port <n>" on standard output once listening.
inline int runFileServer(const char *path) {
    const int file = ::open(path, O_RDONLY);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0) {
        std::fprintf(stderr, "file server: cannot open %s\n", path);
        return 1;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t addressLength = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &addressLength) != 0) {
        std::fprintf(stderr, "file server: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("port %d\n", int(ntohs(address.sin_port)));
    std::fflush(stdout);
    std::thread([] {
        char ignored[256];
        while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
        }
        std::_Exit(0);
    }).detach();
    for (;;) {
        const int socket = ::accept(listener, nullptr, nullptr);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return 1;
        }
        std::thread([socket, file, size = info.st_size] {
            detail::serveConnection(socket, file, size);
            ::close(socket);
        }).detach();
    }
}

// Call first thing in main(): runs the file server and gives its exit code when the bench was started as one.
inline std::optional<int> fileServerMain(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], kServeFileFlag) == 0)
        return runFileServer(argv[2]);
    return std::nullopt;
}

// In the bench: the child serving one file, stopped when this goes.
class FileServerProcess {
public:
    FileServerProcess() = default;
    FileServerProcess(const FileServerProcess &) = delete;
    FileServerProcess &operator=(const FileServerProcess &) = delete;
    ~FileServerProcess() {
        if (_process.state() != QProcess::NotRunning) {
            _process.closeWriteChannel();
            if (!_process.waitForFinished(3000)) {
                _process.kill();
                _process.waitForFinished(3000);
            }
        }
    }

    bool start(const QString &file) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kServeFileFlag), file});
        if (!_process.waitForStarted(5000))
            return false;
        while (!_process.canReadLine()) {
            if (!_process.waitForReadyRead(5000))
                return false;
        }
        const QByteArray line = _process.readLine().trimmed();
        if (!line.startsWith("port "))
            return false;
        _port = line.mid(5).toInt();
        return _port > 0;
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path); }

private:
    QProcess _process;
    int _port = 0;
};

} // namespace bench
