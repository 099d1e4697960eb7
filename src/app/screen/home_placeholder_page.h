#pragma once

#include <QWidget>

// Stand-in for the home shell until it exists: the app's name on the theme's surface.
class HomePlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit HomePlaceholderPage(QWidget *parent = nullptr);
};
