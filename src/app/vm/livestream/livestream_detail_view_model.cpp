/*
 * Loads one livestream by id and keeps the choice among its sources valid. A load notifies twice,
 * once when it starts with the old error cleared and once when it ends.
 */
#include "vm/livestream/livestream_detail_view_model.h"

#include "repository/livestream_repository.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

LivestreamDetailViewModel::LivestreamDetailViewModel(QObject *parent) : QObject(parent) {}

QCoro::Task<> LivestreamDetailViewModel::load(QString id) {
    isLoading = true;
    error.reset();
    emit changed();
    const QPointer<LivestreamDetailViewModel> self(this);
    // The outer optional stays empty when the load raised; the inner one is empty when the
    // repository answered without a livestream. The first case keeps the shown livestream, the
    // second clears it.
    std::optional<std::optional<LivestreamBean>> answer;
    std::optional<QString> failure;
    try {
        QCoro::Task<std::optional<LivestreamBean>> reading = LivestreamRepository().getLivestreamById(std::move(id));
        answer = co_await std::move(reading);
    } catch (...) {
        failure = LogUtils::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (answer) {
        livestream = std::move(*answer);
        // The old index may not exist in the new sources, so it is reset together with the
        // livestream.
        selectedSourceIndex = 0;
    }
    error = failure;
    isLoading = false;
    emit changed();
}

void LivestreamDetailViewModel::selectSource(int index) {
    if (!livestream || index < 0 || index >= livestream->sources.size())
        return;
    selectedSourceIndex = index;
    emit changed();
}
