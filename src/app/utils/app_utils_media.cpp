// Media items and playback starts of AppUtils.
#include "app_utils.h"

#include "bean/audio_bean.h"
#include "bean/local_audio_bean.h"
#include "bean/play_history_bean.h"
#include "interfaces/media_item.h"
#include "navigate/navigate_utils.h"
#include "service/base_audio_handler.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/playback_engine.h"
#include "service/resumable_download.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/media_seconds.h"
#include "utils/optional_text.h"

#include <initializer_list>
#include <memory>
#include <stdexcept>

namespace {

namespace Key {
// The converters below write and read extras under these exact texts, so changing one cuts readers
// off from items already built with the old text. playingEpisodeIdOf spells the episode id key out
// itself and must change along with it.
const QString playCountStr = QStringLiteral("playingPlayCountStr");
const QString authorIcon = QStringLiteral("playingAuthorIcon");
const QString description = QStringLiteral("playingDescription");
const QString albumIcon = QStringLiteral("playingAlbumIcon");
const QString episodeId = QStringLiteral("playingEpisodeId");
const QString fileSize = QStringLiteral("playingFileSize");
const QString pushTime = QStringLiteral("playingPushTime");
const QString playedDuration = QStringLiteral("playingPlayedDuration");
const QString podcastId = QStringLiteral("playingPodcastId");
const QString albumId = QStringLiteral("playingAlbumId");
const QString cdnUrl = QStringLiteral("playingCdnUrl");
const QString cdnBaseUrlType = QStringLiteral("playingCdnBaseUrlType");
const QString videoUrl = QStringLiteral("playingVideoUrl");
const QString textUrl = QStringLiteral("playingTextUrl");
const QString onlineUrl = QStringLiteral("playingOnlineUrl");
} // namespace Key

const QString kAudioPlayRoute = QStringLiteral("/play/audio");

// An absent text and an empty one count the same, which decides the fallbacks that call this.
bool isNonEmpty(const std::optional<QString> &text) {
    return text && !text->isEmpty();
}

// Takes pointers so that the candidates are not copied into the list; each must point to an
// existing optional. The order of the list is the order of preference, and the result is null when
// every text is absent or empty.
std::optional<QString> firstNonEmpty(std::initializer_list<const std::optional<QString> *> texts) {
    for (const std::optional<QString> *text : texts) {
        if (isNonEmpty(*text))
            return *text;
    }
    return std::nullopt;
}

// An extras text: null when the key is absent or has no value.
std::optional<QString> extraText(const QVariantMap &extras, const QString &key) {
    const auto found = extras.constFind(key);
    if (found == extras.cend() || !found->isValid())
        return std::nullopt;
    // A value of another type is an error rather than being converted, because QVariant::toString
    // would quietly turn a number such as 12 into "12".
    if (found->typeId() != QMetaType::QString)
        throw std::invalid_argument(("media item extra \"" + key + "\" is not text").toStdString());
    return found->toString();
}

// Stricter than extraText: here an absent key throws as well, so a caller never mistakes a missing
// number for 0.
qint64 requiredExtraInteger(const QVariantMap &extras, const QString &key) {
    const auto found = extras.constFind(key);
    if (found == extras.cend() || !MediaItem::isInteger(*found))
        throw std::invalid_argument(("media item extra \"" + key + "\" must be an integer").toStdString());
    return found->toLongLong();
}

// The video address by the attachment rule: a video attachment wins; a video episode without one falls back to
// its own addresses. Also gives the handout address.
struct AttachmentUrls {
    std::optional<QString> video;
    std::optional<QString> text;
};

// Later attachments overwrite earlier ones, so with two video attachments the address of the
// second is returned, and likewise for handouts. An episode that is not of type video still gets a
// video address when it has such an attachment.
AttachmentUrls attachmentUrls(const AudioBean &audio) {
    AttachmentUrls urls;
    bool videoAttachmentSeen = false;
    for (const AttachmentsBean &attachment : audio.attachments) {
        // An attachment without a full address is passed over before videoAttachmentSeen can be
        // set, so it does not block the fallback below. An address that is present but empty does
        // count as seen.
        if (!attachment.fullUrl)
            continue;
        if (attachment.isVideoFile()) {
            urls.video = attachment.fullUrl;
            videoAttachmentSeen = true;
        } else if (attachment.isTextHandout()) {
            urls.text = attachment.fullUrl;
        }
    }
    // Only a video episode may use its own addresses here; for other types they would offer the
    // audio as a video.
    if (audio.episodeType == EpisodeTypeEnum::video && !videoAttachmentSeen)
        urls.video = firstNonEmpty({&audio.fullUrl, &audio.externalUrl, &audio.url});
    return urls;
}

// The items of the playable episodes, and where each came from in the list.
struct PlayableItems {
    QList<MediaItem> items;
    // Runs parallel to items: entry i is the index in the input list that items[i] was made from,
    // in rising order.
    QList<qsizetype> sourcePositions;
};

// Sizes 10, 0 and 5 give two items with source positions 0 and 2, plus one toast for the middle
// episode. startNewPlayback needs the positions to find the tapped episode again after entries
// have dropped out.
PlayableItems playableItems(const QList<AudioBean> &audios) {
    PlayableItems playable;
    for (qsizetype i = 0; i < audios.size(); ++i) {
        const AudioBean &audio = audios.at(i);
        if (audio.size <= 0) {
            AppUtils::instance().showToast(orNull(audio.name) + QStringLiteral("当前资源不可播放"));
            continue;
        }
        playable.items << AppUtils::convertAudioBeanToMediaItemBean(audio);
        playable.sourcePositions << i;
    }
    return playable;
}

} // namespace

