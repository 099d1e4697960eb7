#pragma once

class QWidget;

// The window a plugin's own overlay (a toast, a sheet) belongs on: the active window, else the first
// visible top-level window; null when none shows.
QWidget *hostWindow();
