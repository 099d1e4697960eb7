#pragma once

#include "interfaces/image_picker.h"

#include <QStringList>

// The desktop's open panel, limited to the picture formats the image decoder knows.
class ImagePickerPlugin : public IImagePicker {
    Q_OBJECT
public:
    using IImagePicker::IImagePicker;

    QCoro::Task<std::optional<QString>> chooseImage(QWidget *parent) override;

    // For runs nobody can click in (pictures of the app taken offscreen): the next choices answer these files in
    // turn, without opening the panel; once they are used up, a choice answers nothing, as a cancelled panel does.
    void answerChoicesWith(const QStringList &files);

private:
    std::optional<QStringList> _presetChoices;
};
