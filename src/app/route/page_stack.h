#pragma once

#include "one_shot.h"
#include "route/router.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <optional>

// Where a pushed route's result arrives: completed once, with the pop value or with nothing
// when the route is removed without one. The awaiting coroutine resumes in a later turn of the
// event loop, never inside the pop that completed it.
class RouteCompletion : public OneShot<QVariant> {
public:
    void complete(const QVariant &value) { resolve(value); }
    bool isCompleted() const { return isDone(); }
};

inline RouteCompletion::Awaiter operator co_await(const std::shared_ptr<RouteCompletion> &slot) {
    return RouteCompletion::Awaiter{slot.get()};
}

enum class RouteEntryKind { page, dialog, bottomSheet };

// The root navigator: pages fill it, only the top page shows; dialogs and bottom sheets lie
// over the page below them behind a dimming barrier. Escape pops the top entry.
class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(Router *router, QWidget *parent = nullptr);
    ~PageStack() override;

    Router *router() const { return _router; }

    std::shared_ptr<RouteCompletion> pushPage(QWidget *page, const RouteState &state);
    std::shared_ptr<RouteCompletion> pushOverlay(QWidget *content, RouteEntryKind kind, bool barrierDismissible);
    // Removes every entry (each completes with nothing) and shows the page alone. The page may be one the
    // stack already holds: it is kept, not disposed.
    void replaceAll(QWidget *page, const RouteState &state);
    // Removes the top page with every dialog and sheet over it (each completes with nothing) and shows the page in
    // its place, over the pages below.
    std::shared_ptr<RouteCompletion> replaceTopPage(QWidget *page, const RouteState &state);
    // Whether the widget is one of the stack's entries (a page, or a dialog's or sheet's content).
    bool holds(const QWidget *widget) const;
    // The page entry shown for the location, if the stack holds one.
    QWidget *pageAt(const QString &location) const;
    // The lowest page entry whose location has this path, if the stack holds one.
    QWidget *pageWithPath(const QString &path) const;
    // Throws RouterError when only the first page is left.
    void pop(const QVariant &result = {});
    // Closes the dialog or sheet that shows content wherever it lies in the stack, so an owner can take down
    // its own overlay even when something was opened over it. False when the stack holds no such overlay.
    bool removeOverlay(const QWidget *content, const QVariant &result = {});
    // The same for a page: it closes with the result, and whatever was opened over it stays where it is. The
    // bottom page gives way to the replacement in its place, as the stack always keeps a page at the bottom;
    // without one it stays. False when the stack holds no such page or it stays.
    bool removePage(const QWidget *page, const QVariant &result = {}, QWidget *replacement = nullptr,
                    const RouteState &replacementState = {});
    // The entry that shows the widget: the widget itself, or the page, dialog or sheet it lies in.
    QWidget *entryOf(const QWidget *widget) const;
    QWidget *bottomPage() const;
    bool canPop() const { return _entries.size() > 1; }

    int depth() const { return int(_entries.size()); }
    RouteEntryKind topKind() const;
    // The widget of the top entry (a page, or a dialog's or sheet's content).
    QWidget *topWidget() const;
    // The top page, under any dialogs and sheets.
    QWidget *currentPage() const;
    QString currentLocation() const;

signals:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Entry {
        RouteEntryKind kind = RouteEntryKind::page;
        QPointer<QWidget> widget;  // the page, or the overlay's content
        QPointer<QWidget> barrier; // overlays only: the dimming layer that holds the content
        RouteState state;          // pages only
        std::shared_ptr<RouteCompletion> completion;
    };

    void layoutEntries();
    void layoutEntriesOnce();
    // A page entry for the page, which the stack now parents.
    Entry adoptPage(QWidget *page, const RouteState &state);
    void dispose(Entry &entry);
    void barrierClicked(QWidget *barrier);

    QPointer<Router> _router;
    QList<Entry> _entries;
    bool _layingOut = false;
    bool _relayoutRequested = false;
};
