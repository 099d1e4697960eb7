#pragma once

#include "route/page_stack.h"

#include <QPointer>
#include <QWidget>

// Where a widget's page stands in its page stack, taken before an await: the step after the await goes on only
// while the page is still one of the stack's entries (a page closed meanwhile takes no answer). A context outside
// any page stack is never shown.
class PageMount {
public:
    // The entry of the page stack that holds the context (the context itself, or the page it lies in).
    static PageMount of(QWidget *context) {
        QWidget *page = context;
        while (page && !qobject_cast<PageStack *>(page->parentWidget()))
            page = page->parentWidget();
        PageMount mount;
        if (page) {
            mount._page = page;
            mount._stack = qobject_cast<PageStack *>(page->parentWidget());
        }
        return mount;
    }

    bool isShown() const { return _page && _stack && _stack->holds(_page); }
    QWidget *page() const { return _page; }

private:
    QPointer<QWidget> _page;
    QPointer<PageStack> _stack;
};
