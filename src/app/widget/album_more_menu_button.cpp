#include "widget/album_more_menu_button.h"

#include "design/my_theme.h"
#include "service/share_service.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

const QString AlbumMoreMenuButton::unfavoriteLabel = QStringLiteral("取消收藏");
const QString AlbumMoreMenuButton::shareFailedToast = QStringLiteral("分享失败");

QString toString(AlbumMenuAction action) {
    return action == AlbumMenuAction::share ? QStringLiteral("AlbumMenuAction.share")
                                            : QStringLiteral("AlbumMenuAction.unfavorite");
}

namespace {
// Runs the share to its end. The share service shows its own failures; whatever still escapes it ends here
// rather than in the guarded context.
QCoro::Task<> shareReportingFailure(std::function<QCoro::Task<>()> start) {
    std::exception_ptr error;
    try {
        QCoro::Task<> sharing = start();
        co_await std::move(sharing);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        LogUtils::log(QStringLiteral("Share album failed: ") + LogUtils::errorText(error));
        AppUtils::instance().showToast(AlbumMoreMenuButton::shareFailedToast);
    }
}
} // namespace

AlbumMoreMenuButton::AlbumMoreMenuButton(AlbumMoreMenuButtonParams params, QWidget *parent) : MoreMenuButton(parent) {
    setParams(std::move(params));
}

void AlbumMoreMenuButton::setParams(AlbumMoreMenuButtonParams params) {
    _params = std::move(params);
    const QColor themeIcon = MyTheme::getInstance().themeOf(this).color(ColorRole::onSurfaceVariant);
    setMoreIcon(std::nullopt, _params.iconSize.value_or(kDefaultIconSize), _params.iconColor.value_or(themeIcon));
    if (_entriesFor != _params.showUnfavoriteOption) {
        _entriesFor = _params.showUnfavoriteOption;
        _rebuildMenu();
    }
}

void AlbumMoreMenuButton::_rebuildMenu() {
    clearEntries();
    const ThemeData &theme = MyTheme::getInstance().themeOf(this);
    addEntry(EpisodeIcons::Shape::share, shareLabel, theme.color(ColorRole::onSurface),
             [this] { _handleMenuAction(AlbumMenuAction::share); });
    if (_params.showUnfavoriteOption) {
        addEntry(EpisodeIcons::Shape::deleteOutline, unfavoriteLabel, theme.color(ColorRole::error),
                 [this] { _handleMenuAction(AlbumMenuAction::unfavorite); });
    }
}

void AlbumMoreMenuButton::choose(AlbumMenuAction action) {
    triggerEntry(action == AlbumMenuAction::share ? 0 : 1);
}

void AlbumMoreMenuButton::_handleMenuAction(AlbumMenuAction action) {
    // The button's own handling comes first; removal is entirely the caller's.
    if (action == AlbumMenuAction::share)
        _shareAlbum();
    // A copy: the callback may rebind or delete this button.
    const auto callback = _params.onMenuAction;
    if (callback)
        callback(action);
}

void AlbumMoreMenuButton::_shareAlbum() {
    // The rectangle is taken now: nothing after the share's start may touch this button, which the caller is
    // free to delete.
    const std::optional<QRect> rect = ShareService::getShareButtonRect(QPointer<QWidget>(this));
    startDetached(shareReportingFailure([this, album = _params.album, rect] { return shareAlbum(album, rect); }));
}

QCoro::Task<> AlbumMoreMenuButton::shareAlbum(AlbumBean album, std::optional<QRect> anchor) {
    return ShareService::instance().shareAlbum(std::move(album), anchor);
}
