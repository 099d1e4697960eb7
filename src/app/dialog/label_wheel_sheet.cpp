/*
 * Shows the view model's labels on a wheel and writes wheel moves back to the view model, which
 * pickedValue() reads on confirmation.
 */
#include "dialog/label_wheel_sheet.h"

#include "vm/dialog/label_picker_view_model.h"
#include "widget/wheel_picker.h"

#include <QVBoxLayout>

LabelWheelSheet::LabelWheelSheet(LabelPickerViewModel *viewModel, const QString &wheelName,
                                 const QString &accessibleName, QWidget *parent)
    : PickerSheet(kHeight, parent), _viewModel(viewModel) {
    // The sheet owns the view model from here on, so callers pass one without a parent.
    _viewModel->setParent(this);
    _wheel = new WheelPicker(kRowHeight, this);
    _wheel->setObjectName(wheelName);
    _wheel->setAccessibleName(accessibleName);
    _wheel->setTextItems(_viewModel->items);
    // Set before connecting, so the opening position is not reported back as a choice.
    _wheel->setCurrentIndex(_viewModel->selectedIndex);
    connect(_wheel, &WheelPicker::currentIndexChanged, _viewModel, &LabelPickerViewModel::select);
    body()->addWidget(_wheel, 1);
    setFocusProxy(_wheel);
}

QVariant LabelWheelSheet::pickedValue() const {
    return _viewModel->selectedIndex;
}
