/*
 * Keeps pages, dialogs and sheets as one ordered list of entries and shows the topmost page with
 * the overlays above it. Pushing returns a completion that is fulfilled when the entry leaves,
 * with its result or with nothing. Removals share an order: take the entry off the list, dispose
 * of its widgets, settle the remaining stack, and only then complete, so a waiter meets a
 * consistent stack. Layout also places keyboard focus, which is how Escape reaches the top entry.
 */
#include "route/page_stack.h"

#include "route/navigator_key.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <functional>
#include <utility>

namespace {
// Pixels kept free on each side of a dialog that does not set "dialogInset".
constexpr int kDialogMargin = 40;
constexpr const char *kDialogInsetProperty = "dialogInset";
constexpr const char *kFullWindowSheetProperty = "fullWindowSheet";

// Dims the page below an overlay and swallows its input; a press beside the content reports.
class ModalBarrier : public QWidget {
public:
    explicit ModalBarrier(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

    void setOnOutsidePress(std::function<void()> action) { _onOutsidePress = std::move(action); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Black with alpha 138 of 255, so roughly 54 percent: the page below stays visible but
        // dimmed.
        painter.fillRect(rect(), QColor(0, 0, 0, 0x8A));
    }
    void mousePressEvent(QMouseEvent *event) override {
        // Accepting ends the event here; an ignored press would travel on to the parent widget.
        event->accept();
        if (_onOutsidePress)
            _onOutsidePress();
    }

private:
    std::function<void()> _onOutsidePress;
};
} // namespace

QWidget *NavigatorKey::currentContext() const {
    return _navigator.data();
}

PageStack::PageStack(Router *router, QWidget *parent) : QWidget(parent), _router(router) {
    setObjectName(QStringLiteral("RootNavigator"));
    // Lets the stack hold keyboard focus itself, which layoutEntries() falls back on when the top
    // widget takes none.
    setFocusPolicy(Qt::StrongFocus);
}

PageStack::~PageStack() {
    // Whoever still waits for a result gets nothing rather than waiting forever.
    for (Entry &entry : _entries)
        entry.completion->complete({});
}

// Makes the stack the page's parent and thereby its owner, but adds nothing to the list.
// Reparenting hides the widget, so the caller must insert the entry and run a layout before it
// shows.
PageStack::Entry PageStack::adoptPage(QWidget *page, const RouteState &state) {
    Entry entry;
    entry.kind = RouteEntryKind::page;
    entry.widget = page;
    entry.state = state;
    entry.completion = std::make_shared<RouteCompletion>();
    page->setParent(this);
    return entry;
}

std::shared_ptr<RouteCompletion> PageStack::pushPage(QWidget *page, const RouteState &state) {
    // A local copy supplies the return value: layoutEntries() can run a showEvent that pushes
    // another entry and moves the list's elements.
    const Entry entry = adoptPage(page, state);
    _entries << entry;
    layoutEntries();
    emit stackChanged();
    return entry.completion;
}

std::shared_ptr<RouteCompletion> PageStack::pushOverlay(QWidget *content, RouteEntryKind kind,
                                                        bool barrierDismissible) {
    Entry entry;
    entry.kind = kind;
    entry.widget = content;
    entry.completion = std::make_shared<RouteCompletion>();
    auto *barrier = new ModalBarrier(this);
    // Without the action the barrier still swallows presses, but none of them closes the overlay.
    if (barrierDismissible) {
        barrier->setOnOutsidePress([this, guard = QPointer<QWidget>(barrier)] {
            if (guard)
                barrierClicked(guard);
        });
    }
    entry.barrier = barrier;
    // As the barrier's child, the content lies above the dimming and is hidden and deleted
    // together with it.
    content->setParent(barrier);
    _entries << entry;
    layoutEntries();
    emit stackChanged();
    return entry.completion;
}

void PageStack::replaceAll(QWidget *page, const RouteState &state) {
    // The list is emptied first, so pushPage() makes the new page the sole entry. With [home,
    // detail, dialog] and page home, the result is [home]; detail and dialog are disposed of, and
    // all three old completions end without a result.
    QList<Entry> removed = std::exchange(_entries, {});
    pushPage(page, state);
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        // The page may already have been in the stack. Clearing the pointers in the old entry
        // keeps dispose() from deleting the widget that was just pushed again.
        if (it->widget == page) {
            it->widget = nullptr; // carried over, not disposed
            it->barrier = nullptr;
        }
        dispose(*it);
    }
    for (Entry &entry : removed)
        entry.completion->complete({});
}

