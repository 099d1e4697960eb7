#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// Saves an image, given as bytes, into the photo gallery. On this platform the gallery permission is never
// granted, so every save answers false without writing anything; the caller shows its failure toast.
class ImageDownloaderService {
public:
    static QCoro::Task<bool> saveImageBytesToGallery(QByteArray bytes, QString fileName);

private:
    static QCoro::Task<bool> _saveToGalleryManually(QByteArray bytes, QString fileName);
    // The gallery permission step; answers false here without asking the user.
    static QCoro::Task<bool> _requestPermission();
};
