#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Guards every way out of a page that holds unsaved input: its back button (wired to requestBack), Esc and the
// Back key (from anything inside the page, or reaching the page stack while nothing of the page has the focus) and
// the mouse's back button. Each runs the page's question and closes the page's own route when it answers true,
// wherever that route lies by then. While the question is up the dialog is on top, so a second back meanwhile goes
// to the dialog, not here. Owned by the page.
class LeaveGuard : public QObject {
    Q_OBJECT
public:
    // True when the page may close.
    using Question = std::function<QCoro::Task<bool>()>;

    LeaveGuard(QWidget *page, Question question);

    // The page's back action: the question, then the close it allows.
    void requestBack();
    // Whether the page is the top entry of its page stack (no dialog or sheet over it).
    bool isTopEntry() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _page;
    QPointer<QWidget> _watchedStack;
    Question _question;
};
