#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

// The white bar of a plain page, 56 px high: back ("返回", goes back) at the left, the title bold at 17 px centred
// on the whole bar (named "pageTitle"), and at the right the page's action, or room as wide as the back button
// so that the title stays in the middle.
class PageTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    PageTitleBar(const QString &title, QWidget *action, QWidget *parent);

    QToolButton *backButton() const { return _back; }
    // What the back button does instead of going back (a page that asks before it closes).
    void setBackAction(std::function<void()> action);

private:
    QToolButton *_back;
    std::function<void()> _backAction;
};
