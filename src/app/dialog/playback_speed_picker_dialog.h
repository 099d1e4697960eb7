#pragma once

#include "dialog/picker_sheet.h"

#include <QVariantMap>

class PlaybackSpeedPickerViewModel;
class WheelPicker;

// The bottom sheet with a wheel of the ten speeds. It opens on the speed under "data" of its arguments (1.0 when
// that is absent or not one of the ten) and "确认" closes it with {"data": speed} (a double).
class PlaybackSpeedPickerDialog : public PickerSheet {
    Q_OBJECT
public:
    static constexpr int kHeight = 320;

    explicit PlaybackSpeedPickerDialog(QVariantMap arg, QWidget *parent = nullptr);

    PlaybackSpeedPickerViewModel *viewModel() const { return _viewModel; }
    WheelPicker *wheel() const { return _wheel; }

    QVariant pickedValue() const override;

    // Opens the sheet with the arguments {"data": currentSpeed}; completes with {"data": speed} or nothing.
    static QCoro::Task<QVariant> open(QWidget *context, QVariantMap arg);

private:
    PlaybackSpeedPickerViewModel *_viewModel;
    WheelPicker *_wheel;
};
