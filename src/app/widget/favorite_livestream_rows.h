#pragma once

#include "bean/livestream_bean.h"
#include "widget/paged_list_view.h"

#include <QString>

class QWidget;

// The lists of the listener's favourite livestreams share their rows and their empty view.
namespace FavoriteLivestreamRows {

extern const QString noFavoritesText; // "暂无收藏的直播频道"

// Rows for a paged list: each a FavoriteLivestreamRow with the red "LIVE", of its fixed height. A tap opens the
// livestream's page ("/livestream/" + the id as one encoded component) from context; a row without an id does
// nothing.
PagedRowDelegate<LivestreamBean> delegate(QWidget *context);
// The empty view: noFavoritesText in grey, near the top of the list and centred across.
QWidget *noFavoritesView();
// A tap on a favourite livestream, as the rows answer it.
void openLivestream(QWidget *context, const LivestreamBean &livestream);

} // namespace FavoriteLivestreamRows
