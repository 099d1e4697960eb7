#pragma once

#include <QString>

#include <functional>

class QWidget;

// The views a list shows in place of its rows (while its first page loads, when it failed, when it is empty), in
// the shapes the pages share. Each is a plain widget to hand to PagedListView::setStateView or to show in a
// page's body.
namespace ListStateViews {

// Centred: a red error icon of 48, a gap of 16, the message, a gap of 16 and a raised button that calls retry.
QWidget *errorView(const QString &message, const QString &buttonText, std::function<void()> retry);
// Centred: a spinner, a gap of 16 and the text in grey.
QWidget *loadingView(const QString &text);
// The text in grey at the point size; centred, or top offset below the top edge when offset is 0 or more.
QWidget *textView(const QString &text, int pointSize, int topOffset = -1);

} // namespace ListStateViews
