/*
 * Answers permission requests at once and makes scanners through a factory function resolved from
 * a shared library on first use. The resolved pointer is kept, so later calls skip the path, the
 * load and the lookup. A failed load or lookup throws and leaves the pointer null, so the next
 * call tries again from the start.
 */
#include "camera_scanner_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <stdexcept>

CameraScannerPlugin::CameraScannerPlugin(QString libraryPath, QObject *parent)
    : ICameraScanner(parent), _libraryPath(std::move(libraryPath)) {}

QCoro::Task<CameraPermissionStatus> CameraScannerPlugin::permissionStatus() {
    co_return CameraPermissionStatus::granted;
}

QCoro::Task<CameraPermissionStatus> CameraScannerPlugin::requestPermission() {
    co_return CameraPermissionStatus::granted;
}

std::unique_ptr<ICodeScannerController> CameraScannerPlugin::createController() {
    if (!_factory) {
        QString path = _libraryPath.isEmpty() ? QString::fromLatin1(kLibraryName) : _libraryPath;
        // A relative name is looked up beside the executable, so the result does not depend on the
        // working directory or the loader's search path.
        if (QFileInfo(path).isRelative())
            path = QDir(QCoreApplication::applicationDirPath()).filePath(path);
        // Stays loaded for the life of the process: controllers made by it may outlive any one caller.
        QLibrary library(path);
        if (!library.load())
            throw std::runtime_error(
                QStringLiteral("cannot load %1: %2").arg(path, library.errorString()).toStdString());
        _factory = reinterpret_cast<Factory>(library.resolve(kFactorySymbol));
        if (!_factory)
            throw std::runtime_error(
                QStringLiteral("%1 has no %2").arg(path, QLatin1String(kFactorySymbol)).toStdString());
    }
    // The factory hands over a bare new object; wrapping it here gives the caller sole ownership.
    return std::unique_ptr<ICodeScannerController>(_factory());
}
