#pragma once

#include "bean/audio_bean.h"
#include "widget/more_menu_button.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

// What an episode menu reports.
enum class EpisodeMenuAction { share, delete_ };
QString toString(EpisodeMenuAction action);

// Everything an episode menu is made from. Rows carry a caller's menu as these values and build the button
// themselves, so a recycled row can be bound to another episode.
struct EpisodeMoreMenuButtonParams {
    AudioBean episode;
    std::function<void(EpisodeMenuAction)> onMenuAction;
    bool showDeleteOption = false;
    std::optional<QString> deleteLabel;
    // The vertical three dots when none.
    std::optional<QIcon> icon;
    std::optional<double> iconSize;
    std::optional<QString> albumId;
};

// The "更多" button of one episode: a popup menu with "分享" and, when asked, a removal entry whose effect is the
// caller's. Sharing is started here (the video share for a video episode, the episode share otherwise, anchored
// at this button) and not waited for; then onMenuAction hears of every choice.
class EpisodeMoreMenuButton : public MoreMenuButton {
    Q_OBJECT
public:
    static const QString defaultDeleteLabel;

    explicit EpisodeMoreMenuButton(EpisodeMoreMenuButtonParams params, QWidget *parent = nullptr);

    // Rebinds the button to other values (a recycled row showing another episode).
    void setParams(EpisodeMoreMenuButtonParams params);
    const EpisodeMoreMenuButtonParams &params() const { return _params; }

    // Runs what choosing the entry does, as a click on it would.
    void choose(EpisodeMenuAction action);

private:
    void _rebuildMenu();
    void _handleMenuAction(EpisodeMenuAction action);
    void _shareEpisode();

    EpisodeMoreMenuButtonParams _params;
    // What the entries were made for: they are made again only when these change, not on every rebind of a
    // scrolling row.
    std::optional<std::pair<bool, QString>> _entriesFor;
};