MediaItem AppUtils::convertAudioBeanToMediaItemBean(const std::optional<AudioBean> &given) {
    // An absent episode becomes a default one, so the code below needs no null checks. Only the
    // log at the end still looks at the original argument.
    const AudioBean audio = given.value_or(AudioBean{});
    const std::optional<PodcastBean> &podcast = audio.podcast;
    const std::optional<QString> podcastLogo = podcast ? podcast->logoFullUrl : std::nullopt;
    // Only an absent podcast logo gives way to the episode's own; an empty one is kept. The chosen
    // address goes unresolved into the extras, while the artwork address passes through the CDN
    // resolver.
    const std::optional<QString> authorIcon = podcastLogo ? podcastLogo : audio.logoFullUrl;

    MediaItem item;
    item.id = orEmpty(audio.fullUrl);
    item.title = orEmpty(audio.name);
    item.album = orEmpty(audio.albumName);
    item.artist = podcast ? orEmpty(podcast->name) : QString();
    // When plausible returns no value for the duration, the item gets zero seconds instead of no
    // duration.
    item.duration = std::chrono::seconds(MediaSeconds::plausible(audio.duration).value_or(0));
    item.artUri = QUrl(orEmpty(CdnBaseUrlResolver::instance().resolve(authorIcon)));

    QVariantMap &extras = item.extras;
    extras.insert(Key::playCountStr, orEmpty(audio.playedCountStr));
    extras.insert(Key::authorIcon, orEmpty(authorIcon));
    extras.insert(Key::description, orEmpty(audio.description));
    extras.insert(Key::albumIcon, MediaItem::textValue(audio.logoFullUrl));
    extras.insert(Key::episodeId, orEmpty(audio.id));
    extras.insert(Key::fileSize, MediaItem::integerValue(audio.size));
    extras.insert(Key::pushTime, orEmpty(audio.publishDate));
    extras.insert(Key::playedDuration, MediaItem::integerValue(audio.currentDuration));
    extras.insert(Key::podcastId, orEmpty(audio.podcastId));
    extras.insert(Key::albumId, orEmpty(audio.albumId));
    // The address and its base type are written together or not at all, so whoever finds the first
    // can rely on the second being there.
    if (isNonEmpty(audio.url)) {
        extras.insert(Key::cdnUrl, *audio.url);
        extras.insert(Key::cdnBaseUrlType, MediaItem::integerValue(audio.baseUrlType));
    }
    // These two keys are left out when there is no address, which extraText later reports as null,
    // not as an empty text.
    const AttachmentUrls urls = attachmentUrls(audio);
    if (urls.video)
        extras.insert(Key::videoUrl, *urls.video);
    if (urls.text)
        extras.insert(Key::textUrl, *urls.text);

    // The type is read from the argument's presence first, since the default episode would
    // otherwise log a type for something that was null.
    debugPrint(QStringLiteral("convertAudioBeanToMediaItemBean: episodeType = ") +
               (given ? toString(audio.episodeType) : QStringLiteral("null")));
    debugPrint(QStringLiteral("convertAudioBeanToMediaItemBean: playingVideoUrl = ") + orNull(urls.video));
    debugPrint(QStringLiteral("convertAudioBeanToMediaItemBean: episodeId = ") + orNull(audio.id) +
               QStringLiteral(", podcastId = ") + orNull(audio.podcastId));
    return item;
}

