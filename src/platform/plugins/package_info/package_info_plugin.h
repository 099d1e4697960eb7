#pragma once

#include "interfaces/package_info.h"

// Package information from the build: name, version and build number of the CMake project,
// and the executable's modification time as the time the package was last installed.
class PackageInfoPlugin : public IPackageInfo {
    Q_OBJECT
public:
    using IPackageInfo::IPackageInfo;

    PackageInfo packageInfo() override;
};
