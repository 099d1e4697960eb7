#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;
class QWidget;

// The one progress box of the app, drawn over whatever page is open. Every show() is paired
// with a hide() by its caller; the auto-hide timer is the safety net.
class GlobalLoader : public QObject {
    Q_OBJECT
public:
    static GlobalLoader &instance();

    void show(QWidget *context, const QString &message = QStringLiteral("Loading..."), int duration = 3);
    void hide();

    bool isVisible() const { return _visible; }
    // The box on screen, when there is one (for tests and screenshots).
    QWidget *box() const { return _overlayEntry; }

private:
    GlobalLoader() = default;

    QPointer<QWidget> _overlayEntry;
    bool _visible = false;
    QTimer *_autoHideTimer = nullptr;
    bool _hiding = false;
    quint64 _showGeneration = 0;
};

// Shows the loading box for as long as it lives, when enabled: a repository method keeps one in
// its frame so the box goes away on success, on a failure value and on an exception alike.
class LoaderGuard {
public:
    LoaderGuard(QWidget *context, bool enabled = true, const QString &message = QStringLiteral("Loading..."),
                int duration = 3);
    ~LoaderGuard();
    LoaderGuard(const LoaderGuard &) = delete;
    LoaderGuard &operator=(const LoaderGuard &) = delete;

private:
    bool _enabled;
};