QList<MediaItem> AppUtils::convertToListMediaItem(const QList<AudioBean> &audios) {
    return playableItems(audios).items;
}

// Gives exactly one item per entry, in the same order; an entry without an episode yields an empty
// item, so an index into the entries also fits the result. The list is taken by non-const
// reference because its episodes are updated on the way.
QList<MediaItem> AppUtils::historyBeanToListMediaItem(QList<PlayHistoryBean> &entries) {
    QList<MediaItem> items;
    items.reserve(entries.size());
    for (PlayHistoryBean &entry : entries) {
        std::optional<AudioBean> &episode = entry.episode;
        if (episode) {
            // Must happen before the conversion, which copies currentDuration into the
            // played-duration extra.
            episode->currentDuration = entry.currentDuration;
            // Fills a gap only: an album id the episode already has is never replaced by the
            // entry's.
            if (!isNonEmpty(episode->albumId) && isNonEmpty(entry.albumId)) {
                episode->albumId = entry.albumId;
                debugPrint(QStringLiteral("🔧 historyBeanToListMediaItem: Fixing missing albumId in episode for ") +
                           orNull(episode->name));
            }
        }
        items << convertAudioBeanToMediaItemBean(episode);
    }
    return items;
}

// The id is the path of the downloaded file, where an online item carries its full address. The
// online address travels along in the extras so that mediaItemToLocalBean can restore it.
MediaItem AppUtils::localAudioBeanToMediaItem(const LocalAudioBean &local) {
    MediaItem item;
    item.id = orEmpty(local.filePath);
    item.title = orEmpty(local.name);
    item.album = local.albumName;
    item.artist = orEmpty(local.podcastName);
    item.duration = std::chrono::seconds(MediaSeconds::plausible(local.duration).value_or(0));
    item.artUri = QUrl(orEmpty(local.logo));

    QVariantMap &extras = item.extras;
    extras.insert(Key::playCountStr, MediaItem::textValue(local.playedCountStr));
    extras.insert(Key::authorIcon, orEmpty(local.logoFullUrl));
    extras.insert(Key::description, orEmpty(local.description));
    extras.insert(Key::albumIcon, MediaItem::textValue(local.logo));
    extras.insert(Key::episodeId, orEmpty(local.episodeId));
    extras.insert(Key::fileSize, MediaItem::integerValue(local.totalSize));
    extras.insert(Key::pushTime, orEmpty(local.publishDate));
    extras.insert(Key::playedDuration, MediaItem::integerValue(local.duration));
    extras.insert(Key::podcastId, orEmpty(local.podcastId));
    extras.insert(Key::albumId, MediaItem::textValue(local.albumId));
    extras.insert(Key::videoUrl, MediaItem::textValue(local.videoUrl));
    extras.insert(Key::textUrl, MediaItem::textValue(local.textWebUrl));
    extras.insert(Key::onlineUrl, MediaItem::textValue(local.pathUrl));
    return item;
}

