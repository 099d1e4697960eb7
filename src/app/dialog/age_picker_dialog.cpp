#include "dialog/age_picker_dialog.h"

#include "vm/dialog/age_picker_view_model.h"
#include "widget/wheel_picker.h"

#include <QVBoxLayout>

AgePickerDialog::AgePickerDialog(int initialIndex, QWidget *parent)
    : PickerSheet(kHeight, parent), _viewModel(new AgePickerViewModel(initialIndex, this)) {
    setObjectName(QStringLiteral("AgePickerDialog"));
    _wheel = new WheelPicker(kRowHeight, this);
    _wheel->setObjectName(QStringLiteral("ageWheel"));
    _wheel->setAccessibleName(QStringLiteral("年龄"));
    _wheel->setTextItems(_viewModel->items);
    _wheel->setCurrentIndex(_viewModel->selectedIndex);
    connect(_wheel, &WheelPicker::currentIndexChanged, _viewModel, &AgePickerViewModel::select);
    body()->addWidget(_wheel, 1);
    setFocusProxy(_wheel);
}

QVariant AgePickerDialog::pickedValue() const {
    return _viewModel->selectedIndex;
}

QCoro::Task<QVariant> AgePickerDialog::open(QWidget *context, int initialIndex) {
    QCoro::Task<QVariant> shown = showSheet(context, new AgePickerDialog(initialIndex));
    const QVariant result = co_await std::move(shown);
    co_return result;
}
