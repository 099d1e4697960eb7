#pragma once

#include "dialog/picker_sheet.h"

class AgePickerViewModel;
class WheelPicker;

// The bottom sheet with a wheel of the age range (not set, then the six ranges). It opens on initialIndex (on "未设置"
// when that names no item); "确认" closes it with {"data": index}, every other way of closing it gives nothing.
class AgePickerDialog : public PickerSheet {
    Q_OBJECT
public:
    static constexpr int kHeight = 250;
    static constexpr int kRowHeight = 40;

    explicit AgePickerDialog(int initialIndex, QWidget *parent = nullptr);

    AgePickerViewModel *viewModel() const { return _viewModel; }
    WheelPicker *wheel() const { return _wheel; }

    QVariant pickedValue() const override;

    // Shows the sheet over the context's window; completes with {"data": index} or nothing.
    static QCoro::Task<QVariant> open(QWidget *context, int initialIndex);

private:
    AgePickerViewModel *_viewModel;
    WheelPicker *_wheel;
};
