#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

// A child on a background of one colour, with a filler of that colour below it as high as the bottom safe-area
// inset, so that a bar's colour continues under a system gesture area. Without an inset only the child shows.
class BottomNavigationSafeArea : public QWidget {
    Q_OBJECT
public:
    BottomNavigationSafeArea(QWidget *child, const QColor &color, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    QWidget *filler() const { return _filler; }
    // Reads the inset again (it is read when the view is built and each time it is shown).
    void updateInset();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_child;
    QWidget *_filler;
};
