#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The width that the width rules of content read: the width of the viewport of the nearest scroll area the content
// lies in, else its window's. A shown vertical scroll bar narrows the viewport but not the window, so content sized
// from the window would run under the bar and lose its right margin.
class ViewWidth : public QObject {
    Q_OBJECT
public:
    // Calls changed whenever the view of owner is resized.
    ViewWidth(QWidget *owner, std::function<void()> changed);

    // The viewport of the nearest scroll area widget lies in, else its window (itself when it is a window).
    static QWidget *viewOf(const QWidget *widget);
    static int of(const QWidget *widget);

    int width() const { return of(_owner); }
    // Watches the view the owner lies in now: call when it shows, since it may have moved since.
    void follow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_owner;
    QPointer<QWidget> _view;
    std::function<void()> _changed;
};
