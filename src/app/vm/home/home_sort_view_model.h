#pragma once

#include <QObject>

// The category tab's state, created and kept by the home shell. The tab's own fields come with the tab.
class HomeSortViewModel : public QObject {
    Q_OBJECT
public:
    explicit HomeSortViewModel(QObject *parent = nullptr);

signals:
    void changed();
};
