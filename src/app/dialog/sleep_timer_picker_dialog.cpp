/*
 * Offers the sleep timer choices as a scrollable list of radio rows inside a picker sheet. One
 * helper decides which options exist and in what order, and both the sheet's height and its rows
 * are derived from it, so the two agree. Clicking a row only stores its option; the stored option
 * is what the sheet gives as its picked value.
 */
#include "sleep_timer_picker_dialog.h"

#include <QScrollArea>
#include <QVBoxLayout>

// There is no default case, so a compiler can warn when a new option lacks a label. The off option
// leaves the switch and takes the final return.
QString sleepTimerOptionLabel(SleepTimerOption option) {
    switch (option) {
    case SleepTimerOption::min15:
        return QStringLiteral("15 分钟");
    case SleepTimerOption::min30:
        return QStringLiteral("30 分钟");
    case SleepTimerOption::min45:
        return QStringLiteral("45 分钟");
    case SleepTimerOption::min60:
        return QStringLiteral("60 分钟");
    case SleepTimerOption::afterCurrentEpisode:
        return QStringLiteral("播完本集");
    case SleepTimerOption::off:
        break;
    }
    return QStringLiteral("关闭定时");
}

namespace {
// The rows of the sheet, in index order.
QList<SleepTimerOption> offeredOptions(bool allowAfterCurrentEpisode) {
    QList<SleepTimerOption> options{SleepTimerOption::min15,
                                    SleepTimerOption::min30,
                                    SleepTimerOption::min45,
                                    SleepTimerOption::min60,
                                    SleepTimerOption::afterCurrentEpisode,
                                    SleepTimerOption::off};
    if (!allowAfterCurrentEpisode)
        options.removeOne(SleepTimerOption::afterCurrentEpisode);
    return options;
}
} // namespace

// The height is passed to the base class before any row exists, hence the separate call for the
// number of options: 6 rows normally, 5 without the end-of-episode choice.
SleepTimerPickerDialog::SleepTimerPickerDialog(SleepTimerOption initialOption, bool allowAfterCurrentEpisode,
                                               QWidget *parent)
    : PickerSheet(heightFor(int(offeredOptions(allowAfterCurrentEpisode).size())), parent), _selected(initialOption) {
    setObjectName(QStringLiteral("SleepTimerPickerDialog"));
    // The window may be shorter than every row: the sheet then takes what the page stack gives it and the list
    // scrolls, rather than reaching above the window's top edge.
    setMinimumHeight(kHeaderHeight);
    _list = new QScrollArea(this);
    _list->setObjectName(QStringLiteral("sleepTimerList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (SleepTimerOption option : offeredOptions(allowAfterCurrentEpisode)) {
        auto *row = new RadioChoiceRow(sleepTimerOptionLabel(option), content);
        row->setObjectName(toString(option));
        row->setChecked(option == _selected);
        // The option is captured by value because the loop variable is gone by the time of a
        // click.
        connect(row, &QAbstractButton::clicked, this, [this, option] { _selected = option; });
        rows->addWidget(row);
        // Both lists grow together, so an index into one is valid for the other.
        _rows << row;
        _options << option;
    }
    // Takes up spare height below the rows, which would otherwise be spread apart in a list taller
    // than they are.
    rows->addStretch();
    _list->setWidget(content);
    _list->viewport()->setAutoFillBackground(false);
    body()->addWidget(_list, 1);
}

QCoro::Task<QVariant> SleepTimerPickerDialog::open(QWidget *context, SleepTimerOption initialOption,
                                                   bool allowAfterCurrentEpisode) {
    QCoro::Task<QVariant> shown =
        showSheet(context, new SleepTimerPickerDialog(initialOption, allowAfterCurrentEpisode));
    const QVariant result = co_await std::move(shown);
    co_return result;
}