// Reads the extras by type and lets the exceptions of extraText and requiredExtraInteger pass to
// the caller. The file path is not filled in, so a row made from a downloaded item does not carry
// over where that file lies.
LocalAudioBean AppUtils::mediaItemToLocalBean(const MediaItem &item) {
    LocalAudioBean local;
    const QVariantMap &extras = item.extras;
    local.playedCountStr = extraText(extras, Key::playCountStr);
    local.logoFullUrl = orEmpty(extraText(extras, Key::authorIcon));
    local.description = orEmpty(extraText(extras, Key::description));
    local.episodeId = orEmpty(extraText(extras, Key::episodeId));
    local.totalSize = requiredExtraInteger(extras, Key::fileSize);
    local.publishDate = orEmpty(extraText(extras, Key::pushTime));
    local.podcastId = orEmpty(extraText(extras, Key::podcastId));
    local.textWebUrl = extraText(extras, Key::textUrl);
    local.videoUrl = extraText(extras, Key::videoUrl);
    local.albumId = extraText(extras, Key::albumId);

    // A downloaded item plays its local file; its row must point back at the online media.
    const std::optional<QString> onlineUrl = extraText(extras, Key::onlineUrl);
    // A downloadable id is used directly, even if an online address is present. Otherwise a
    // non-empty online address wins, and without one the id is kept as it is. For an item whose id
    // is a file path, the row thus gets the address stored by localAudioBeanToMediaItem.
    local.pathUrl = !isDownloadableUrl(item.id) && isNonEmpty(onlineUrl) ? *onlineUrl : item.id;

    local.albumName = item.album;
    local.name = item.title;
    local.podcastName = item.artist;
    // The cast cuts toward zero, so any part of a second is lost: 90.9 seconds become 90. An item
    // without a duration gives 0.
    local.duration =
        item.duration ? std::chrono::duration_cast<std::chrono::seconds>(*item.duration).count() : qint64(0);
    // Taken from the item's artwork and not from the album icon extra, so for an item converted
    // from an episode this is the address after CDN resolution.
    local.logo = item.artUri ? std::optional<QString>(item.artUri->toString()) : std::nullopt;

    debugPrint(QStringLiteral("mediaItemToLocalBean: title = ") + item.title);
    debugPrint(QStringLiteral("mediaItemToLocalBean: extras episodeId = ") + orNull(extraText(extras, Key::episodeId)) +
               QStringLiteral(", albumId = ") + orNull(extraText(extras, Key::albumId)));
    debugPrint(QStringLiteral("mediaItemToLocalBean: row episodeId = ") + orNull(local.episodeId) +
               QStringLiteral(", albumId = ") + orNull(local.albumId));
    return local;
}

// Both address fields receive the online address, so converting the result to a media item plays
// the online media and not the downloaded file.
AudioBean AppUtils::localAudioBeanToAudioBean(const LocalAudioBean &local) {
    AudioBean audio;
    audio.id = local.episodeId;
    audio.name = local.name;
    audio.description = local.description;
    audio.logoFullUrl = local.logoFullUrl;
    audio.podcastId = local.podcastId;
    audio.albumId = local.albumId;
    audio.albumName = local.albumName;
    audio.duration = local.duration;
    audio.size = local.totalSize;
    audio.publishDate = local.publishDate;
    audio.playedCountStr = local.playedCountStr;
    audio.url = local.pathUrl;
    audio.fullUrl = local.pathUrl;
    audio.externalUrl = local.textWebUrl;
    const bool hasVideo = isNonEmpty(local.videoUrl);
    // The video address goes in as an attachment because attachmentUrls prefers those. With the
    // type alone, its fallback would pick fullUrl, which holds pathUrl here, and the row's video
    // address would be lost.
    if (hasVideo) {
        audio.episodeType = EpisodeTypeEnum::video;
        audio.attachments << AttachmentsBean{.url = local.videoUrl,
                                             .fullUrl = local.videoUrl,
                                             .resourceType = AttachmentsBean::kVideoFile,
                                             .baseUrlType = 0};
    } else {
        audio.episodeType = EpisodeTypeEnum::audio;
    }
    debugPrint(QStringLiteral("localAudioBeanToAudioBean: id = ") + orNull(audio.id) + QStringLiteral(", albumId = ") +
               orNull(audio.albumId) + QStringLiteral(", name = ") + orNull(audio.name) +
               QStringLiteral(", hasVideo = ") + (hasVideo ? QStringLiteral("true") : QStringLiteral("false")));
    return audio;
}

