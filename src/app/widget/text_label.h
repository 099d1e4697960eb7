#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// A label of text at a pixel size, bold or regular, in a colour: the plain text labels pages lay out by hand.
QLabel *makeTextLabel(const QString &text, int pixelSize, const QColor &colour, bool bold, QWidget *parent = nullptr);
