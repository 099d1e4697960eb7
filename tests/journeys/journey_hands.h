#pragma once

// The listener's hands: clicks that land where a listener's would (on whatever lies on top at that point of the
// window), the mouse wheel, and waits bounded in time. Qt and the app's widgets only, so that the host program
// run as a child process can use them too.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

// Whether a click in the middle of widget would reach it: nothing (an overlay fading out, a sheet's scrim) lies
// over it in its window.
inline bool reachable(QWidget *widget) {
    if (!widget || !widget->isVisible())
        return false;
    QWidget *window = widget->window();
    QWidget *at = window->childAt(widget->mapTo(window, widget->rect().center()));
    return at && (at == widget || widget->isAncestorOf(at));
}

// One notch of the mouse wheel over a scroll area, down (towards the end) or up.
inline void turnWheel(QAbstractScrollArea *area, bool down) {
    QWidget *viewport = area->viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    const QPoint delta(0, down ? -120 : 120);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), delta, delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(viewport, &wheel);
    QCoreApplication::processEvents();
}

// Turns the wheel of the scroll areas around widget until its middle shows in their viewports.
inline void wheelIntoView(QWidget *widget) {
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(parent);
        if (!area)
            continue;
        QWidget *viewport = area->viewport();
        for (int i = 0; i < 100; ++i) {
            const QPoint middle = widget->mapTo(viewport, widget->rect().center());
            // Well inside, clear of what floats over the edges of a page (its bars, a play disc).
            const int h = viewport->height();
            if (viewport->rect().contains(middle) && middle.y() >= h / 4 && middle.y() <= h * 3 / 4)
                break;
            const int before = area->verticalScrollBar()->value();
            turnWheel(area, middle.y() > h / 2);
            if (area->verticalScrollBar()->value() == before)
                break;
        }
    }
}

// A left click in the middle of a widget, as a listener's: once the widget shows and nothing lies over it (the
// click lands on whatever is on top at that point of the window).
inline bool tap(QWidget *widget, int timeoutMs = 5000) {
    const QPointer<QWidget> target(widget);
    const bool shown = QTest::qWaitFor(
        [target] {
            if (!target || !target->isVisible())
                return false;
            wheelIntoView(target);
            return reachable(target);
        },
        timeoutMs);
    if (!shown) {
        if (target) {
            QWidget *window = target->window();
            QWidget *at = window->childAt(target->mapTo(window, target->rect().center()));
            qWarning() << "cannot tap" << target << target->isVisible()
                       << target->mapTo(window, target->rect().center()) << "covered by" << at
                       << (at ? at->geometry() : QRect()) << (at ? at->parentWidget() : nullptr)
                       << (at ? at->metaObject()->className() : "");
        }
        return false;
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    return true;
}

// The first widget of type T under root whose text (a button's or a label's) is text.
template <class T> T *widgetWithText(QWidget *root, const QString &text) {
    if (!root)
        return nullptr;
    for (T *widget : root->findChildren<T *>()) {
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget); button && button->text() == text)
            return widget;
        if (const auto *label = qobject_cast<const QLabel *>(widget); label && label->text() == text)
            return widget;
    }
    return nullptr;
}

// Turns the mouse wheel over a scroll area until its end shows (or maxTurns notches have turned).
inline void scrollToEnd(QAbstractScrollArea *area, int maxTurns = 200) {
    for (int i = 0; i < maxTurns && area->verticalScrollBar()->value() < area->verticalScrollBar()->maximum(); ++i)
        turnWheel(area, true);
}

// The sample server offers a newer version, which the home shows once it has asked: the listener puts it off
// ("以后再说") and the offer goes.
inline bool putOffTheUpdateOffer(QWidget *window, int timeoutMs = 10000) {
    QAbstractButton *later = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                later = window->findChild<QAbstractButton *>(QStringLiteral("updateDialogLater"));
                return later && later->isVisible();
            },
            timeoutMs))
        return false;
    if (!tap(later))
        return false;
    return QTest::qWaitFor(
        [window] {
            auto *dialog = window->findChild<QWidget *>(QStringLiteral("updateDialog"));
            return !dialog || !dialog->isVisible();
        },
        timeoutMs);
}
