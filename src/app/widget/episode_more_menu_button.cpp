/*
 * Builds the menu of one episode and carries out its choices. All values come in through
 * setParams, also from the constructor; it refreshes the icon each time but rebuilds the entries
 * only when needed. A chosen entry ends in _handleMenuAction, which starts a share itself and then
 * tells the caller.
 */
#include "widget/episode_more_menu_button.h"

#include "design/my_theme.h"
#include "service/share_service.h"
#include "utils/guarded_context.h"

const QString EpisodeMoreMenuButton::defaultDeleteLabel = QStringLiteral("取消收藏");

QString toString(EpisodeMenuAction action) {
    return action == EpisodeMenuAction::share ? QStringLiteral("EpisodeMenuAction.share")
                                              : QStringLiteral("EpisodeMenuAction.delete");
}

EpisodeMoreMenuButton::EpisodeMoreMenuButton(EpisodeMoreMenuButtonParams params, QWidget *parent)
    : MoreMenuButton(parent) {
    setParams(std::move(params));
}

void EpisodeMoreMenuButton::setParams(EpisodeMoreMenuButtonParams params) {
    _params = std::move(params);
    const QColor iconColor = MyTheme::getInstance().themeOf(this).color(ColorRole::onSurfaceVariant);
    setMoreIcon(_params.icon, _params.iconSize.value_or(kDefaultIconSize), iconColor);
    // The label is compared with its default filled in, so no label and an explicit "取消收藏" count
    // as equal. _entriesFor starts empty, which makes the first call build the menu.
    const std::pair<bool, QString> entries{_params.showDeleteOption, _params.deleteLabel.value_or(defaultDeleteLabel)};
    if (_entriesFor != entries) {
        _entriesFor = entries;
        _rebuildMenu();
    }
}

void EpisodeMoreMenuButton::_rebuildMenu() {
    clearEntries();
    const ThemeData &theme = MyTheme::getInstance().themeOf(this);
    // The entry holds only this and looks up _params when it is chosen, so entries kept across a
    // rebind act on the new episode.
    addEntry(EpisodeIcons::Shape::share, shareLabel, theme.color(ColorRole::onSurface),
             [this] { _handleMenuAction(EpisodeMenuAction::share); });
    if (_params.showDeleteOption) {
        addEntry(EpisodeIcons::Shape::deleteOutline, _params.deleteLabel.value_or(defaultDeleteLabel),
                 theme.color(ColorRole::error), [this] { _handleMenuAction(EpisodeMenuAction::delete_); });
    }
}

void EpisodeMoreMenuButton::choose(EpisodeMenuAction action) {
    // These positions mirror the order in which _rebuildMenu adds the entries: share at 0, removal
    // at 1, the latter present only with showDeleteOption. Reordering there must be repeated here.
    triggerEntry(action == EpisodeMenuAction::share ? 0 : 1);
}

void EpisodeMoreMenuButton::_handleMenuAction(EpisodeMenuAction action) {
    // The button's own handling comes first; removal is entirely the caller's.
    if (action == EpisodeMenuAction::share)
        _shareEpisode();
    // A copy: the callback may rebind or delete this button.
    const auto callback = _params.onMenuAction;
    if (callback)
        callback(action);
}

void EpisodeMoreMenuButton::_shareEpisode() {
    const std::optional<QRect> rect = ShareService::getShareButtonRect(QPointer<QWidget>(this));
    ShareService &service = ShareService::instance();
    if (_params.episode.episodeType == EpisodeTypeEnum::video)
        startDetached(service.shareVideoEpisode(_params.episode, _params.albumId, rect));
    else
        startDetached(service.shareEpisode(_params.episode, _params.albumId, rect));
}
