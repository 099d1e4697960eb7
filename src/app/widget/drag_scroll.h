#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QAbstractScrollArea;
class QScrollBar;
class QWheelEvent;
class QWidget;

// Lets a horizontal row be scrolled the desktop way: a mouse press-and-drag anywhere on it moves it (a drag is
// not a click: the pressed button is let go without one), and a sideways wheel, or the wheel with Shift, scrolls
// it. A plain vertical wheel passes through the row to the page around it. The helper watches the area's
// viewport and everything inside it, children added later included.
class DragScroll : public QObject {
    Q_OBJECT
public:
    // Installs a helper owned by the area.
    static DragScroll *install(QAbstractScrollArea *area);

    bool isDragging() const { return _dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DragScroll(QAbstractScrollArea *area);
    void watch(QWidget *widget);
    // Hands a vertical turn to the nearest scroll area that holds the row.
    void _passToPage(QWheelEvent *wheel);

    // The area's horizontal scroll bar, the only part of the area used after construction. The area itself is
    // never read again: while it is destroyed its children still send events here, and a pointer to it would
    // then name an object that is no longer a scroll area.
    QPointer<QScrollBar> _bar;
    // The row as a plain widget, only to find what holds it.
    QPointer<QWidget> _row;
    QPointer<QWidget> _pressed;
    QPoint _pressAt;
    int _valueAtPress = 0;
    bool _pressing = false;
    bool _dragging = false;
};
