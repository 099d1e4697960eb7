#pragma once

#include <QObject>
#include <QStringList>

// The age sheet's state: the fixed labels of the age range (not set, then the six ranges), whose index is the stored
// value, and the index under the wheel's selection line.
class AgePickerViewModel : public QObject {
    Q_OBJECT
public:
    // Starts on initialIndex when it names an item, else on "未设置".
    explicit AgePickerViewModel(int initialIndex, QObject *parent = nullptr);

    static const QStringList &labels();

    const QStringList items = labels();
    int selectedIndex = 0;

    void select(int index);

signals:
    void changed();
};
