#pragma once

#include <QObject>

// Stand-in: the download service replaces this. Creating it loads nothing yet.
class DownloadManagerService : public QObject {
    Q_OBJECT
public:
    static DownloadManagerService &instance();

private:
    DownloadManagerService() = default;
};
