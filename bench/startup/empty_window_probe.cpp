// The baselines of the start-up bench: an empty Qt window, or with --text one that shows the
// app's Chinese title (so it pays for loading the fonts as the app does), started and watched
// the same way as the host, printing "first-paint" when it first paints. With --get URL (repeatable) it
// also asks for each URL at once over a bare QNetworkAccessManager as it shows, and prints "ready" once it
// has painted and every answer has come whole.
#include "first_paint_watcher.h"
#include <QApplication>

#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>
#include <functional>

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
    QStringList urls;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QStringLiteral("--get"))
            urls << arguments.at(++i);
    }
    if (urls.isEmpty()) {
        FirstPaintWatcher watcher;
        content->installEventFilter(&watcher);
        window.show();
        return app.exec();
    }
    // Painted, and every answer in: then "ready".
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    qsizetype pending = urls.size();
    bool painted = false;
    const auto maybeReady = [&] {
        if (painted && pending == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    };
    struct PaintSeen : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::Paint && onPaint) {
                QTimer::singleShot(0, qApp, onPaint);
                onPaint = nullptr;
            }
            return QObject::eventFilter(watched, event);
        }
    } paintSeen;
    paintSeen.onPaint = [&] {
        painted = true;
        maybeReady();
    };
    content->installEventFilter(&paintSeen);
    window.show();
    for (const QString &url : urls) {
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
        QObject::connect(reply, &QNetworkReply::finished, &manager, [&, reply] {
            reply->readAll();
            reply->deleteLater();
            --pending;
            maybeReady();
        });
    }
    return app.exec();
}
