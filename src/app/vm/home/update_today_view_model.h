#pragma once

#include "bean/audio_bean.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

// Today's updates: the floating bar's background alpha, the date the header shows, and one page of today's
// episodes at a time.
class UpdateTodayViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;

    explicit UpdateTodayViewModel(QObject *parent = nullptr);

    // Alpha of the floating bar's background, 0..255.
    int barAlpha = 0;
    // Today's month and day of the month, without leading zeros; read once when the page starts.
    QString todayMonth;
    QString todayDay;

    // The bar turns opaque over the first 100 px of scrolling: offset / 100, 0 up to 0.1, 1 above 1, times 255
    // rounded up.
    void changeBarBackground(double offset);
    // Takes the local date from the app clock.
    void readToday();

    // Loads the request's page of today's episodes; a page of 20 means another may follow. A load that raises
    // becomes the list's error.
    QCoro::Task<> fetchPage(PageRequest<AudioBean> request);

signals:
    void changed();
};
