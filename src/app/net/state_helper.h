#pragma once

#include <QHash>
#include <QString>

// Which page types are mounted right now. A page state that derives from StateEx records its
// type while it lives; the request pipeline asks has() before opening a second login page.
class StateHelper {
public:
    static bool has(const QString &pageType);

    static void record(const QString &pageType);
    static void remove(const QString &pageType);

private:
    // Page type -> when a page of that type was last mounted (ms since the epoch).
    static QHash<QString, qint64> &_stateMap();
};

// Base of page states that register their page type with StateHelper while mounted.
class StateEx {
public:
    explicit StateEx(QString pageType);
    virtual ~StateEx();
    StateEx(const StateEx &) = delete;
    StateEx &operator=(const StateEx &) = delete;

private:
    QString _pageType;
};
