/*
 * Resumes playback from an entry of the play history. A video goes to the navigation helper; audio
 * becomes a media item with a start position and takes the album route if the entry has an album
 * id, else the single route. The album route makes the album's episodes the new queue and falls
 * back on the single route when the album is empty or an exception is thrown. The single route
 * switches within the current queue if the episode is there, and otherwise plays the item alone or
 * turns the history list into the queue.
 */
#include "play_history_utils.h"

#include "bean/album_episodes_bean.h"
#include "bean/play_history_bean.h"
#include "interfaces/media_item.h"
#include "repository/album_repository.h"
#include "service/audio_player_service.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/log_utils.h"
#include "utils/media_seconds.h"

#include <QPointer>
#include <QWidget>

using std::chrono::milliseconds;

namespace {
QString historyEpisodeId(const PlayHistoryBean &entry) {
    return entry.episode ? entry.episode->id.value_or(QString()) : QString();
}
} // namespace

// The entry and the list are taken by value, so they outlive each suspension of this coroutine,
// and changing the entry below leaves the caller's copy alone.
QCoro::Task<> PlayHistoryUtils::playHistoryItem(QWidget *context, PlayHistoryBean entry, QList<PlayHistoryBean> list) {
    // 1.
    if (entry.episode && entry.episode->episodeType == EpisodeTypeEnum::video) {
        debugPrint(QStringLiteral("🎬 Video episode detected, navigating to video player"));
        EpisodeNavigationUtils::navigateToEpisode(context, *entry.episode);
        co_return;
    }
    // 2.
    const QString entryAlbumId = entry.albumId.value_or(QString());
    // An episode without an album id gets the entry's, and this has to happen before the media
    // item is built from it.
    if (entry.episode && entry.episode->albumId.value_or(QString()).isEmpty() && !entryAlbumId.isEmpty())
        entry.episode->albumId = entryAlbumId;
    const MediaItem item = AppUtils::convertAudioBeanToMediaItemBean(entry.episode);
    // A finished episode starts again from its beginning.
    const milliseconds start = entry.finished ? milliseconds(0) : MediaSeconds::positionOrStart(entry.currentDuration);
    if (!entryAlbumId.isEmpty()) {
        QCoro::Task<> playing = _playAlbumHistory(context, entry, item, start, list);
        co_await std::move(playing);
    } else {
        QCoro::Task<> playing = _playSingleAudioHistory(entry, item, start, list);
        co_await std::move(playing);
    }
}

QCoro::Task<> PlayHistoryUtils::_playSingleAudioHistory(PlayHistoryBean entry, MediaItem item, milliseconds start,
                                                        QList<PlayHistoryBean> list) {
    QCoro::Task<AudioPlayerService *> creating = AudioPlayerService::getInstance();
    AudioPlayerService *engine = co_await std::move(creating);
    const QString episodeId = historyEpisodeId(entry);
    // 1. - 2. Already queued: the engine switches to it.
    const qsizetype index = engine->findPlayTagInQueue(episodeId);
    if (index != -1) {
        debugPrint(QStringLiteral("🎯 Audio found in current queue at index ") + QString::number(index));
        // Not awaited, unlike the other playback calls here: this coroutine finishes while the
        // switch may still be under way.
        startDetached(engine->playMediaItemWithCurrentDuration(item, start));
        co_return;
    }
    // 4.
    if (list.isEmpty()) {
        QCoro::Task<> playing = engine->playMediaItemWithCurrentDuration(item, start, 0);
        co_await std::move(playing);
        co_return;
    }
    // 3. The history list becomes the queue.
    debugPrint(QStringLiteral("🔧 Creating playlist from history list (") + QString::number(list.size()) +
               QStringLiteral(" items)"));
    const QList<MediaItem> items = AppUtils::historyBeanToListMediaItem(list);
    const std::optional<QString> wanted = entry.episode ? entry.episode->id : std::nullopt;
    // The first row with the wanted id wins; if none matches, 0 stays and the first row is played.
    // The index is found in the list but used on the items, so it counts on the conversion keeping
    // the order.
    qsizetype i = 0;
    for (qsizetype k = 0; k < list.size(); ++k) {
        if (list.at(k).episode && list.at(k).episode->id == wanted) {
            i = k;
            break;
        }
    }
    // Emptied before the append: with 5 old items still queued, row 2 of the list would sit at
    // position 7 and the index passed below would be wrong.
    QCoro::Task<> cleaning = engine->cleanPlayOldList();
    co_await std::move(cleaning);
    engine->queueInPlace().append(items);
    // Guards the at() below when the conversion yields no items, or fewer than the list has rows.
    if (i >= items.size())
        co_return;
    QCoro::Task<> playing = engine->playMediaItemWithCurrentDuration(items.at(i), start, i);
    co_await std::move(playing);
}

QCoro::Task<> PlayHistoryUtils::_playAlbumHistory(QWidget *context, PlayHistoryBean entry, MediaItem item,
                                                  milliseconds start, QList<PlayHistoryBean> list) {
    // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the
    // fallback runs after the try block.
    bool fallBack = false;
    try {
        // 1. The album's first 30 episodes.
        qy::ordered_json query = qy::ordered_json::object();
        query["albumId"] = entry.albumId.value_or(QString()).toStdString();
        query["MaxResultCount"] = 30;
        query["SkipCount"] = 0;
        AlbumRepository repository;
        QCoro::Task<QList<AlbumEpisodesBean>> querying = repository.queryAllAudioListByAlbum(context, query);
        const QList<AlbumEpisodesBean> links = co_await std::move(querying);
        // 2.
        if (links.isEmpty()) {
            AppUtils::instance().showToast(QStringLiteral("专辑播放列表为空"));
            fallBack = true;
        } else {
            // 3.
            QList<AudioBean> episodes;
            // Links that yield no audio are left out, so positions can shift against the server's
            // list. The index is therefore searched in the converted items further down.
            for (const AlbumEpisodesBean &link : links) {
                if (std::optional<AudioBean> episode = link.toAudioBean())
                    episodes.append(*episode);
            }
            // 4.
            if (episodes.isEmpty()) {
                AppUtils::instance().showToast(QStringLiteral("专辑中没有有效的音频"));
                // Ends here without a fallback, unlike an album with no links at all.
                co_return;
            }
            // 5. - 6.
            const QList<MediaItem> items = AppUtils::instance().convertToListMediaItem(episodes);
            const QString episodeId = historyEpisodeId(entry);
            // Stays 0 when the episode is not among the items loaded, at most the 30 asked for.
            qsizetype index = 0;
            for (qsizetype k = 0; k < items.size(); ++k) {
                if (items.at(k).extras.value(QStringLiteral("playingEpisodeId")).toString() == episodeId) {
                    index = k;
                    break;
                }
            }
            // 7.
            QCoro::Task<AudioPlayerService *> creating = AudioPlayerService::getInstance();
            AudioPlayerService *engine = co_await std::move(creating);
            // Still inside the try, so an exception from the engine also leads to the toast and
            // the single route.
            QCoro::Task<> playing = engine->playNewQueue(items, index, start);
            co_await std::move(playing);
        }
    } catch (...) {
        // 8.
        debugPrint(QStringLiteral("💥 Error loading album playlist: ") + LogUtils::errorText(std::current_exception()));
        AppUtils::instance().showToast(QStringLiteral("加载专辑播放列表失败"));
        fallBack = true;
    }
    if (fallBack) {
        QCoro::Task<> playing = _playSingleAudioHistory(entry, item, start, list);
        co_await std::move(playing);
    }
}
