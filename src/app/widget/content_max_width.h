#pragma once

#include <QWidget>

// Holds one child at the top centre of the space it is given, at most maxWidth wide; a narrower space is used
// in full. Re-lays out on every resize.
class ContentMaxWidth : public QWidget {
    Q_OBJECT
public:
    ContentMaxWidth(int maxWidth, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    int maxWidth() const { return _maxWidth; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();
    int _childHeight(int width) const;

    int _maxWidth;
    QWidget *_child;
};
