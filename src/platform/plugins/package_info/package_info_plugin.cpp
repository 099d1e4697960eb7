/*
 * Fills the package information from constants generated by the build and from the running
 * executable's file.
 */
#include "package_info_plugin.h"

#include "generated/build_settings.h"

#include <QCoreApplication>
#include <QFileInfo>

PackageInfo PackageInfoPlugin::packageInfo() {
    PackageInfo info;
    info.appName = QString::fromUtf8(BuildSettings::kAppName);
    info.packageName = QStringLiteral("qingyu-tingfang");
    info.version = QString::fromUtf8(BuildSettings::kAppVersion);
    info.buildNumber = QString::fromUtf8(BuildSettings::kBuildNumber);
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    // If the file is gone from its path, updateTime keeps its default.
    if (executable.exists())
        info.updateTime = executable.lastModified().toUTC();
    return info;
}
