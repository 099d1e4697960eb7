/*
 * Loads one page of hot tags, keeps the ids the listener picks and sends them as JSON. Loading and
 * picking change the public lists and emit changed(), while sending just reads the ids and
 * notifies nobody.
 */
#include "vm/login/favorite_tags_view_model.h"

#include "repository/home_repository.h"
#include "utils/log_utils.h"

#include "json/json.h"

#include <QPointer>

#include <exception>

FavoriteTagsViewModel::FavoriteTagsViewModel(QObject *parent) : QObject(parent) {}

QCoro::Task<> FavoriteTagsViewModel::queryRegisterHotTags() {
    _loadingTags = true;
    const QPointer<FavoriteTagsViewModel> self(this);
    qy::ordered_json query = qy::ordered_json::object();
    query["SkipCount"] = 0;
    query["MaxResultCount"] = kMaxTags;
    // Stays empty when the request throws, so a failure still reaches the end below, where the
    // loading flag drops and the page is notified.
    QList<RecommendHotTagBean> answer;
    try {
        HomeRepository home;
        QCoro::Task<QList<RecommendHotTagBean>> loading = home.queryHomeRecommendHotTags(std::move(query));
        answer = co_await std::move(loading);
    } catch (...) {
        debugPrint(QStringLiteral("queryRegisterHotTags failed: ") + LogUtils::errorText(std::current_exception()));
    }
    // A page closed meanwhile takes nothing.
    if (!self)
        co_return;
    _loadingTags = false;
    if (!answer.isEmpty())
        tags.append(answer);
    emit changed();
}

void FavoriteTagsViewModel::addCheckedToList(const QString &id) {
    if (chosenIds.contains(id))
        chosenIds.removeAll(id);
    else
        chosenIds.append(id);
    emit changed();
}

// The ids go into the body before the request is awaited, so a later tap does not alter what is
// sent. Nothing is caught here: an exception reaches whoever awaits this task.
QCoro::Task<> FavoriteTagsViewModel::addHotTagLabel() {
    qy::ordered_json ids = qy::ordered_json::array();
    for (const QString &id : std::as_const(chosenIds))
        ids.push_back(id.toStdString());
    qy::ordered_json body = qy::ordered_json::object();
    body["tagIds"] = std::move(ids);
    HomeRepository home;
    QCoro::Task<QString> sending = home.commitUserSelectorTags(std::move(body));
    co_await std::move(sending);
}
