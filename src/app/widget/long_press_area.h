#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

// A block that answers the touch screen's long press on the desktop: the left button held in place for the
// platform's press-and-hold time, or a right click. Children that take presses themselves (links, buttons,
// an inner long-press block) keep them; everywhere else on the block counts.
class LongPressArea : public QWidget {
    Q_OBJECT
public:
    explicit LongPressArea(QWidget *parent = nullptr);

    // How long the button must be held; the platform's press-and-hold time unless set.
    void setHoldInterval(int milliseconds) { _holdInterval = milliseconds; }
    int holdInterval() const;

signals:
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer _hold;
    QPoint _pressedAt;
    int _holdInterval = -1;
};
