/*
 * Supplies the three fixed gender labels to the shared label picker; their order fixes what each
 * stored index means.
 */
#include "vm/dialog/gender_picker_view_model.h"

GenderPickerViewModel::GenderPickerViewModel(int initialIndex, QObject *parent)
    : LabelPickerViewModel(labels(), initialIndex, parent) {}

const QStringList &GenderPickerViewModel::labels() {
    static const QStringList labels{QStringLiteral("未设置"), QStringLiteral("男"), QStringLiteral("女")};
    return labels;
}
