/*
 * Builds one row per text size and keeps the chosen step in _selected, which the sheet's confirm
 * button later reads through pickedValue().
 */
#include "dialog/font_size_picker_dialog.h"

#include "widget/choice_row.h"

#include <QVBoxLayout>

FontSizePickerDialog::FontSizePickerDialog(int initialIndex, QWidget *parent)
    : PickerSheet(kHeight, parent), _selected(initialIndex) {
    setObjectName(QStringLiteral("FontSizePickerDialog"));
    const QStringList labels{QStringLiteral("小"), QStringLiteral("中"), QStringLiteral("大")};
    for (int step = 0; step < labels.size(); ++step) {
        auto *row = new ChoiceRow(labels[step], this);
        row->setObjectName(QStringLiteral("fontSizeStep%1").arg(step));
        // An initialIndex outside 0 to 2 marks no row, and _selected keeps that value until a row
        // is tapped.
        row->setChosen(step == _selected);
        connect(row, &QAbstractButton::clicked, this, [this, step] { select(step); });
        body()->addWidget(row);
        _rows << row;
    }
    body()->addStretch();
}

// Goes over all rows so that one alone stays marked: step 1 gives false, true, false.
void FontSizePickerDialog::select(int step) {
    _selected = step;
    for (int i = 0; i < _rows.size(); ++i)
        static_cast<ChoiceRow *>(_rows[i])->setChosen(i == step);
}

QCoro::Task<QVariant> FontSizePickerDialog::open(QWidget *context, int initialIndex) {
    QCoro::Task<QVariant> shown = showSheet(context, new FontSizePickerDialog(initialIndex));
    const QVariant result = co_await std::move(shown);
    co_return result;
}
