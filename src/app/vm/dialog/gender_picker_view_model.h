#pragma once

#include "vm/dialog/label_picker_view_model.h"

// The gender sheet's labels: not set, male, female. The index of a label is the stored value.
class GenderPickerViewModel : public LabelPickerViewModel {
    Q_OBJECT
public:
    // Starts on initialIndex when it names an item, else on "未设置".
    explicit GenderPickerViewModel(int initialIndex, QObject *parent = nullptr);

    static const QStringList &labels();
};
