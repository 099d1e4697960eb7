#pragma once

#include <QString>

class QWidget;

// The top bar of the livestream list pages: back ("返回") at the left and the bold title in the middle of the bar.
QWidget *livestreamPageBar(const QString &title, QWidget *parent);
