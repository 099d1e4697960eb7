#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

// The speed sheet's state: the fixed list of speeds and the index the wheel stands on.
class PlaybackSpeedPickerViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIndex = 2; // 1.0

    explicit PlaybackSpeedPickerViewModel(QObject *parent = nullptr) : QObject(parent) {}

    // 0.5 … 3.0; there is no 2.25.
    static const QList<double> &speeds();

    int selectedIndex = kDefaultIndex;

    // Stands on the opener's speed under "data" when it is exactly one of the speeds, else on 1.0.
    void initFrom(const QVariantMap &arg);
    void select(int index);
    double selectedSpeed() const { return speeds().value(selectedIndex, 1.0); }

signals:
    void changed();
};
