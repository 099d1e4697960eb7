#pragma once
// A full disk without root: a child process lowers its own file-size limit, so that writing past it fails
// (EFBIG) the way a write on a full disk does (ENOSPC), while the parent looks at what is left on disk.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <csignal>

#include <sys/resource.h>

namespace full_disk {

// Names the file the child works on; set only in the child.
inline constexpr char kFileVariable[] = "QY_FULL_DISK_FILE";

// The file the parent handed to this process, or an empty text when this is not the child.
inline QString childFile() {
    return qEnvironmentVariable(kFileVariable);
}

// From now on no file of this process may grow beyond bytes. Writing past the limit would raise SIGXFSZ, which
// ends the process; ignored, the write fails with an error instead, as it does on a full disk.
inline bool limitFileSize(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

struct ChildRun {
    bool passed = false;
    QByteArray output;
};

// Runs testFunction of this test program again in a child process, told to work on file. Passed when the child's
// own checks all passed.
inline ChildRun runChild(const QString &testFunction, const QString &file) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFileVariable), file);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {testFunction});
    ChildRun run;
    const bool finished = child.waitForFinished(60000);
    run.output = child.readAll();
    run.passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}

} // namespace full_disk
