#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// Saves pictures into a named album of the user's photo gallery.
class IPhotoGallery : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IPhotoGallery() override;

    // source is a local file path or an http(s) address, which the gallery fetches itself. True when the picture
    // was saved; false when it was refused (not a picture, an address of another scheme, a failed fetch).
    virtual QCoro::Task<bool> saveImage(QString source, QString albumName) = 0;
};