std::shared_ptr<RouteCompletion> PageStack::replaceTopPage(QWidget *page, const RouteState &state) {
    QList<Entry> removed;
    // Overlays above the top page leave with it: [home, detail, dialog] becomes [home, page]. On
    // an empty stack nothing is taken and this is a plain push.
    while (!_entries.isEmpty()) {
        const bool wasPage = _entries.last().kind == RouteEntryKind::page;
        removed.prepend(_entries.takeLast());
        if (wasPage)
            break;
    }
    std::shared_ptr<RouteCompletion> completion = pushPage(page, state);
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        dispose(*it);
    // A second loop, so that no waiter runs while some replaced widgets are still undisposed.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        it->completion->complete({});
    return completion;
}

// Compares with the entries themselves, not with widgets inside them; entryOf() does that. A
// covered page counts too.
bool PageStack::holds(const QWidget *widget) const {
    return widget && std::any_of(_entries.cbegin(), _entries.cend(),
                                 [widget](const Entry &entry) { return entry.widget == widget; });
}

// Searches from the bottom, so the lowest of several pages with the same location is found.
// Entries whose widget is gone are skipped.
QWidget *PageStack::pageAt(const QString &location) const {
    for (const Entry &entry : _entries) {
        if (entry.kind == RouteEntryKind::page && entry.widget && entry.state.location == location)
            return entry.widget;
    }
    return nullptr;
}

QWidget *PageStack::pageWithPath(const QString &path) const {
    for (const Entry &entry : _entries) {
        if (entry.kind == RouteEntryKind::page && entry.widget && entry.state.path == path)
            return entry.widget;
    }
    return nullptr;
}

void PageStack::pop(const QVariant &result) {
    if (!canPop())
        throw RouterError("There is nothing to pop");
    // Taken out by value, which keeps the completion alive until the last line, after the stack
    // has settled.
    Entry entry = _entries.takeLast();
    dispose(entry);
    layoutEntries();
    emit stackChanged();
    entry.completion->complete(result);
}

// Works for an overlay at any height, not just the top. False means it is no longer there, for
// instance because a barrier press closed it first, and nothing is completed twice.
bool PageStack::removeOverlay(const QWidget *content, const QVariant &result) {
    for (qsizetype i = _entries.size() - 1; i > 0; --i) {
        if (_entries.at(i).kind == RouteEntryKind::page || _entries.at(i).widget != content)
            continue;
        Entry entry = _entries.takeAt(i);
        dispose(entry);
        layoutEntries();
        emit stackChanged();
        entry.completion->complete(result);
        return true;
    }
    return false;
}

bool PageStack::removePage(const QWidget *page, const QVariant &result, QWidget *replacement,
                           const RouteState &replacementState) {
    const auto found = std::find_if(_entries.cbegin(), _entries.cend(), [page](const Entry &entry) {
        return page && entry.kind == RouteEntryKind::page && entry.widget == page;
    });
    if (found == _entries.cend())
        return false;
    const qsizetype index = found - _entries.cbegin();
    // The bottom page can only be exchanged, never just removed, so the stack does not become
    // empty. For a higher page a replacement is not used and stays with the caller.
    if (index == 0 && !replacement)
        return false;
    Entry entry = _entries.takeAt(index);
    if (index == 0)
        _entries.prepend(adoptPage(replacement, replacementState));
    dispose(entry);
    layoutEntries();
    emit stackChanged();
    entry.completion->complete(result);
    return true;
}

// Climbs the parent chain up to the stack and returns the first entry met; a widget outside the
// stack gives null.
QWidget *PageStack::entryOf(const QWidget *widget) const {
    for (const QWidget *candidate = widget; candidate && candidate != this; candidate = candidate->parentWidget()) {
        for (const Entry &entry : _entries) {
            if (entry.widget == candidate)
                return entry.widget;
        }
    }
    return nullptr;
}

QWidget *PageStack::bottomPage() const {
    return _entries.isEmpty() ? nullptr : _entries.first().widget.data();
}

// Hides at once but deletes later, because the call may come from an event handler of the very
// widget being removed. An overlay goes by its barrier, which takes the content along.
void PageStack::dispose(Entry &entry) {
    QWidget *outer = entry.barrier ? entry.barrier.data() : entry.widget.data();
    if (outer) {
        outer->hide();
        outer->deleteLater();
    }
}

void PageStack::barrierClicked(QWidget *barrier) {
    // Only the top entry's barrier counts, so a late press on one already removed cannot pop the
    // entry below it.
    if (!_entries.isEmpty() && _entries.last().barrier == barrier)
        pop();
}

RouteEntryKind PageStack::topKind() const {
    return _entries.isEmpty() ? RouteEntryKind::page : _entries.last().kind;
}

QWidget *PageStack::topWidget() const {
    return _entries.isEmpty() ? nullptr : _entries.last().widget.data();
}

