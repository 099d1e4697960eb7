#pragma once

#include <QString>
#include <QWidget>

class QToolButton;

// The white bar of a plain page, 56 px high: back ("返回", goes back) at the left, the title bold at 17 px centred
// on the whole bar (named "pageTitle"), and at the right the page's action; each side takes the room of the wider
// of the two (the back button alone without an action), so that the title stays in the middle.
class PageTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    PageTitleBar(const QString &title, QWidget *action, QWidget *parent);

    QToolButton *backButton() const { return _back; }

private:
    QToolButton *_back;
};
