#pragma once

#include "dialog/picker_sheet.h"

#include <QAbstractButton>
#include <QList>

// The bottom sheet in which the listener picks one of three text sizes: 0 small, 1 medium, 2 large. "确认"
// closes it with {"data": step} (an int); tapping a row only selects it. The rows show the selection visually
// only: to assistive technology they are plain buttons.
class FontSizePickerDialog : public PickerSheet {
    Q_OBJECT
public:
    static constexpr int kHeight = 240;

    explicit FontSizePickerDialog(int initialIndex, QWidget *parent = nullptr);

    int selected() const { return _selected; }
    // The rows of steps 0, 1 and 2.
    const QList<QAbstractButton *> &rows() const { return _rows; }

    QVariant pickedValue() const override { return _selected; }

    // Opens the sheet on the step; completes with {"data": step} or nothing.
    static QCoro::Task<QVariant> open(QWidget *context, int initialIndex);

private:
    void select(int step);

    int _selected;
    QList<QAbstractButton *> _rows;
};
