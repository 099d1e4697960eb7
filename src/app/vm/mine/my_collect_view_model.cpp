/*
 * Keeps the selected tab of the favourites page and passes its livestream query and album
 * unfavourite on to the repositories. The unfavourite puts up the global loader, awaits the
 * server's toggle, takes the loader down and shows a toast. Listeners hear changed() only after a
 * real tab change or a toggle that removed the favourite.
 */
#include "vm/mine/my_collect_view_model.h"

#include "dialog/global_loader.h"
#include "generated/l10n.h"
#include "repository/album_repository.h"
#include "repository/livestream_repository.h"
#include "utils/app_utils.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

const QString MyCollectViewModel::cancellingText = QStringLiteral("正在取消收藏...");
const QString MyCollectViewModel::cancelSucceededText = QStringLiteral("取消收藏成功");
const QString MyCollectViewModel::albumCancelFailedText = QStringLiteral("取消收藏失败");

MyCollectViewModel::MyCollectViewModel(QObject *parent) : QObject(parent) {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    // Indexed by kEpisodeTab, kAlbumTab and kLivestreamTab, so the order here has to stay 0, 1, 2.
    tabTitles = {texts->programStr(), texts->collectionStr(), QStringLiteral("直播")};
}

void MyCollectViewModel::changeCheckedTabIndexValue(int index) {
    if (index == checkedTabIndex)
        return;
    checkedTabIndex = index;
    emit changed();
}

QCoro::Task<QList<LivestreamBean>> MyCollectViewModel::queryMyCollectLivestreamList(qy::ordered_json query) {
    QCoro::Task<QList<LivestreamBean>> asking = LivestreamRepository().queryMyFavoriteLivestreams(std::move(query));
    co_return co_await std::move(asking);
}

QCoro::Task<bool> MyCollectViewModel::cancelCollectionProgram(QWidget *context, AlbumBean album) {
    const QPointer<MyCollectViewModel> self(this);
    GlobalLoader::instance().show(context, cancellingText);
    bool noLongerFavorite = false;
    try {
        QCoro::Task<bool> toggling = AlbumRepository().addOrCancelFavoriteAlbum(album.id.value_or(QString()));
        const bool isFavorite = co_await std::move(toggling);
        // The toggle answers the new state, so true means the album has just become a favourite
        // again and counts as a failed cancellation.
        noLongerFavorite = !isFavorite;
    } catch (...) {
        debugPrint(QStringLiteral("MyCollectViewModel cancelCollectionProgram error: ") +
                   LogUtils::errorText(std::current_exception()));
        noLongerFavorite = false;
    }
    // Reached after success and failure alike because the catch swallows the error; otherwise the
    // loader would stay up.
    GlobalLoader::instance().hide();
    AppUtils::instance().showToast(noLongerFavorite ? cancelSucceededText : albumCancelFailedText);
    if (noLongerFavorite && self)
        emit self->changed();
    co_return noLongerFavorite;
}
