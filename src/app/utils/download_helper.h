#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

struct AudioBean;
struct MediaItem;

// How the player screens start a download and show whether an episode is in the download list. Downloads are
// offered from an episode's detail page (the audio player page) only.
class DownloadHelper {
public:
    static const QString downloadedIconPath; // "images/recommend/ic_download_checked.webp"
    static const QString downloadIconPath;   // "images/support/ic_playing_download.webp"

    // Turns the item into a download row and hands it to the download manager; once the manager has stored it,
    // marks the episode and tells the user with a toast when showToast. A failed add toasts its reason and marks
    // nothing.
    static QCoro::Task<> downloadFromMediaItem(MediaItem item, bool addHapticFeedback = true,
                                               bool isFromDetailPage = false, bool showToast = true);
    // Whether the episode is in the download list (added or downloaded); false off the detail page.
    static bool isEpisodeDownloaded(const std::optional<QString> &episodeId, bool isFromDetailPage = false);
    static QString getPlayerDownloadIconPath(const std::optional<QString> &episodeId);
    // The list menus' download entry: downloading is offered on the player page only.
    static void downloadEpisode(const AudioBean &episode);

private:
    // A medium impact, where the device has an actuator; desktops have none.
    static void _mediumImpactFeedback();
};
