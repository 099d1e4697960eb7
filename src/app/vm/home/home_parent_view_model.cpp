/*
 * Keeps the shell's state in plain fields and announces it through changed(): the tab index is set
 * at once, while the restore is a coroutine that raises its loading flag before it suspends, so
 * that a second call returns early.
 */
#include "vm/home/home_parent_view_model.h"

#include "service/playback_engine.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

HomeParentViewModel::HomeParentViewModel(QObject *parent) : QObject(parent) {}

void HomeParentViewModel::changeHomeIndexValue(int index, QWidget *) {
    if (index == homeIndex)
        return;
    homeIndex = index;
    emit changed();
}

QCoro::Task<> HomeParentViewModel::loadPlayHistory() {
    if (playHistoryLoaded || isLoadingPlayHistory)
        co_return;
    isLoadingPlayHistory = true;
    emit changed();
    // The object may be destroyed during the suspension, so members are touched again only after
    // this pointer has been checked.
    const QPointer<HomeParentViewModel> self(this);
    std::exception_ptr failure;
    try {
        if (PlaybackEngine *engine = AppUtils::instance().playerService) {
            QCoro::Task<> restoring = engine->restoreFromServerPlayHistory();
            co_await std::move(restoring);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        debugPrint(QStringLiteral("Error loading play history: ") + LogUtils::errorText(failure));
    if (!self)
        co_return;
    if (!failure)
        playHistoryLoaded = true;
    isLoadingPlayHistory = false;
    emit changed();
}
