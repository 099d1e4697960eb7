#pragma once

#include "constant/sleep_timer_option.h"
#include "dialog/picker_sheet.h"
#include "widget/choice_row.h"

#include <QList>
#include <QString>

class QRadioButton;
class QScrollArea;

// The row's label: "15 分钟" … "60 分钟", "播完本集", "关闭定时".
QString sleepTimerOptionLabel(SleepTimerOption option);

// The bottom sheet that offers the sleep timer choices as radio rows and returns the chosen one: "确认" closes it
// with {"data": SleepTimerOption}; tapping a row only selects it. Without allowAfterCurrentEpisode the row
// "播完本集" is left out. The sheet is as high as its rows.
class SleepTimerPickerDialog : public PickerSheet {
    Q_OBJECT
public:
    // The header and every row in full; a window too short for that gets a scrolling list instead.
    static constexpr int heightFor(int rows) { return kHeaderHeight + rows * ChoiceRow::kHeight; }

    SleepTimerPickerDialog(SleepTimerOption initialOption, bool allowAfterCurrentEpisode, QWidget *parent = nullptr);

    SleepTimerOption selected() const { return _selected; }
    // The rows shown, in order, and the option of each.
    const QList<QRadioButton *> &rows() const { return _rows; }
    const QList<SleepTimerOption> &rowOptions() const { return _options; }
    QScrollArea *list() const { return _list; }

    QVariant pickedValue() const override { return QVariant::fromValue(_selected); }

    // Opens the sheet on the option; completes with {"data": SleepTimerOption} or nothing.
    static QCoro::Task<QVariant> open(QWidget *context, SleepTimerOption initialOption, bool allowAfterCurrentEpisode);

private:
    SleepTimerOption _selected;
    QList<QRadioButton *> _rows;
    QList<SleepTimerOption> _options;
    QScrollArea *_list;
};
