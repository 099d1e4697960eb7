#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// The white bar of a plain page, 56 px high: back ("返回", goes back) at the left, the title bold at 17 px centred
// on the whole bar (named "pageTitle"), and at the right the page's actions. The title keeps to the middle of the
// bar whichever side takes more room.
class PageTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit PageTitleBar(const QString &title = QString(), QWidget *action = nullptr, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Places an action at the right end, after those added before.
    void addAction(QWidget *action);
    // Places the actions again, after one was shown, hidden or resized, or the margins changed.
    void updateActions() { _place(); }
    // What the back button does instead of going back (a page that may refuse to close).
    void setOnBack(std::function<void()> onBack);

    QToolButton *backButton() const { return _back; }
    QLabel *titleLabel() const { return _title; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    QToolButton *_back;
    QLabel *_title;
    QWidget *_actions;
    std::function<void()> _onBack;
};
