#pragma once

#include "dialog/label_wheel_sheet.h"
#include "vm/dialog/age_picker_view_model.h"

// The bottom sheet with a wheel of the age range (not set, then the six ranges). It opens on initialIndex (on "未设置"
// when that names no item); "确认" closes it with {"data": index}, every other way of closing it gives nothing.
class AgePickerDialog : public LabelWheelSheet {
    Q_OBJECT
public:
    explicit AgePickerDialog(int initialIndex, QWidget *parent = nullptr);

    AgePickerViewModel *viewModel() const { return static_cast<AgePickerViewModel *>(labelViewModel()); }

    // Shows the sheet over the context's window; completes with {"data": index} or nothing.
    static QCoro::Task<QVariant> open(QWidget *context, int initialIndex);
};
