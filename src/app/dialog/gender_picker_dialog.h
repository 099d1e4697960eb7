#pragma once

#include "dialog/picker_sheet.h"

class GenderPickerViewModel;
class WheelPicker;

// The bottom sheet with a wheel of the gender (not set, male, female). It opens on initialIndex (on "未设置" when that
// names no item); "确认" closes it with {"data": index}, every other way of closing it gives nothing.
class GenderPickerDialog : public PickerSheet {
    Q_OBJECT
public:
    static constexpr int kHeight = 250;
    static constexpr int kRowHeight = 40;

    explicit GenderPickerDialog(int initialIndex, QWidget *parent = nullptr);

    GenderPickerViewModel *viewModel() const { return _viewModel; }
    WheelPicker *wheel() const { return _wheel; }

    QVariant pickedValue() const override;

    // Shows the sheet over the context's window; completes with {"data": index} or nothing.
    static QCoro::Task<QVariant> open(QWidget *context, int initialIndex);

private:
    GenderPickerViewModel *_viewModel;
    WheelPicker *_wheel;
};
