/*
 * Turns scroll offsets into a bar alpha, splits the local date into header texts and fills a paged
 * episode list. Page results and errors go to the request object rather than into members, so a
 * load emits no changed() of its own.
 */
#include "vm/home/update_today_view_model.h"

#include "repository/home_repository.h"
#include "utils/app_clock.h"
#include "utils/log_utils.h"

#include <QDateTime>

#include <cmath>
#include <exception>

UpdateTodayViewModel::UpdateTodayViewModel(QObject *parent) : QObject(parent) {}

void UpdateTodayViewModel::changeBarBackground(double offset) {
    double v = offset / 100;
    // Offset 10 or less, negatives included, gives 0; 11 gives 28.05, rounded up to 29; 50 gives
    // 128; anything above 100 gives 255.
    if (v <= 0.1)
        v = 0;
    else if (v > 1)
        v = 1;
    const int alpha = int(std::ceil(v * 255));
    // Many scroll offsets map to the same alpha; listeners hear only of a real change.
    if (alpha == barAlpha)
        return;
    barAlpha = alpha;
    emit changed();
}

void UpdateTodayViewModel::readToday() {
    // Month and day come from one clock reading, so midnight cannot fall between them.
    const QDate today = AppClock::instance().now().toLocalTime().date();
    todayMonth = QString::number(today.month());
    todayDay = QString::number(today.day());
    emit changed();
}

QCoro::Task<> UpdateTodayViewModel::fetchPage(PageRequest<AudioBean> request) {
    QList<AudioBean> episodes;
    // Held until the request is known to be current, so a replaced request reports no error
    // either.
    std::exception_ptr failure;
    try {
        HomeRepository repository;
        qy::ordered_json query = qy::ordered_json::object();
        query["MaxResultCount"] = kPageSize;
        // Keys are page numbers from 0: key 2 skips 40 episodes.
        query["SkipCount"] = request.key * kPageSize;
        QCoro::Task<QList<AudioBean>> asking = repository.queryEveryDayEpisodeData(std::move(query));
        episodes = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have closed, or a refresh replaced this request: then nothing of it may be touched.
    if (!request.isCurrent())
        co_return;
    if (failure) {
        LogUtils::log(
            QStringLiteral("UpdateToday page %1 failed: %2").arg(request.key).arg(LogUtils::errorText(failure)));
        request.setError(LogUtils::errorText(failure));
        co_return;
    }
    request.appendIndexedPage(std::move(episodes), kPageSize);
}
