#pragma once

#include "dialog/label_wheel_sheet.h"
#include "vm/dialog/gender_picker_view_model.h"

// The bottom sheet with a wheel of the gender (not set, male, female). It opens on initialIndex (on "未设置" when that
// names no item); "确认" closes it with {"data": index}, every other way of closing it gives nothing.
class GenderPickerDialog : public LabelWheelSheet {
    Q_OBJECT
public:
    explicit GenderPickerDialog(int initialIndex, QWidget *parent = nullptr);

    GenderPickerViewModel *viewModel() const { return static_cast<GenderPickerViewModel *>(labelViewModel()); }

    // Shows the sheet over the context's window; completes with {"data": index} or nothing.
    static QCoro::Task<QVariant> open(QWidget *context, int initialIndex);
};
