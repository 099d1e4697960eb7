#include "vm/home/home_recommend_view_model.h"

#include "repository/home_repository.h"

#include <QPointer>

HomeRecommendViewModel::HomeRecommendViewModel(QObject *parent) : QObject(parent) {}

QCoro::Task<> HomeRecommendViewModel::queryMsgCountNoContext() {
    const QPointer<HomeRecommendViewModel> self(this);
    QCoro::Task<MsgCountBean> counting = HomeRepository().queryHomeUnreadMsgCountNoContext();
    const MsgCountBean count = co_await std::move(counting);
    if (!self)
        co_return;
    msgCount = count.count;
    emit changed();
}

QCoro::Task<> HomeRecommendViewModel::updateReadCount() {
    QCoro::Task<> counting = queryMsgCountNoContext();
    co_await std::move(counting);
}
