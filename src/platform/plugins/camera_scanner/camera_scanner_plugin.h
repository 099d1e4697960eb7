#pragma once

#include "interfaces/camera_scanner.h"

#include <QString>

// The camera code scanner. Its camera half (QtMultimedia frames read by ZXing) is a library of its
// own, loaded the first time a scanner is made: linking QtMultimedia would cost every start-up. The
// desktop asks no camera permission, so the status is always granted.
class CameraScannerPlugin : public ICameraScanner {
    Q_OBJECT
public:
    // The library's file name inside the application's folder, unless a path is given.
    explicit CameraScannerPlugin(QString libraryPath = QString(), QObject *parent = nullptr);

    QCoro::Task<CameraPermissionStatus> permissionStatus() override;
    QCoro::Task<CameraPermissionStatus> requestPermission() override;
    std::unique_ptr<ICodeScannerController> createController() override;

    bool libraryLoaded() const { return _factory != nullptr; }

    // The symbol the camera library exports: a new controller, owned by the caller.
    using Factory = ICodeScannerController *(*)();
    static constexpr const char *kFactorySymbol = "qy_create_camera_scanner";
    static constexpr const char *kLibraryName = "libqy_camera_scanner.so";

private:
    QString _libraryPath;
    Factory _factory = nullptr;
};
