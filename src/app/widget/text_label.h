#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// Every label of the app starts here. Its text is plain: a name, a message or release notes from the server (or a
// file) shows as written, and markup in it never loads a picture or a file. Rich text is only for strings the app
// writes itself, and a label that wants it says so.
QLabel *makePlainLabel(const QString &text = QString(), QWidget *parent = nullptr);
QLabel *makePlainLabel(QWidget *parent);

// A label of text at a pixel size, bold or regular, in a colour: the plain text labels pages lay out by hand.
QLabel *makeTextLabel(const QString &text, int pixelSize, const QColor &colour, bool bold, QWidget *parent = nullptr);

// A tooltip that shows text as written. Qt shows a tooltip as rich text whenever it looks like markup, so such
// text goes escaped.
QString plainToolTip(const QString &text);
