#pragma once

#include <QObject>
#include <QStringList>

// The state of a sheet that picks one of fixed labels whose index is the stored value (the profile's gender and age
// range): the labels, and the index under the wheel's selection line.
class LabelPickerViewModel : public QObject {
    Q_OBJECT
public:
    const QStringList items;
    int selectedIndex = 0;

    // Moves the selection to index when it names another item.
    void select(int index);

signals:
    void changed();

protected:
    // Starts on initialIndex when it names an item, else on the first ("未设置").
    LabelPickerViewModel(QStringList labels, int initialIndex, QObject *parent);
};
