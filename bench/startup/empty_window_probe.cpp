// The baselines of the start-up bench: an empty Qt window, or with --text one that shows the
// app's Chinese title (so it pays for loading the fonts as the app does), started and watched
// the same way as the host, printing "first-paint" when it first paints.
#include <QApplication>
#include "first_paint_watcher.h"

#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1280, 800);
    QWidget *content = new QWidget();
    if (app.arguments().contains(QStringLiteral("--text"))) {
        auto *label = new QLabel(QStringLiteral("青屿听坊"));
        label->setAlignment(Qt::AlignCenter);
        content = label;
    }
    window.setCentralWidget(content);
    FirstPaintWatcher watcher;
    content->installEventFilter(&watcher);
    window.show();
    return app.exec();
}
