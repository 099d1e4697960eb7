/*
 * Maps between a wheel index and a fixed list of playback speeds, ignoring input that matches no
 * entry.
 */
#include "vm/dialog/playback_speed_picker_view_model.h"

const QList<double> &PlaybackSpeedPickerViewModel::speeds() {
    static const QList<double> list{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 2.75, 3.0};
    return list;
}

void PlaybackSpeedPickerViewModel::initFrom(const QVariantMap &arg) {
    const QVariant value = arg.value(QStringLiteral("data"));
    if (!value.isValid() || value.isNull())
        return;
    bool ok = false;
    const double speed = value.toDouble(&ok);
    if (!ok)
        return;
    // Exact comparison works because multiples of 0.25 have exact double values: 1.5 gives index
    // 4, while 2.25 gives -1 and keeps the current index.
    const qsizetype index = speeds().indexOf(speed);
    if (index >= 0)
        selectedIndex = int(index);
}

void PlaybackSpeedPickerViewModel::select(int index) {
    if (index < 0 || index >= speeds().size() || index == selectedIndex)
        return;
    selectedIndex = index;
    emit changed();
}
