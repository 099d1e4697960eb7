#pragma once

#include "interfaces/image_picker.h"

// The desktop's open panel, limited to the picture formats the image decoder knows.
class ImagePickerPlugin : public IImagePicker {
    Q_OBJECT
public:
    using IImagePicker::IImagePicker;

    QCoro::Task<std::optional<QString>> chooseImage(QWidget *parent) override;
    QCoro::Task<QByteArray> readImage(QString path) override;
};