// Overlays are passed over: with a dialog open, the page beneath it is still the current one, as
// in currentLocation().
QWidget *PageStack::currentPage() const {
    for (auto it = _entries.crbegin(); it != _entries.crend(); ++it) {
        if (it->kind == RouteEntryKind::page)
            return it->widget.data();
    }
    return nullptr;
}

QString PageStack::currentLocation() const {
    for (auto it = _entries.crbegin(); it != _entries.crend(); ++it) {
        if (it->kind == RouteEntryKind::page)
            return it->state.location;
    }
    return {};
}

void PageStack::layoutEntries() {
    // Showing a page runs its showEvent, which may push another entry. A nested call only asks for another pass:
    // the running pass stops early, since the list it walks and the top it computed are both out of date.
    if (_layingOut) {
        _relayoutRequested = true;
        return;
    }
    _layingOut = true;
    do {
        _relayoutRequested = false;
        layoutEntriesOnce();
    } while (_relayoutRequested);
    _layingOut = false;
    // Keys go to the top entry, so Escape closes what is on top.
    if (QWidget *top = topWidget()) {
        QWidget *focused = QApplication::focusWidget();
        // Focus already inside the top entry stays put. This also runs on every resize, and a text
        // field being edited must not lose its cursor.
        if (!focused || (focused != top && !top->isAncestorOf(focused))) {
            if (top->focusPolicy() != Qt::NoFocus)
                top->setFocus(Qt::OtherFocusReason);
            else
                setFocus(Qt::OtherFocusReason);
        }
    }
}

void PageStack::layoutEntriesOnce() {
    // The top page shows, with every overlay above it; pages further down are hidden.
    qsizetype topPage = -1;
    for (qsizetype i = _entries.size() - 1; i >= 0; --i) {
        if (_entries[i].kind == RouteEntryKind::page) {
            topPage = i;
            break;
        }
    }
    const QRect area = rect();
    // Runs bottom to top, so the successive raise() calls stack the overlays in list order. For
    // [home, dialog, detail] topPage is 2, and both home and the dialog's barrier are hidden.
    for (qsizetype i = 0; i < _entries.size() && !_relayoutRequested; ++i) {
        // A copy: showing a widget can append to the list and move its elements.
        const Entry entry = _entries[i];
        if (!entry.widget)
            continue;
        if (entry.kind == RouteEntryKind::page) {
            entry.widget->setGeometry(area);
            entry.widget->setVisible(i == topPage);
            if (i == topPage)
                entry.widget->raise();
            continue;
        }
        const bool shown = i > topPage;
        entry.barrier->setGeometry(area);
        entry.barrier->setVisible(shown);
        if (!shown)
            continue;
        entry.barrier->raise();
        const QSize hint = entry.widget->sizeHint().expandedTo(entry.widget->minimumSizeHint());
        if (entry.kind == RouteEntryKind::dialog) {
            // A dialog that lays out its own margins says so with the property "dialogInset" (pixels per side).
            const QVariant inset = entry.widget->property(kDialogInsetProperty);
            const int margin = inset.isValid() ? inset.toInt() : kDialogMargin;
            // In an area of 400 by 600 the default margin leaves 320 by 520; a hint of 500 by 200
            // becomes 320 by 200, placed at (40, 200). The lower bound of zero covers areas
            // smaller than the margins.
            const QSize room = (area.size() - QSize(2 * margin, 2 * margin)).expandedTo(QSize(0, 0));
            const QSize size = hint.boundedTo(room);
            entry.widget->setGeometry(
                QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size));
        } else if (entry.widget->property(kFullWindowSheetProperty).toBool()) {
            // A sheet that lays out its own transparent surround (property "fullWindowSheet") covers the whole
            // area and places its panel itself.
            entry.widget->setGeometry(area);
        } else {
            // A bottom sheet spans the width along the bottom edge, up to its own maximum width, centred.
            const int width = std::min(area.width(), entry.widget->maximumWidth());
            // At most nine tenths of the area: of 800 pixels, 720. A sheet of height 300 then
            // starts at y 500.
            const int height =
                std::min(entry.widget->hasHeightForWidth() ? entry.widget->heightForWidth(width) : hint.height(),
                         area.height() * 9 / 10);
            entry.widget->setGeometry((area.width() - width) / 2, area.height() - height, width, height);
        }
        // Reparenting hid the content, so showing the barrier is not enough. It comes after the
        // geometry, so showEvent sees the final size.
        entry.widget->show();
    }
}

void PageStack::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutEntries();
}

void PageStack::keyPressEvent(QKeyEvent *event) {
    // canPop() is asked first because pop() throws when nothing can go; in that case Escape is
    // handled like any other key.
    if (event->key() == Qt::Key_Escape && canPop()) {
        pop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
