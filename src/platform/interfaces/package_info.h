#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

struct PackageInfo {
    QString appName;
    QString packageName;
    QString version; // the version name without the build number
    QString buildNumber;
    QDateTime updateTime; // when the installed package was last written; invalid when unknown
};

// The running application's package information.
class IPackageInfo : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IPackageInfo() override;

    // Throws std::runtime_error when the information cannot be read.
    virtual PackageInfo packageInfo() = 0;
};
