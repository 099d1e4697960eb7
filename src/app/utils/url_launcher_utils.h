#pragma once

#include <QCoroTask>
#include <QString>

// Opens a URL outside the application.
class UrlLauncherUtils {
public:
    // True when the URL was opened: tried in an external application, then the platform's default way, then an
    // external application that is not a browser. False for an empty text, when every attempt failed, and on any
    // error (which is printed). Never throws.
    static QCoro::Task<bool> tryLaunchUrl(QString url);
};
