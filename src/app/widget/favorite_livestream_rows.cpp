/*
 * Supplies what a paged list of favourite livestreams needs: a delegate that creates, binds and
 * measures its rows, and a view for the empty list. A tap on a row runs through the handler given
 * at creation to openLivestream, which navigates by id.
 */
#include "widget/favorite_livestream_rows.h"

#include "utils/channel_navigation_utils.h"
#include "widget/favorite_livestream_row.h"
#include "widget/paged_state_views.h"

#include <QPointer>

namespace FavoriteLivestreamRows {

const QString noFavoritesText = QStringLiteral("暂无收藏的直播频道");

namespace {
constexpr int kNoFavoritesTopOffset = 100;
} // namespace

PagedRowDelegate<LivestreamBean> delegate(QWidget *context) {
    PagedRowDelegate<LivestreamBean> rows;
    // The handlers may outlive the context widget; the guarded pointer then turns null and a tap
    // does nothing.
    const QPointer<QWidget> opener(context);
    rows.createRow = [opener](QWidget *parent) {
        auto *row = new FavoriteLivestreamRow(parent);
        // Set once per row: the row passes its currently bound livestream, so rebinding needs no
        // new handler.
        row->setOnTap([opener](const LivestreamBean &livestream) {
            if (opener)
                openLivestream(opener, livestream);
        });
        return row;
    };
    rows.bindRow = [](QWidget *row, const LivestreamBean &livestream, const PagedRowPlace &) {
        static_cast<FavoriteLivestreamRow *>(row)->bind(livestream, true);
    };
    rows.rowHeight = [](const LivestreamBean &, const PagedRowPlace &) { return FavoriteLivestreamRow::kRowHeight; };
    return rows;
}

QWidget *noFavoritesView() {
    return PagedStateViews::empty(std::nullopt, noFavoritesText, 0,
                                  {.fontSize = 14, .topOffset = kNoFavoritesTopOffset});
}

void openLivestream(QWidget *context, const LivestreamBean &livestream) {
    const QString id = livestream.id.value_or(QString());
    // A missing id and an empty one both end here, without navigation.
    if (id.isEmpty())
        return;
    ChannelNavigationUtils::openLivestream(context, id);
}

} // namespace FavoriteLivestreamRows
