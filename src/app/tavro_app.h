#pragma once

#include <QWidget>

// The application's root view.
class TavroApp : public QWidget {
    Q_OBJECT
public:
    explicit TavroApp(QWidget *parent = nullptr);
};
