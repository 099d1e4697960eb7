#pragma once

#include <QObject>

// The handouts page shows fixed content: its view model holds nothing.
class HandoutsViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};