// Applies neither the type filter nor the size check of startNewPlayback: the episode is handed
// over whatever its type or size. The item reaches the engine before the page is pushed.
void AppUtils::jumpAndPlayAudio(const AudioBean &audio) {
    const MediaItem item = convertAudioBeanToMediaItemBean(audio);
    if (playerService)
        playerService->playMediaItem(item);
    startDetached(NavigatorProxy::instance().pushNamed(kAudioPlayRoute));
}

// Filters twice, by type and then by size, and keeps a position list for each pass so that the
// tapped index can be followed through both. When nothing survives, it returns without touching
// the current queue or opening the page.
void AppUtils::startNewPlayback(const QList<AudioBean> &audios, qsizetype index) {
    QList<AudioBean> kept;
    QList<qsizetype> keptPositions;
    for (qsizetype i = 0; i < audios.size(); ++i) {
        // Episodes of other types drop out without a message of their own, unlike those dropped
        // for their size.
        const EpisodeTypeEnum type = audios.at(i).episodeType;
        if (type == EpisodeTypeEnum::audio || type == EpisodeTypeEnum::unknown) {
            kept << audios.at(i);
            keptPositions << i;
        }
    }
    if (kept.isEmpty()) {
        showToast(QStringLiteral("没有可播放的音频节目"));
        return;
    }
    // If this comes back empty, each episode has already raised its own toast, so the return below
    // adds none.
    const PlayableItems playable = playableItems(kept);
    if (playable.items.isEmpty())
        return;

    // The tapped entry's place among the items that survived both filters; the first item when it did not.
    qsizetype startIndex = 0;
    // Example: a video, an audio of size 0 and two good audios, with index 3 tapped. keptPositions
    // is 1, 2, 3 and sourcePositions is 1, 2. At i = 1 the lookup goes from 2 to 3, which matches,
    // so playback starts at item 1. An index outside the list matches nothing and leaves 0.
    for (qsizetype i = 0; i < playable.sourcePositions.size(); ++i) {
        if (keptPositions.at(playable.sourcePositions.at(i)) == index) {
            startIndex = i;
            break;
        }
    }
    if (playerService)
        startDetached(playerService->playNewQueue(playable.items, startIndex));
    startDetached(NavigatorProxy::instance().pushNamed(kAudioPlayRoute));
}

std::optional<QString> AppUtils::playingEpisodeIdOf(const std::optional<MediaItem> &item) {
    if (!item)
        return std::nullopt;
    const QVariant id = item->extras.value(QStringLiteral("playingEpisodeId"));
    // A missing key yields an invalid QVariant, whose type is not text either, so this one test
    // covers both cases without throwing. An empty id is still returned as a text, not as null.
    if (id.typeId() != QMetaType::QString)
        return std::nullopt;
    return id.toString();
}

QObject *AppUtils::followPlayingEpisode(QObject *context,
                                        std::function<void(const std::optional<QString> &)> onChange) {
    // The cast gives null both when there is no engine and when the engine is not a
    // BaseAudioHandler; in either case nothing is connected and onChange is never called.
    auto *engine = dynamic_cast<BaseAudioHandler *>(playerService);
    if (!engine)
        return nullptr;
    // Shared because the lambda is copied into the connection: the direct call below and the
    // connected copy must compare against the same last id. It starts out null, which is why a
    // first item without an id stays silent.
    auto last = std::make_shared<std::optional<QString>>();
    const auto follow = [last, onChange = std::move(onChange)](const std::optional<MediaItem> &item) {
        std::optional<QString> id = playingEpisodeIdOf(item);
        if (id == *last)
            return;
        *last = std::move(id);
        // The new id is stored before the call, so a change signalled from inside onChange is
        // compared with the current id and not the old one.
        onChange(*last);
    };
    // Reports an episode that is already current, so onChange may run before this function
    // returns. Without it, the caller would hear nothing until the next change.
    follow(engine->mediaItem());
    QObject::connect(engine, &BaseAudioHandler::mediaItemChanged, context, follow);
    return engine;
}
