#pragma once

#include "vm/dialog/label_picker_view_model.h"

// The age sheet's labels: not set, then the six ranges. The index of a label is the stored value.
class AgePickerViewModel : public LabelPickerViewModel {
    Q_OBJECT
public:
    // Starts on initialIndex when it names an item, else on "未设置".
    explicit AgePickerViewModel(int initialIndex, QObject *parent = nullptr);

    static const QStringList &labels();
};
