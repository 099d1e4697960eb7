#pragma once

#include "net/app_net.h"
#include "net/net_options.h"
#include "repository/repository_support.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

#include <optional>

// The request shapes the content repositories share: a paged list, a single record and a yes/no answer,
// each read by the common rules.
namespace ContentRequests {

// Options carrying the extra "silentError" when asked for.
NetOptions silentWhen(bool silentError);

// atMost: no more than the first this many records of the answer are taken (RepositorySupport::readPagedList).
template <class Record>
QCoro::Task<QList<Record>> getList(QString path, qy::ordered_json query, NetOptions options = {},
                                   std::optional<qsizetype> atMost = std::nullopt) {
    const NetResult answer = co_await AppNet::instance().get(path, options, query);
    co_return RepositorySupport::readPagedList<Record>(answer, query, atMost);
}

template <class Record> QCoro::Task<std::optional<Record>> getRecord(QString path, NetOptions options = {}) {
    const NetResult answer = co_await AppNet::instance().get(path, options);
    co_return RepositorySupport::readRecord<Record>(answer);
}

QCoro::Task<bool> getYesNo(QString path, NetOptions options = {});
QCoro::Task<bool> postYesNo(QString path);
QCoro::Task<bool> deleteYesNo(QString path);

} // namespace ContentRequests
