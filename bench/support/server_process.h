#pragma once

// A bench's loopback server in a process of its own, so that serving (and its processor time) stays out of the
// process being measured, as a real server would. The bench runs its own program again with "--serve ..."; that
// child starts a FakeBackend, reports its port on stdout and serves until its stdin closes. Meanwhile the parent
// may send it commands, one a line, each answered by lines ending in "end":
//   "delay N"   every answer from now on waits N ms (FakeBackend::setAnswerDelayMs);
//   "requests"  one line "request NS METHOD PATH[?QUERY]" for each request since the last "requests", in order,
//               NS being when it arrived, in nanoseconds on the steady clock (the parent's too).
#include "fake_backend.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

// The child's answer to one command line.
inline void answerServerCommand(FakeBackend &server, const std::string &line) {
    if (line.rfind("delay ", 0) == 0) {
        server.setAnswerDelayMs(std::atoi(line.c_str() + 6));
    } else if (line == "requests") {
        for (const FakeRequest &request : server.requests())
            std::printf(
                "request %lld %s %s%s%s\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(request.arrivedAt.time_since_epoch()).count()),
                request.method.c_str(), request.path.c_str(), request.rawQuery.empty() ? "" : "?",
                request.rawQuery.c_str());
        server.clearLog();
    }
    std::printf("end\n");
    std::fflush(stdout);
}

// The child's side: starts server, writes "port N" and serves until the parent closes stdin (or dies), answering
// the commands it sends meanwhile.
inline int serveUntilStdinCloses(FakeBackend &server) {
    if (!server.start())
        return 1;
    std::printf("port %d\n", server.port());
    std::fflush(stdout);
    char buffer[256];
    std::string pending;
    ssize_t got = 0;
    while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        pending.append(buffer, std::size_t(got));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            answerServerCommand(server, line);
        }
    }
    server.stop();
    return 0;
}

// The parent's side: the child process, stopped when this goes.
class ServerProcess {
public:
    ServerProcess(const QString &program, const QStringList &arguments) {
        _process.setProgram(program);
        _process.setArguments(arguments);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
        if (!_process.waitForStarted(10000))
            throw std::runtime_error("the server process did not start");
        while (_port == 0 && _process.waitForReadyRead(20000)) {
            while (_process.canReadLine()) {
                const QByteArray line = _process.readLine().trimmed();
                if (line.startsWith("port "))
                    _port = line.mid(5).toInt();
            }
        }
        if (_port == 0)
            throw std::runtime_error("the server process reported no port");
    }
    ~ServerProcess() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(2000);
        }
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }
    int port() const { return _port; }

    // Every answer from now on waits this long.
    void setAnswerDelayMs(int ms) { command("delay " + QByteArray::number(ms)); }
    // One request the server saw: "METHOD PATH[?QUERY]", and when it arrived on the steady clock.
    struct SeenRequest {
        QByteArray target;
        std::chrono::steady_clock::time_point arrivedAt;
    };
    // The requests the server saw since the last call, in order.
    QList<SeenRequest> takeRequests() {
        QList<SeenRequest> requests;
        for (const QByteArray &line : command("requests")) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 4 || fields.first() != "request")
                continue;
            const std::chrono::nanoseconds at(fields.at(1).toLongLong());
            requests << SeenRequest{fields.at(2) + ' ' + fields.mid(3).join(' '),
                                    std::chrono::steady_clock::time_point(at)};
        }
        return requests;
    }

    // Sends one command line and returns the lines of its answer before "end".
    QList<QByteArray> command(const QByteArray &line) {
        _process.write(line + '\n');
        _process.waitForBytesWritten(5000);
        QList<QByteArray> answer;
        for (;;) {
            while (_process.canReadLine()) {
                const QByteArray got = _process.readLine().trimmed();
                if (got == "end")
                    return answer;
                answer << got;
            }
            if (!_process.waitForReadyRead(20000))
                throw std::runtime_error("the server process did not answer a command");
        }
    }

private:
    QProcess _process;
    int _port = 0;
};
