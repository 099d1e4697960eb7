/*
 * Feeds the shared label wheel sheet with a gender view model; the wheel, the selection and the
 * result handling all come from the base class.
 */
#include "dialog/gender_picker_dialog.h"

GenderPickerDialog::GenderPickerDialog(int initialIndex, QWidget *parent)
    : LabelWheelSheet(new GenderPickerViewModel(initialIndex), QStringLiteral("genderWheel"), QStringLiteral("性别"),
                      parent) {
    setObjectName(QStringLiteral("GenderPickerDialog"));
}

QCoro::Task<QVariant> GenderPickerDialog::open(QWidget *context, int initialIndex) {
    QCoro::Task<QVariant> shown = showSheet(context, new GenderPickerDialog(initialIndex));
    const QVariant result = co_await std::move(shown);
    co_return result;
}
