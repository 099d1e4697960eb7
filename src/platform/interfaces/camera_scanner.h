#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

enum class CameraPermissionStatus { granted, denied, permanentlyDenied, restricted };

// One code found in a camera frame; the text is absent when the code holds no readable text.
struct DetectedBarcode {
    std::optional<QString> rawValue;
};

// A running camera preview that reports the codes it reads.
class ICodeScannerController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ICodeScannerController() override;

    // The preview widget, owned by the caller once handed over. Without a camera it stays dark.
    virtual QWidget *createPreview(QWidget *parent) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Whether a camera delivers frames at all.
    virtual bool hasCamera() const = 0;

signals:
    // The codes of one frame in which at least one code was found.
    void detected(const QList<DetectedBarcode> &barcodes);
};

// The camera code scanner of the platform.
class ICameraScanner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ICameraScanner() override;

    virtual QCoro::Task<CameraPermissionStatus> permissionStatus() = 0;
    virtual QCoro::Task<CameraPermissionStatus> requestPermission() = 0;
    // A new scanner with default settings, already scanning. Throws std::runtime_error when the
    // scanner cannot be made at all.
    virtual std::unique_ptr<ICodeScannerController> createController() = 0;
};
