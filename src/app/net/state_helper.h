#pragma once

#include <QHash>
#include <QString>

// The page types that register themselves while mounted. Pages and the code that asks about them
// name a type by this one constant, so a misspelt name cannot silently never match.
enum class PageType {
    loginPage,
};

// Which page types are mounted right now. A page state that derives from StateEx records its
// type while it lives; the request pipeline asks has() before opening a second login page.
class StateHelper {
public:
    static bool has(PageType pageType);

    static void record(PageType pageType);
    static void remove(PageType pageType);

private:
    // Page type -> when a page of that type was last mounted (ms since the epoch).
    static QHash<PageType, qint64> &_stateMap();
};

// Base of page states that register their page type with StateHelper while mounted. One entry
// per type: a later page of the same type overwrites the time, and disposing any of them
// removes the type.
class StateEx {
public:
    explicit StateEx(PageType pageType);
    virtual ~StateEx();
    StateEx(const StateEx &) = delete;
    StateEx &operator=(const StateEx &) = delete;

private:
    PageType _pageType;
};
