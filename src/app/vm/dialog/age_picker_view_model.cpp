/*
 * Supplies the seven fixed age labels to the shared label picker, which checks and keeps the
 * chosen index. Reordering them would change what an already stored index means.
 */
#include "vm/dialog/age_picker_view_model.h"

AgePickerViewModel::AgePickerViewModel(int initialIndex, QObject *parent)
    : LabelPickerViewModel(labels(), initialIndex, parent) {}

const QStringList &AgePickerViewModel::labels() {
    static const QStringList labels{QStringLiteral("未设置"),   QStringLiteral("20岁以下"), QStringLiteral("20-30 岁"),
                                    QStringLiteral("30-40 岁"), QStringLiteral("40-50 岁"), QStringLiteral("50-60 岁"),
                                    QStringLiteral("60以上")};
    return labels;
}
