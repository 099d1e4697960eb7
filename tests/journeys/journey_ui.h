#pragma once

// The listener's hands and eyes, shared by the journeys and by the host program's journey phases (so nothing of the
// test environment): taps that land where a listener's would (on whatever lies on top at that point of the window),
// the mouse wheel, choices in menus, the app's window, page and player as the listener meets them, and waits bounded
// in time.
#include "engine_view.h"
#include "main_window.h"
#include "route/page_stack.h"
#include "screen/home/home_parent_page.h"
#include "service/audio_player_service.h"
#include "tavro_app.h"
#include "utils/app_utils.h"
#include "vm/home/home_recommend_view_model.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace journey {

// Waits for a condition while the loop runs; true once it holds.
template <typename Condition> bool waitFor(Condition condition, int timeoutMs = 15000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// ---- the app as the listener meets it

// The host's main window, when it shows.
inline MainWindow *mainWindow() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

// The app's root view inside the window, once the app has loaded.
inline TavroApp *rootApp() {
    MainWindow *window = mainWindow();
    return window && window->engineView() ? qobject_cast<TavroApp *>(window->engineView()->rootWidget()) : nullptr;
}

inline PageStack *pageStack() {
    TavroApp *app = rootApp();
    return app ? app->navigator() : nullptr;
}

inline QWidget *currentPage() {
    PageStack *stack = pageStack();
    return stack ? stack->currentPage() : nullptr;
}

// The page on top of the stack when it is a Page, else null.
template <class Page> Page *current() {
    return qobject_cast<Page *>(currentPage());
}

// The playback engine the app started with.
inline AudioPlayerService *engine() {
    return dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService);
}

// ---- hands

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

// A left click in the middle of a widget, as a listener's: once the widget shows, scrolled into view, and nothing
// lies over it (the click lands on whatever is on top at that point of the window). False when it never could.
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

// Turns the mouse wheel over a scroll area until its end shows (or maxTurns notches have turned).
inline void scrollToEnd(QAbstractScrollArea *area, int maxTurns = 200) {
    for (int i = 0; i < maxTurns && area->verticalScrollBar()->value() < area->verticalScrollBar()->maximum(); ++i)
        turnWheel(area, true);
}

// Clicks the entry of the open popup menu whose text is label; false when no such menu shows.
inline bool chooseInOpenMenu(const QString &label) {
    QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == label) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

// Chinese text as an input method hands it over: one committed string to the focused editor.
inline void commitText(QWidget *editor, const QString &text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(editor->focusProxy() ? editor->focusProxy() : editor, &event);
}

// ---- eyes

// The visible button of root whose text or accessible name is text.
inline QAbstractButton *buttonNamed(QWidget *root, const QString &text) {
    if (!root)
        return nullptr;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && (button->text() == text || button->accessibleName() == text))
            return button;
    }
    return nullptr;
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

// Whether a visible label under root shows text.
inline bool showsText(QWidget *root, const QString &text) {
    if (!root)
        return false;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text().contains(text))
            return true;
    }
    return false;
}

// The home at the root of the app has made its first load and has the sample server's answer to its check for a newer
// version (the version check comes last), and nothing lies over it: what the listener does next meets no dialog
// coming late.
inline bool homeSettled(int timeoutMs = 20000) {
    return waitFor(
        [] {
            PageStack *stack = pageStack();
            auto *home = stack ? qobject_cast<HomeParentPage *>(stack->currentPage()) : nullptr;
            HomeRecommendViewModel *recommend = home ? home->recommendViewModel() : nullptr;
            return recommend && recommend->latestVersion && !recommend->isCheckingVersion() &&
                   !recommend->showUpdateDialog && stack->topWidget() == stack->currentPage();
        },
        timeoutMs);
}

// A sample server started with an update offer has the home show it over the page once it has asked: the listener
// puts it off ("稍后更新") and the offer goes.
inline bool putOffTheUpdateOffer(int timeoutMs = 20000) {
    const auto later = [] {
        PageStack *stack = pageStack();
        QWidget *top = stack ? stack->topWidget() : nullptr;
        return top ? top->findChild<QAbstractButton *>(QStringLiteral("updateDialogLater")) : nullptr;
    };
    if (!waitFor([&] { return later() && later()->isVisible(); }, timeoutMs) || !tap(later()))
        return false;
    return waitFor([] { return pageStack()->topWidget() == pageStack()->currentPage(); }, 10000);
}

} // namespace journey
