#pragma once

class QAbstractButton;
class QWidget;

// Makes the button one accessible node: a button with its own name and press action, and without the nodes of the
// pictures, badges and spinners drawn inside it. Call it before the button's text is set: setting a text announces
// the change, which makes (and keeps) the stock node of the button.
void makeAccessibleLeafButton(QAbstractButton *button);
// Gives such a button a selected state, as a tab of a tab bar has: it reads as selectable, and as selected while
// selected is true.
void setAccessibleSelected(QAbstractButton *button, bool selected);
// Gives such a button an expanded state, as the head of a block that opens and closes has: it reads as expandable,
// and as expanded or collapsed.
void setAccessibleExpanded(QAbstractButton *button, bool expanded);

// Keeps a picture or a text that repeats what a neighbouring node says out of what assistive technology reads:
// its node is invisible and has no name.
void hideFromAccessibility(QWidget *widget);
// Makes a text read as the heading of the block under it (named by its text when it has no accessible name). Call it
// before the label gets its text: a label makes its node when its text is set, and the node keeps its role.
void markAsHeading(QWidget *widget);
