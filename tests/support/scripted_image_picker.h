#pragma once

#include "interfaces/image_picker.h"
#include "utils/app_clock.h"

#include <QStringList>

#include <chrono>
#include <optional>
#include <stdexcept>

// The image picker with its panel scripted: each choice answers the next of answers (a path, or nothing as a
// cancelled panel), then answer; or fails with failure. It may hold each answer for a while of app time. The
// hand-over of a limited copy is the real one (IImagePicker::pickImage).
// Without a meta object of its own: the registry finds it as an IImagePicker.
class ScriptedImagePicker : public IImagePicker {
public:
    using IImagePicker::IImagePicker;

    QCoro::Task<std::optional<QString>> chooseImage(QWidget *) override {
        ++chooses;
        if (hold > std::chrono::milliseconds(0))
            co_await AppClock::instance().delay(hold);
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        if (!answers.isEmpty())
            co_return answers.takeFirst();
        co_return answer;
    }

    QList<std::optional<QString>> answers;
    std::optional<QString> answer;
    QString failure;
    std::chrono::milliseconds hold{0};
    int chooses = 0;
};
