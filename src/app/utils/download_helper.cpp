/*
 * Puts a media item into the download manager's list and answers, from that same list, whether an
 * episode is already there and which icon it gets. The manager's addedEpisodeIds is the shared
 * state: downloadFromMediaItem checks it first, adds the row, and appends the id only after the
 * add has succeeded, which is what switches the icon.
 */
#include "utils/download_helper.h"

#include "bean/local_audio_bean.h"
#include "interfaces/media_item.h"
#include "service/download_manager_service.h"
#include "service/resumable_download.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"

const QString DownloadHelper::downloadedIconPath = QStringLiteral("images/recommend/ic_download_checked.webp");
const QString DownloadHelper::downloadIconPath = QStringLiteral("images/support/ic_playing_download.webp");

namespace {
const QString kWebOnly = QStringLiteral("下载功能仅在网页版支持");
} // namespace

QCoro::Task<> DownloadHelper::downloadFromMediaItem(MediaItem item, bool addHapticFeedback, bool isFromDetailPage,
                                                    bool showToast) {
    AppUtils &utils = AppUtils::instance();
    if (!isFromDetailPage) {
        if (showToast)
            utils.showToast(kWebOnly);
        co_return;
    }
    const QVariant idValue = item.extras.value(QStringLiteral("playingEpisodeId"));
    // A missing or null extra becomes "no id" rather than an empty string, so the check below
    // answers false instead of looking up "".
    const std::optional<QString> episodeId =
        idValue.isValid() && !idValue.isNull() ? std::optional<QString>(idValue.toString()) : std::nullopt;
    if (isEpisodeDownloaded(episodeId, true)) {
        if (showToast)
            utils.showToast(QStringLiteral("已在下载列表中"));
        co_return;
    }
    const LocalAudioBean row = AppUtils::mediaItemToLocalBean(item);
    // A non-empty video URL wins over the path URL; with neither, the URL checked below is empty.
    const QString url = row.videoUrl && !row.videoUrl->isEmpty() ? *row.videoUrl : row.pathUrl.value_or(QString());
    if (!isDownloadableUrl(url)) {
        if (showToast)
            utils.showToast(QStringLiteral("找不到这一集的下载地址，请到节目页重新下载"));
        co_return;
    }
    DownloadManagerService &manager = DownloadManagerService::instance();
    // The toast and the mark wait for the row to be stored: a folder that cannot be made or a full disk must not
    // leave a check mark on an episode the manager never took.
    QCoro::Task<std::optional<QString>> adding = manager.addTask(row);
    // Null means success; a value is the reason for the failure, shown in the toast.
    const std::optional<QString> failure = co_await std::move(adding);
    if (failure) {
        if (showToast)
            utils.showToast(QStringLiteral("下载失败：") + *failure);
        co_return;
    }
    // Already in the list (a row loaded at start-up is not marked until then) counts as added.
    const QString id = row.episodeId.value_or(QString());
    // Appending only when absent keeps each id from being listed twice by this method, even if the
    // manager has already marked it.
    if (!manager.addedEpisodeIds.contains(id))
        manager.addedEpisodeIds.append(id);
    if (addHapticFeedback)
        _mediumImpactFeedback();
    if (showToast)
        utils.showToast(QStringLiteral("已加入下载列表"));
}

bool DownloadHelper::isEpisodeDownloaded(const std::optional<QString> &episodeId, bool isFromDetailPage) {
    // Without an id there is nothing to look up, so the episode counts as not downloaded and gets
    // the plain download icon.
    if (!episodeId || !isFromDetailPage)
        return false;
    return DownloadManagerService::instance().addedEpisodeIds.contains(*episodeId);
}

QString DownloadHelper::getPlayerDownloadIconPath(const std::optional<QString> &episodeId) {
    return isEpisodeDownloaded(episodeId, true) ? downloadedIconPath : downloadIconPath;
}

void DownloadHelper::downloadEpisode(const AudioBean &episode) {
    Q_UNUSED(episode);
    AppUtils::instance().showToast(kWebOnly);
}

void DownloadHelper::_mediumImpactFeedback() {}
