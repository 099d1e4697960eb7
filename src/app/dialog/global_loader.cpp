/*
 * Puts a single loading box over a window and takes it down on request or after a timeout. show()
 * marks the loader visible at once but creates the box in a queued callback, while hide() resets
 * the state immediately, so a generation counter tells a callback whether its request still
 * stands. Calls are not counted: a show() while visible is ignored, and the first hide() removes
 * the box. LoaderGuard ties the pair to a scope. All state lives in the one instance and has no
 * locking, so it belongs to the GUI thread.
 */
#include "global_loader.h"

#include "design/my_theme.h"
#include "utils/app_clock.h"
#include "utils/log_utils.h"
#include "widget/circular_progress_indicator.h"
#include "widget/text_label.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {
constexpr int kBoxSize = 150;

// Keeps the box centred over the overlay as the window is resized; dies with the box.
class KeepCentred : public QObject {
public:
    KeepCentred(QWidget *box, QWidget *overlay) : QObject(box), _box(box) {
        overlay->installEventFilter(this);
        centre(overlay);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize)
            centre(static_cast<QWidget *>(watched));
        // Only observes: returning false lets the overlay handle its own resize as usual.
        return false;
    }

private:
    // Half of the leftover space goes on each side: a 1000 by 700 overlay puts the 150 pixel box
    // at (425, 275).
    void centre(const QWidget *overlay) {
        _box->move((overlay->width() - kBoxSize) / 2, (overlay->height() - kBoxSize) / 2);
    }
    QWidget *_box;
};

QWidget *makeBox(QWidget *overlay, const QString &message) {
    auto *box = new QWidget(overlay);
    box->setObjectName(QStringLiteral("globalLoaderBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedSize(kBoxSize, kBoxSize);
    box->setStyleSheet(QStringLiteral("#globalLoaderBox { background: rgba(0, 0, 0, 128); border-radius: 12px; }"
                                      "QLabel { color: white; font-size: 14px; background: transparent; }"));
    auto *shadow = new QGraphicsDropShadowEffect(box);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(10);
    box->setGraphicsEffect(shadow);

    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addStretch();
    auto *spinner = new CircularProgressIndicator(MyTheme::getInstance().lightTheme.color(ColorRole::primary), 4, box);
    spinner->setFixedSize(36, 36);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *label = makePlainLabel(message, box);
    label->setObjectName(QStringLiteral("globalLoaderMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    column->addStretch();
    new KeepCentred(box, overlay);
    return box;
}
} // namespace

GlobalLoader &GlobalLoader::instance() {
    // Allocated once and never deleted, so guards that end late in program shutdown still find it.
    static GlobalLoader *loader = new GlobalLoader();
    return *loader;
}

void GlobalLoader::show(QWidget *context, const QString &message, int duration) {
    if (_visible) {
        debugPrint(QStringLiteral("GlobalLoader is already visible."));
        return;
    }
    QWidget *overlay = context ? context->window() : nullptr;
    if (!overlay) {
        debugPrint(QStringLiteral("GlobalLoader failed to find OverlayState."));
        return;
    }
    _visible = true;
    // Identifies this request. If show() takes 1, hide() moves on to 2 and another show() takes 3,
    // the first callback sees 1 against 3 and gives up, although _visible is true again.
    const quint64 generation = ++_showGeneration;
    // The window may be destroyed before the callback runs; the QPointer then reads null.
    QPointer<QWidget> target(overlay);
    // The box goes in after the current frame, as an overlay entry does.
    QTimer::singleShot(0, this, [this, target, message, duration, generation] {
        // A hide() before the box went in wins.
        if (generation != _showGeneration || !_visible || !target)
            return;
        _overlayEntry = makeBox(target, message);
        _overlayEntry->show();
        _overlayEntry->raise();
        // A timer left from an earlier box must not fire for this one; deleting null is harmless.
        delete _autoHideTimer;
        _autoHideTimer = new QTimer(this);
        _autoHideTimer->setSingleShot(true);
        connect(_autoHideTimer, &QTimer::timeout, this, [this, duration] {
            debugPrint(QStringLiteral("GlobalLoader auto-hide triggered after %1 seconds.").arg(duration));
            hide();
        });
        AppClock::instance().start(*_autoHideTimer, std::chrono::seconds(duration));
    });
}

void GlobalLoader::hide() {
    if (!_visible || _hiding) {
        debugPrint(QStringLiteral("GlobalLoader is already hidden or in the process of hiding."));
        return;
    }
    _hiding = true;
    // Invalidates a box that is still queued, so it is not created after this call.
    ++_showGeneration;
    if (_overlayEntry) {
        _overlayEntry->hide();
        // Hidden at once, but deleted from the event loop, since hide() may be running inside an
        // event handler. The pointer is already null when the window took the box with it.
        _overlayEntry->deleteLater();
    }
    _overlayEntry = nullptr;
    _visible = false;
    debugPrint(QStringLiteral("GlobalLoader hidden."));
    _hiding = false;
    if (_autoHideTimer) {
        _autoHideTimer->stop();
        // On auto-hide this code runs inside the timer's own timeout signal, so the timer must
        // outlive the call.
        _autoHideTimer->deleteLater();
        _autoHideTimer = nullptr;
    }
}

LoaderGuard::LoaderGuard(QWidget *context, bool enabled, const QString &message, int duration) : _enabled(enabled) {
    if (_enabled)
        GlobalLoader::instance().show(context, message, duration);
}

LoaderGuard::~LoaderGuard() {
    if (_enabled)
        GlobalLoader::instance().hide();
}
