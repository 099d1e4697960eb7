#include "widget/leave_guard.h"

#include "navigate/navigate_utils.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/guarded_context.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {
bool isLeaveKey(const QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Escape || key == Qt::Key_Back;
}

bool isMouseBack(const QEvent *event) {
    return event->type() == QEvent::MouseButtonPress &&
           static_cast<const QMouseEvent *>(event)->button() == Qt::BackButton;
}
} // namespace

LeaveGuard::LeaveGuard(QWidget *page, Question question) : QObject(page), _page(page), _question(std::move(question)) {
    // Key and mouse events that nothing inside the page took travel up to the page and pass this filter there.
    page->installEventFilter(this);
}

void LeaveGuard::requestBack() {
    if (!isTopEntry())
        return;
    startDetached([](QPointer<LeaveGuard> guard) -> QCoro::Task<> {
        QCoro::Task<bool> asking = guard->_question();
        const bool leave = co_await std::move(asking);
        // The page's own route, wherever it lies by now: what was opened over it meanwhile stays.
        if (guard && leave)
            NavigatorProxy::instance().popRouteOf(guard->_page);
    }(QPointer<LeaveGuard>(this)));
}

bool LeaveGuard::isTopEntry() const {
    const Router *router = _page ? Router::of(_page) : nullptr;
    return router && router->navigator() && router->navigator()->topWidget() == _page;
}

bool LeaveGuard::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _page && event->type() == QEvent::Show && !_watchedStack && _page->parentWidget()) {
        // Esc reaching the page stack itself (nothing of the page focused) would close the page unguarded.
        _watchedStack = _page->parentWidget();
        _watchedStack->installEventFilter(this);
    }
    if ((watched == _page || watched == _watchedStack) && (isLeaveKey(event) || isMouseBack(event)) && isTopEntry()) {
        event->accept();
        requestBack();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
