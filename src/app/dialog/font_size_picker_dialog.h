#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

// The bottom sheet in which the listener picks one of three text sizes: 0 small, 1 medium, 2 large. "确认"
// closes it through the navigation facade with {"data": step}; "取消", a press beside it or Escape close it
// with nothing. Tapping a row only selects it.
class FontSizePickerDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 240;

    explicit FontSizePickerDialog(int initialIndex, QWidget *parent = nullptr);

    int selected() const { return _selected; }
    // The rows of steps 0, 1 and 2.
    const QList<QAbstractButton *> &rows() const { return _rows; }

    QSize sizeHint() const override { return {360, kHeight}; }
    QSize minimumSizeHint() const override { return {200, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void select(int step);

    int _selected;
    QList<QAbstractButton *> _rows;
};
