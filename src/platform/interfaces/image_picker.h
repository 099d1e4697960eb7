#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <stdexcept>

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
    // The chosen picture, read and decoded off the event loop within the bounds of readPickedPicture, and thrown
    // as it throws.
    virtual QCoro::Task<QImage> readImage(QString path);

    // Lets the person choose one picture and hands over a copy of it within the limits (see
    // writeLimitedPictureCopy), written into the application's own temporary folder; the chosen file itself is
    // never changed. Nothing when the person cancels. Throws std::runtime_error when the chosen file cannot be
    // read or is not a picture, or the copy cannot be written.
    virtual QCoro::Task<std::optional<QString>> pickImage(QWidget *parent, ImagePickLimits limits);
};

// The most a picked file may hold: a phone's photo or a screenshot of a code fits several times over, and a larger
// file (a sparse one claims any size) is refused before anything of it is read.
inline constexpr qint64 kMaxPickedPictureBytes = 20 * 1024 * 1024;
// The most memory a picked picture may take once decoded: a 30-megapixel photo fits. The size its header announces
// is checked before the decoder allocates anything.
inline constexpr qint64 kMaxPickedPictureDecodedBytes = 128 * 1024 * 1024;

// A picked file that gives no picture: not a regular file, larger than kMaxPickedPictureBytes, or not a picture that
// decodes within kMaxPickedPictureDecodedBytes. Its text reads "无法读取图片 " + the file's name + " (" + why + ")".
class UnreadablePicture : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the picture at path and turns it upright by its orientation metadata. Only a regular file is read, and
// opening it never waits: a named pipe or a device (directly or through a link) is refused before it is opened, and
// one swapped in meanwhile is refused once open. Blocks on the disk: meant for a worker thread. Throws
// UnreadablePicture as described there, and std::runtime_error (with a text of the same form) when the file cannot
// be opened or read.
QImage readPickedPicture(const QString &path);

// Reads the picture at sourcePath (readPickedPicture), turns it upright by its orientation metadata, scales it down
// (never up) to fit the limits with its aspect kept, and writes it as a JPEG at the limits' quality into a new file of
// its own in folder (transparent parts become white). Returns the new file's path. Blocks: meant for a worker thread.
// Throws as readPickedPicture does, and std::runtime_error when the copy cannot be written.
QString writeLimitedPictureCopy(const QString &sourcePath, const ImagePickLimits &limits, const QString &folder);
