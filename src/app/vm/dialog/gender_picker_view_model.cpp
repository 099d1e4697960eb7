#include "vm/dialog/gender_picker_view_model.h"

GenderPickerViewModel::GenderPickerViewModel(int initialIndex, QObject *parent) : QObject(parent) {
    if (initialIndex >= 0 && initialIndex < items.size())
        selectedIndex = initialIndex;
}

const QStringList &GenderPickerViewModel::labels() {
    static const QStringList labels{QStringLiteral("未设置"), QStringLiteral("男"), QStringLiteral("女")};
    return labels;
}

void GenderPickerViewModel::select(int index) {
    if (index < 0 || index >= items.size() || index == selectedIndex)
        return;
    selectedIndex = index;
    emit changed();
}
