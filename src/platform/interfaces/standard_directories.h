#pragma once

#include <QObject>
#include <QString>

// The platform's application directories. Every path returned exists when it is returned.
class IStandardDirectories : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IStandardDirectories() override;

    virtual QString documentsPath() = 0;
    virtual QString applicationSupportPath() = 0;
    virtual QString cachePath() = 0;
    // A folder owned by this application inside the system's temporary folder.
    virtual QString temporaryPath() = 0;
};
