#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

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
};
