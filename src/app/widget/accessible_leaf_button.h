#pragma once

class QAbstractButton;

// Makes the button one accessible node: a button with its own name and press action, and without the nodes of the
// pictures, badges and spinners drawn inside it.
void makeAccessibleLeafButton(QAbstractButton *button);
