#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Says a text to assistive technology, as a live region would: the text goes into a hidden label of the
// window and an alert event is raised on it. Every announcement is also kept, so tests can read them.
class Announcer {
public:
    static void announce(QWidget *context, const QString &text);

    static QStringList history();
    static void clearHistoryForTests();
};
