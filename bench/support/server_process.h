#pragma once

// A bench's loopback server in a process of its own, so that serving (and its processor time) stays out of the
// process being measured, as a real server would. The bench runs its own program again with "--serve ..."; that
// child starts a FakeBackend, reports its port on stdout and serves until its stdin closes.
#include "fake_backend.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <stdexcept>
#include <string>

#include <unistd.h>

// The child's side: starts server, writes "port N" and serves until the parent closes stdin (or dies).
inline int serveUntilStdinCloses(FakeBackend &server) {
    if (!server.start())
        return 1;
    std::printf("port %d\n", server.port());
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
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

private:
    QProcess _process;
    int _port = 0;
};
