#pragma once

#include "dialog/picker_sheet.h"

class LabelPickerViewModel;
class WheelPicker;

// A picker sheet with one wheel of fixed labels (the profile's gender and age range). It opens on the view model's
// selection; "确认" closes it with {"data": index}, every other way of closing it gives nothing.
class LabelWheelSheet : public PickerSheet {
    Q_OBJECT
public:
    static constexpr int kHeight = 250;
    static constexpr int kRowHeight = 40;

    WheelPicker *wheel() const { return _wheel; }

    QVariant pickedValue() const override;

protected:
    // Takes the view model (made with this sheet as its parent); the wheel is named wheelName and announced as
    // accessibleName.
    LabelWheelSheet(LabelPickerViewModel *viewModel, const QString &wheelName, const QString &accessibleName,
                    QWidget *parent);

    LabelPickerViewModel *labelViewModel() const { return _viewModel; }

private:
    LabelPickerViewModel *_viewModel;
    WheelPicker *_wheel;
};
