/*
 * Loads a single fixed page of livestreams and replaces the rows in one step, so the old ones stay
 * visible while the request runs. Pull-to-refresh awaits the same load.
 */
#include "vm/livestream/livestream_list_view_model.h"

#include "repository/livestream_repository.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

LivestreamListViewModel::LivestreamListViewModel(QObject *parent) : QObject(parent) {}

QCoro::Task<> LivestreamListViewModel::load() {
    isLoading = true;
    error.reset();
    emit changed();
    const QPointer<LivestreamListViewModel> self(this);
    // Empty when the request failed or raised, which keeps the rows; a present but empty list is a
    // real answer and clears them.
    std::optional<QList<LivestreamBean>> answer;
    std::optional<QString> failure;
    try {
        qy::ordered_json query = qy::ordered_json::object();
        query["MaxResultCount"] = kListSize;
        query["SkipCount"] = 0;
        // A failed request (the network layer has shown its toast) keeps the rows shown, as one that raises does.
        QCoro::Task<std::optional<QList<LivestreamBean>>> reading =
            LivestreamRepository().queryLivestreamListUnlessFailed(std::move(query));
        answer = co_await std::move(reading);
    } catch (...) {
        failure = LogUtils::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (answer)
        livestreams = std::move(*answer);
    // A request that failed without raising leaves this empty, so the error text alone does not
    // tell whether the rows are new.
    error = failure;
    isLoading = false;
    emit changed();
}

QCoro::Task<> LivestreamListViewModel::refresh() {
    QCoro::Task<> loading = load();
    co_await std::move(loading);
}
