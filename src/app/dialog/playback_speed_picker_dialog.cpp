/*
 * Shows the view model's speeds on a wheel and hands back the selected speed. The wheel works in
 * indexes and the view model turns the selected one into a speed, so both must keep the order of
 * speeds().
 */
#include "dialog/playback_speed_picker_dialog.h"

#include "vm/dialog/playback_speed_picker_view_model.h"
#include "widget/playback_speed_display_widget.h"
#include "widget/wheel_picker.h"

#include <QVBoxLayout>

PlaybackSpeedPickerDialog::PlaybackSpeedPickerDialog(QVariantMap arg, QWidget *parent)
    : PickerSheet(kHeight, parent), _viewModel(new PlaybackSpeedPickerViewModel(this)) {
    setObjectName(QStringLiteral("PlaybackSpeedPickerDialog"));
    // Must come before the wheel is positioned, as it settles selectedIndex.
    _viewModel->initFrom(arg);

    _wheel = new WheelPicker(this);
    _wheel->setObjectName(QStringLiteral("playbackSpeedWheel"));
    _wheel->setAccessibleName(QStringLiteral("播放速度"));
    // Parallel lists: entry i of spoken is the text for the widget at entry i of items.
    QList<QWidget *> items;
    QStringList spoken;
    for (double speed : PlaybackSpeedPickerViewModel::speeds()) {
        items << new PlaybackSpeedDisplayWidget(speed, {}, std::nullopt, 48);
        spoken << PlaybackSpeedDisplayWidget::spokenSpeed(speed);
    }
    _wheel->setItems(items, spoken);
    _wheel->setCurrentIndex(_viewModel->selectedIndex);
    // Connected last, so filling and positioning the wheel does not call select().
    connect(_wheel, &WheelPicker::currentIndexChanged, _viewModel, &PlaybackSpeedPickerViewModel::select);
    body()->addWidget(_wheel, 1);
    // Focus given to the sheet goes to the wheel, so keys reach it directly.
    setFocusProxy(_wheel);
}

QVariant PlaybackSpeedPickerDialog::pickedValue() const {
    return _viewModel->selectedSpeed();
}

QCoro::Task<QVariant> PlaybackSpeedPickerDialog::open(QWidget *context, QVariantMap arg) {
    QCoro::Task<QVariant> shown = showSheet(context, new PlaybackSpeedPickerDialog(std::move(arg)));
    const QVariant result = co_await std::move(shown);
    co_return result;
}
