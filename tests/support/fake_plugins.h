#pragma once

#include "interfaces/connectivity.h"
#include "interfaces/package_info.h"
#include "interfaces/standard_directories.h"
#include "interfaces/toast.h"

#include <QDir>

#include <stdexcept>

// Switchable stand-ins for platform plugins whose real state a test cannot steer.

class FakeConnectivity : public IConnectivity {
    Q_OBJECT
public:
    using IConnectivity::IConnectivity;

    QList<ConnectivityResult> checkConnectivity() override {
        ++checks;
        if (failing)
            throw std::runtime_error("connectivity unavailable");
        return results;
    }
    // Changes the reported state and announces it, as the platform does.
    void setResults(const QList<ConnectivityResult> &next) {
        results = next;
        emit connectivityChanged(next);
    }

    QList<ConnectivityResult> results{ConnectivityResult::wifi};
    bool failing = false;
    int checks = 0;
};

class FakePackageInfo : public IPackageInfo {
    Q_OBJECT
public:
    using IPackageInfo::IPackageInfo;

    PackageInfo packageInfo() override {
        if (failing)
            throw std::runtime_error("package information unavailable");
        return info;
    }

    PackageInfo info{QStringLiteral("青屿听坊"), QStringLiteral("qingyu-tingfang"), QStringLiteral("1.0.0"),
                     QStringLiteral("1"), QDateTime()};
    bool failing = false;
};

// Records every toast instead of drawing it.
class RecordingToast : public IToast {
    Q_OBJECT
public:
    using IToast::IToast;

    void showToast(const QString &text, const ToastStyle &style) override {
        if (!refuse.isEmpty() && text == refuse)
            throw std::runtime_error("the toast could not be shown");
        texts << text;
        lastStyle = style;
    }

    QStringList texts;
    ToastStyle lastStyle;
    // A text whose toast fails, as a toast does when the platform cannot show it.
    QString refuse;
};

// Directories under one root folder.
class FakeStandardDirectories : public IStandardDirectories {
    Q_OBJECT
public:
    explicit FakeStandardDirectories(const QString &root, QObject *parent = nullptr)
        : IStandardDirectories(parent), _root(root) {}

    QString documentsPath() override { return make(QStringLiteral("Documents")); }
    QString applicationSupportPath() override { return make(QStringLiteral("ApplicationSupport")); }
    QString cachePath() override { return make(QStringLiteral("Caches")); }
    QString temporaryPath() override { return make(QStringLiteral("tmp")); }

private:
    QString make(const QString &name) const {
        const QString path = QDir(_root).filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QString _root;
};
