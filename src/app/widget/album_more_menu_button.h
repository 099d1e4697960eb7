#pragma once

#include "bean/album_bean.h"
#include "widget/more_menu_button.h"

#include <QColor>
#include <QCoroTask>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

// What an album menu reports.
enum class AlbumMenuAction { share, unfavorite };
QString toString(AlbumMenuAction action);

// Everything an album menu is made from. Rows carry a caller's menu as these values and build the button
// themselves, so a recycled row can be bound to another album.
struct AlbumMoreMenuButtonParams {
    AlbumBean album;
    // The theme's icon colour when none.
    std::optional<QColor> iconColor;
    std::optional<double> iconSize;
    std::function<void(AlbumMenuAction)> onMenuAction;
    bool showUnfavoriteOption = false;
};

// The "更多" button of one album: a popup menu with "分享" and, when asked, "取消收藏", whose effect is entirely
// the caller's. Sharing is started here, anchored at this button, and runs on by itself: onMenuAction hears of
// the choice as soon as the share is under way. An error that escapes the share is logged and shown as
// "分享失败".
class AlbumMoreMenuButton : public MoreMenuButton {
    Q_OBJECT
public:
    static const QString unfavoriteLabel;
    static const QString shareFailedToast;

    explicit AlbumMoreMenuButton(AlbumMoreMenuButtonParams params, QWidget *parent = nullptr);

    // Rebinds the button to other values (a recycled row showing another album).
    void setParams(AlbumMoreMenuButtonParams params);
    const AlbumMoreMenuButtonParams &params() const { return _params; }

    // Runs what choosing the entry does, as a click on it would; nothing for an entry the menu does not have.
    void choose(AlbumMenuAction action);

protected:
    // The share itself: the share service's album share, complete when the share sheet has closed.
    virtual QCoro::Task<> shareAlbum(AlbumBean album, std::optional<QRect> anchor);

private:
    void _rebuildMenu();
    void _handleMenuAction(AlbumMenuAction action);
    void _shareAlbum();

    AlbumMoreMenuButtonParams _params;
    // Whether the entries were made with the unfavourite entry: made again only when that changes.
    std::optional<bool> _entriesFor;
};
