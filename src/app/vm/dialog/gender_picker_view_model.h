#pragma once

#include <QObject>
#include <QStringList>

// The gender sheet's state: the fixed labels of the gender (not set, male, female), whose index is the stored value,
// and the index under the wheel's selection line.
class GenderPickerViewModel : public QObject {
    Q_OBJECT
public:
    // Starts on initialIndex when it names an item, else on "未设置".
    explicit GenderPickerViewModel(int initialIndex, QObject *parent = nullptr);

    static const QStringList &labels();

    const QStringList items = labels();
    int selectedIndex = 0;

    void select(int index);

signals:
    void changed();
};
