#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

// The bounds a picked picture is handed over within: at most maxWidth × maxHeight pixels (0 leaves that side
// free) and JPEG-encoded at quality (0 to 100).
struct ImagePickLimits {
    int maxWidth = 0;
    int maxHeight = 0;
    int quality = 85;
};

// Lets the person choose one picture from their files. Choosing and handing over are two steps: a
// person may browse folders for as long as they like, and only the hand-over of the chosen file
// (which a platform may have to fetch first) is something a caller may bound.
class IImagePicker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IImagePicker() override;

    // Completes with the chosen file's path, or nothing when the person cancels.
    virtual QCoro::Task<std::optional<QString>> chooseImage(QWidget *parent) = 0;
    // The chosen file's bytes. Throws std::runtime_error when the file cannot be read.
    virtual QCoro::Task<QByteArray> readImage(QString path) = 0;

    // Lets the person choose one picture and hands over a copy of it within the limits (see
    // writeLimitedPictureCopy), written into the application's own temporary folder; the chosen file itself is
    // never changed. Nothing when the person cancels. Throws std::runtime_error when the chosen file cannot be
    // read or is not a picture, or the copy cannot be written.
    virtual QCoro::Task<std::optional<QString>> pickImage(QWidget *parent, ImagePickLimits limits);
};

// Reads the picture at sourcePath, turns it upright by its orientation metadata, scales it down (never up) to fit
// the limits with its aspect kept, and writes it as a JPEG at the limits' quality into a new file of its own in
// folder (transparent parts become white). Returns the new file's path. Blocks: meant for a worker thread.
// Throws std::runtime_error when the file does not decode or the copy cannot be written.
QString writeLimitedPictureCopy(const QString &sourcePath, const ImagePickLimits &limits, const QString &folder);
