/*
 * Keeps one index into a fixed label list: an out-of-range start leaves it at 0, and changed()
 * fires only when the selection moves.
 */
#include "vm/dialog/label_picker_view_model.h"

#include <utility>

LabelPickerViewModel::LabelPickerViewModel(QStringList labels, int initialIndex, QObject *parent)
    : QObject(parent), items(std::move(labels)) {
    if (initialIndex >= 0 && initialIndex < items.size())
        selectedIndex = initialIndex;
}

void LabelPickerViewModel::select(int index) {
    if (index < 0 || index >= items.size() || index == selectedIndex)
        return;
    selectedIndex = index;
    emit changed();
}
