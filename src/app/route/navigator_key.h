#pragma once

#include <QPointer>

class PageStack;
class QWidget;

// The handle through which code without a view of its own reaches the root page stack. The
// stack attaches itself when it is created; until then, and after it is gone, there is none.
class NavigatorKey {
public:
    PageStack *currentState() const { return _navigator; }
    // The navigator's own widget, as the context to navigate from.
    QWidget *currentContext() const;

    void attach(PageStack *navigator) { _navigator = navigator; }

private:
    QPointer<PageStack> _navigator;
};
