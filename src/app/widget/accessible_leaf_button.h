#pragma once

class QAbstractButton;
class QWidget;

// Makes the button one accessible node: a button with its own name and press action, and without the nodes of the
// pictures, badges and spinners drawn inside it.
void makeAccessibleLeafButton(QAbstractButton *button);

// Keeps a picture or a text that repeats what a neighbouring node says out of what assistive technology reads:
// its node is invisible and has no name.
void hideFromAccessibility(QWidget *widget);
