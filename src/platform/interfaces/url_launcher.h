#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUrl>

// Where a launched URL opens: the platform's choice, an application outside this one, or an outside
// application that is not a browser.
enum class LaunchMode { platformDefault, externalApplication, externalNonBrowserApplication };

// Opens URLs outside the application.
class IUrlLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IUrlLauncher() override;

    virtual QCoro::Task<bool> canLaunch(QUrl url) = 0;
    // True when an application took the URL.
    virtual QCoro::Task<bool> launch(QUrl url, LaunchMode mode) = 0;
};
