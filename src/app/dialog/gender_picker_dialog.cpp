#include "dialog/gender_picker_dialog.h"

#include "vm/dialog/gender_picker_view_model.h"
#include "widget/wheel_picker.h"

#include <QVBoxLayout>

GenderPickerDialog::GenderPickerDialog(int initialIndex, QWidget *parent)
    : PickerSheet(kHeight, parent), _viewModel(new GenderPickerViewModel(initialIndex, this)) {
    setObjectName(QStringLiteral("GenderPickerDialog"));
    _wheel = new WheelPicker(kRowHeight, this);
    _wheel->setObjectName(QStringLiteral("genderWheel"));
    _wheel->setAccessibleName(QStringLiteral("性别"));
    _wheel->setTextItems(_viewModel->items);
    _wheel->setCurrentIndex(_viewModel->selectedIndex);
    connect(_wheel, &WheelPicker::currentIndexChanged, _viewModel, &GenderPickerViewModel::select);
    body()->addWidget(_wheel, 1);
    setFocusProxy(_wheel);
}

QVariant GenderPickerDialog::pickedValue() const {
    return _viewModel->selectedIndex;
}

QCoro::Task<QVariant> GenderPickerDialog::open(QWidget *context, int initialIndex) {
    QCoro::Task<QVariant> shown = showSheet(context, new GenderPickerDialog(initialIndex));
    const QVariant result = co_await std::move(shown);
    co_return result;
}
