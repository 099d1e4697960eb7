/*
 * Binds the age view model to the shared label wheel sheet under its own object name, then awaits
 * the shown sheet and passes its answer on unchanged.
 */
#include "dialog/age_picker_dialog.h"

AgePickerDialog::AgePickerDialog(int initialIndex, QWidget *parent)
    : LabelWheelSheet(new AgePickerViewModel(initialIndex), QStringLiteral("ageWheel"), QStringLiteral("年龄"),
                      parent) {
    setObjectName(QStringLiteral("AgePickerDialog"));
}

QCoro::Task<QVariant> AgePickerDialog::open(QWidget *context, int initialIndex) {
    QCoro::Task<QVariant> shown = showSheet(context, new AgePickerDialog(initialIndex));
    const QVariant result = co_await std::move(shown);
    co_return result;
}
