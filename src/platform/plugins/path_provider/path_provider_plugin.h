#pragma once

#include "interfaces/standard_directories.h"

// Standard directories from QStandardPaths; the temporary folder is an owner-only folder of
// this application inside the system temporary folder, never the shared folder itself.
class PathProviderPlugin : public IStandardDirectories {
    Q_OBJECT
public:
    using IStandardDirectories::IStandardDirectories;

    QString documentsPath() override;
    QString applicationSupportPath() override;
    QString cachePath() override;
    QString temporaryPath() override;
};
