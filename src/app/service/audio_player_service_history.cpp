// The engine's play history (progress writes, the forced save when leaving an item, the restore of the last
// episode) and its completion reporting (detection, the sends with retries and the persisted queue of
// unconfirmed completions).
#include "audio_player_service.h"
#include "service/audio_player_service_internal.h"

#include "bean/album_episodes_bean.h"
#include "bean/play_history_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/connectivity.h"
#include "net/app_net.h"
#include "plugin_registry.h"
#include "repository/play_history_repository.h"
#include "repository/repository_errors.h"
#include "repository/repository_support.h"
#include "service/finished_episodes_service.h"
#include "service/guest_device_service.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/media_seconds.h"
#include "utils/shared_result.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using namespace audio_player_internal;

namespace {
// The restore asks the first path for a single entry and, when that entry names an album, the
// second for the album's episodes.
const QString kPlayHistoryListPath = QStringLiteral("/api/podcast-management/play-history/flutter");
const QString kAlbumEpisodeListPath = QStringLiteral("/api/podcast-management/album-episode/flutter");

// A duplicate forced save: the same episode within this time and this many seconds of the last one.
constexpr qint64 kDuplicateSaveWindowMs = 3000;
constexpr qint64 kDuplicateSaveSeconds = 2;
// How long a completion waits for a guest device id before it goes out without one.
constexpr milliseconds kGuestIdWait = 5s;
// Tries per completion, the first send included. The pauses between them are 1 s, 2 s and 4 s, so
// a completion that keeps failing spends seven seconds waiting on top of the requests themselves.
constexpr int kCompletionTries = 4;

// An extras value as text; "" when it is absent or not text.
QString extrasString(const MediaItem &item, const QString &key) {
    // QVariant::toString would turn a number such as 42 into "42". The type test makes such an id
    // count as missing instead, and the callers then treat the item as one without an episode or
    // album.
    const QVariant value = item.extras.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

// The history record: episode, whole seconds, the album when there is one, and the guest's device id when no user
// is signed in.
qy::ordered_json historyRecord(const QString &episodeId, qint64 seconds, const QString &albumId) {
    // The identity is read from the preferences at the moment of the call, so the record belongs
    // to whoever is signed in then. _sendCompletion builds its own body for that reason, from the
    // identity stored in its record.
    const UserData &prefs = UserData::instance();
    const QString userId = prefs.getStringValue(PrefKeys::id);
    const QString deviceId = prefs.getStringValue(PrefKeys::myDefId);
    qy::ordered_json body = qy::ordered_json::object();
    body["episodeId"] = utf8(episodeId);
    body["currentDuration"] = seconds;
    if (!albumId.isEmpty())
        body["albumId"] = utf8(albumId);
    // With a user id the device id is left out even when one is stored. With neither, the record
    // goes out without an identity field.
    if (userId.isEmpty() && !deviceId.isEmpty())
        body["deviceId"] = utf8(deviceId);
    return body;
}

// The body of an answer as a JSON object: a failed request's data field stands in for it. Null when neither is one.
std::optional<qy::ordered_json> answerObject(const NetResult &result) {
    // A failed request is not an error here as long as its data is an object: the restore then
    // looks for "items" in it just as in a normal body.
    const qy::ordered_json &value = result.isFailure() ? result.failure().data : result.body();
    if (!value.is_object())
        return std::nullopt;
    return value;
}

// Resets the history-write flag however the write ends.
struct UpdateFlagGuard {
    // Runs on a co_return, on an exception and at the normal end alike. The guard must be created
    // after the flag was found clear and set; created earlier, a skipped call would clear the flag
    // of the write still running.
    ~UpdateFlagGuard() {
        AudioPlayerService::isUpdate = false;
        debugPrint(QStringLiteral("Reset isUpdate flag to false"));
    }
};
} // namespace

// ---- play history

QCoro::Task<> AudioPlayerService::updatePlayHistoryToServer() {
    // An early way out. The flag is set in _savePlayHistoryForAudio, not here: set at this point,
    // it would make that method skip the very write being asked for.
    if (isUpdate) {
        debugPrint(QStringLiteral("Play history update already in progress, skipping"));
        co_return;
    }
    if (!mediaItem()) {
        debugPrint(QStringLiteral("No media item to save play history for"));
        co_return;
    }
    // Item and position are passed by value, so the record describes this moment even if playback
    // moves on to another item while the request runs.
    QCoro::Task<> saving = _savePlayProgress(*mediaItem(), _audioPlayer->position());
    co_await std::move(saving);
}

QCoro::Task<> AudioPlayerService::pauseWithDuration() {
    QCoro::Task<> pausing = pause();
    co_await std::move(pausing);
}

QCoro::Task<> AudioPlayerService::_savePlayProgress(MediaItem item, milliseconds position) {
    // A position that comes to zero seconds or less is not sent from here. A zero record is
    // written on purpose by _savePlayStart, which goes around this test.
    const qint64 seconds = wholeSeconds(position);
    if (seconds <= 0)
        co_return;
    debugPrint(QStringLiteral("Saving play progress for: ") + item.title + QStringLiteral(", duration: ") +
               QString::number(seconds) + QStringLiteral("s"));
    QCoro::Task<> saving = _savePlayHistoryForAudio(std::move(item), position);
    co_await std::move(saving);
}

// Sends the same kind of record as a progress save, with currentDuration 0. It also shares the
// isUpdate flag, so it is skipped while another guarded write is running.
QCoro::Task<> AudioPlayerService::_savePlayStart(MediaItem item) {
    debugPrint(QStringLiteral("Saving play start record for: ") + item.title);
    QCoro::Task<> saving = _savePlayHistoryForAudio(std::move(item), 0ms);
    co_await std::move(saving);
}

// Sends one record and acts on the answer, which may mark the episode finished and start a flush
// of the queued completions. Skips and errors end in the log, so a caller that awaits this cannot
// tell them from a stored write.
QCoro::Task<> AudioPlayerService::_savePlayHistoryForAudio(MediaItem item, milliseconds duration) {
    if (isUpdate) {
        debugPrint(QStringLiteral("Play history save already in progress, skipping"));
        co_return;
    }
    // There is no suspension point between the test above and this line, so two calls on the same
    // thread cannot both get past the test.
    isUpdate = true;
    const UpdateFlagGuard resetFlag;
    try {
        FinishedEpisodesService &finished = FinishedEpisodesService::instance();
        // Taken before the request and handed to markFinished with the answer, so the mark carries
        // the generation in which the write began and not the one current when the answer arrives.
        const int generation = finished.generation();
        const QString episodeId = extrasString(item, kEpisodeIdKey);
        const QString albumId = extrasString(item, kAlbumIdKey);
        if (episodeId.isEmpty()) {
            debugPrint(QStringLiteral("Episode ID is empty, cannot save play history"));
            co_return;
        }
        PlayHistoryRepository repository;
        QCoro::Task<PlayHistoryBean> sending =
            repository.addOneAudioPlayHistory(historyRecord(episodeId, wholeSeconds(duration), albumId));
        const PlayHistoryBean answer = co_await std::move(sending);
        // Either sign is enough: a count of 1 with finished unset marks the episode, and so does a
        // count of 0 with finished set.
        if (answer.completedCount > 0 || answer.finished)
            FinishedEpisodesService::instance().markFinished(episodeId, generation);
        // An answer with an id is taken as a stored record. The server is evidently responding
        // then, which makes it a good moment to retry the queued completions.
        if (answer.id && !answer.id->isEmpty())
            flushPendingCompletions();
    } catch (...) {
        debugPrint(QStringLiteral("Error saving play history for audio: ") +
                   LogUtils::errorText(std::current_exception()));
    }
}

// Saves the position of the playing item and stops the player. A paused item is neither saved nor
// stopped here. The save runs detached, so the stop does not wait for the network.
QCoro::Task<> AudioPlayerService::_stopCurrentAndSaveProgress() {
    if (!playbackState().playing || !mediaItem())
        co_return;
    // The item is copied, and the position read, before the stop, so the record describes what was
    // playing when this was called.
    const MediaItem item = *mediaItem();
    const qint64 seconds = wholeSeconds(_audioPlayer->position());
    debugPrint(QStringLiteral("Stopping current audio and saving progress: ") + item.title +
               QStringLiteral(", duration: ") + QString::number(seconds) + QStringLiteral("s"));
    if (seconds > 0) {
        const QString episodeId = extrasString(item, kEpisodeIdKey);
        const QDateTime now = AppClock::instance().now();
        const qint64 elapsedMs = _lastSaveTime.msecsTo(now);
        // All three conditions must hold. After a save at 120 s, a call for the same episode at
        // 121 s and 800 ms later is a duplicate (1 <= 2 and 800 < 3000). At 123 s the difference
        // is 3, so it is saved, as it also is once 3000 ms have passed.
        const bool duplicate = episodeId == _lastSavedEpisodeId &&
                               std::llabs(qint64(_lastSavedSeconds) - seconds) <= kDuplicateSaveSeconds &&
                               elapsedMs < kDuplicateSaveWindowMs;
        if (duplicate) {
            debugPrint(QStringLiteral("🔧 Skipping duplicate save request for same episode: ") + episodeId +
                       QStringLiteral(", duration: ") + QString::number(seconds) + QStringLiteral("s (last save: ") +
                       QString::number(elapsedMs) + QStringLiteral("ms ago)"));
        } else {
            debugPrint(QStringLiteral("🔧 Force saving play progress due to audio switch..."));
            // Noted before the request goes out and not after its answer, so a second call that
            // arrives while the first save is still under way is recognised as a duplicate.
            _lastSavedEpisodeId = episodeId;
            _lastSavedSeconds = int(seconds);
            _lastSaveTime = now;
            if (!episodeId.isEmpty())
                startDetached(
                    _sendForcedSave(historyRecord(episodeId, seconds, extrasString(item, kAlbumIdKey)), seconds));
        }
    }
    try {
        // An error while stopping ends in the log and does not reach the caller, who can carry on
        // with the next item.
        QCoro::Task<> stopping = _audioPlayer->stop();
        co_await std::move(stopping);
    } catch (...) {
        debugPrint(QStringLiteral("Error stopping current audio: ") + LogUtils::errorText(std::current_exception()));
    }
}

// The body is complete when it arrives, so nothing here reads the player, which may already hold
// another item. The seconds are passed along for the log line.
QCoro::Task<> AudioPlayerService::_sendForcedSave(qy::ordered_json body, qint64 seconds) {
    // Beside the guarded writes: leaving an item must not lose its position because another write runs.
    try {
        PlayHistoryRepository repository;
        QCoro::Task<PlayHistoryBean> sending = repository.addOneAudioPlayHistory(std::move(body));
        const PlayHistoryBean answer = co_await std::move(sending);
        debugPrint(QStringLiteral("🔧 Forced play progress saved successfully: ") + QString::number(seconds) +
                   QStringLiteral("s"));
        if (answer.id && !answer.id->isEmpty())
            flushPendingCompletions();
    } catch (...) {
        debugPrint(QStringLiteral("🔧 Error in forced play progress save: ") +
                   LogUtils::errorText(std::current_exception()));
    }
}

QCoro::Task<> AudioPlayerService::restorePlayHistoryAfterLogin() {
    debugPrint(QStringLiteral("🎵 restorePlayHistoryAfterLogin called - reloading play history after login"));
    QCoro::Task<> restoring = restoreFromServerPlayHistory();
    co_await std::move(restoring);
}

// Fetches one history entry and builds a queue from its album or, without an album, from the entry
// itself; then loads it at the saved position and shows the item without playing it. Until the
// queue is set, a missing piece or an error ends the restore with the player unchanged. Errors are
// logged, not passed on.
QCoro::Task<> AudioPlayerService::restoreFromServerPlayHistory() {
    // A late restore would replace what the listener started meanwhile (its load stops theirs): it drops itself.
    const quint64 playsAtStart = _listenerPlays;
    // Compares the count of listener starts with its value on entry. It has to be asked again
    // after a suspension that precedes a change to the player, because the listener can act during
    // each wait.
    const auto overtaken = [this, playsAtStart] {
        if (_listenerPlays == playsAtStart)
            return false;
        debugPrint(QStringLiteral("🎵 Restore dropped: the listener started playback meanwhile"));
        return true;
    };
    try {
        // 1.
        debugPrint(QStringLiteral("🎵 restoreFromServerPlayHistory: START"));
        QList<ConnectivityResult> results;
        if (PluginRegistry::hasGlobal()) {
            if (IConnectivity *connectivity = PluginRegistry::global().find<IConnectivity>())
                results = connectivity->checkConnectivity();
        }
        // all_of is true for an empty list, so without a plugin registry or a connectivity plugin
        // the restore also stops here. A single entry other than none is enough to go on.
        if (std::all_of(results.begin(), results.end(), [](auto r) { return r == ConnectivityResult::none; })) {
            debugPrint(QStringLiteral("🎵 No network connection available"));
            co_return;
        }
        // 2.
        const QString userId = UserData::instance().getStringValue(PrefKeys::id);
        const QString deviceId = UserData::instance().getStringValue(PrefKeys::myDefId);
        // One of the two ids is enough to ask for a history.
        if (userId.isEmpty() && deviceId.isEmpty()) {
            debugPrint(QStringLiteral("🎵 No user ID or device ID available"));
            co_return;
        }
        // 3. - 4.
        qy::ordered_json query = qy::ordered_json::object();
        query["MaxResultCount"] = 1;
        query["SkipCount"] = 0;
        query["EpisodeType"] = 1;
        // A guest is named in the query by the device id. For a signed-in user the query itself
        // carries no identity.
        if (userId.isEmpty())
            query["deviceId"] = utf8(deviceId);
        std::optional<qy::ordered_json> history;
        try {
            QCoro::Task<NetResult> fetching = AppNet::instance().get(kPlayHistoryListPath, {}, query);
            history = answerObject(co_await std::move(fetching));
        } catch (...) {
            debugPrint(QStringLiteral("🎵 Error fetching play history from server: ") +
                       LogUtils::errorText(std::current_exception()));
            co_return;
        }
        if (!history) {
            debugPrint(QStringLiteral("🎵 Invalid response from play history API"));
            co_return;
        }
        QList<PlayHistoryBean> entries;
        if (const auto items = history->find("items"); items != history->end() && items->is_array()) {
            const qsizetype count = RepositorySupport::pageItemCount(*items, query);
            for (qsizetype i = 0; i < count; ++i)
                entries.append(PlayHistoryBean::fromJson((*items)[std::size_t(i)]));
        }
        if (entries.isEmpty()) {
            debugPrint(QStringLiteral("🎵 No play history found"));
            co_return;
        }
        // 5.
        const PlayHistoryBean first = entries.first();
        // The comparisons below are made against this optional. If it were empty, an entry that
        // also lacks an episode id would compare equal and be picked as the target.
        if (!first.episodeId) {
            debugPrint(QStringLiteral("🎵 Invalid play history data - episodeId is null"));
            co_return;
        }
        QList<MediaItem> newQueue;
        std::optional<int> target;
        const QString firstAlbumId = first.albumId.value_or(QString());
        if (!firstAlbumId.isEmpty()) {
            // 6. The album around the episode, as far as its first page goes.
            qy::ordered_json albumQuery = qy::ordered_json::object();
            // Asks for the first 30 episodes. If the restored episode is not among them, for
            // example because it is the 31st, target stays empty and the restore ends at step 8.
            albumQuery["albumId"] = utf8(firstAlbumId);
            albumQuery["MaxResultCount"] = 30;
            albumQuery["SkipCount"] = 0;
            QCoro::Task<NetResult> fetching = AppNet::instance().get(kAlbumEpisodeListPath, {}, albumQuery);
            const std::optional<qy::ordered_json> album = answerObject(co_await std::move(fetching));
            if (!album) {
                debugPrint(QStringLiteral("🎵 Invalid response from episode list API"));
                co_return;
            }
            QList<AudioBean> episodes;
            if (const auto items = album->find("items"); items != album->end() && items->is_array()) {
                const qsizetype count = RepositorySupport::pageItemCount(*items, albumQuery);
                for (qsizetype i = 0; i < count; ++i) {
                    const AlbumEpisodesBean link = AlbumEpisodesBean::fromJson((*items)[std::size_t(i)]);
                    // Links that yield no episode are dropped before indices are given out. If the
                    // second of three items is dropped, the third gets index 1, in this list as in
                    // the queue.
                    if (std::optional<AudioBean> episode = link.toAudioBean())
                        episodes.append(*episode);
                }
            }
            if (episodes.isEmpty()) {
                debugPrint(QStringLiteral("🎵 No episodes found for album"));
                co_return;
            }
            // Each pass appends exactly one item to the queue, so i is the index in both lists and
            // target can be used for the queue directly.
            for (int i = 0; i < episodes.size(); ++i) {
                AudioBean &episode = episodes[i];
                if (episode.id == first.episodeId)
                    target = i; // the last match wins
                // Must come before the conversion, which builds the media item from the episode as
                // it stands at that moment.
                episode.albumId = firstAlbumId;
                newQueue.append(AppUtils::convertAudioBeanToMediaItemBean(episode));
            }
        } else {
            // 7.
            for (const PlayHistoryBean &entry : entries) {
                if (!entry.episode)
                    continue;
                // The present size is the index the append below will give this entry. Entries
                // skipped for lack of an episode are therefore not counted.
                if (entry.episodeId == first.episodeId)
                    target = int(newQueue.size());
                AudioBean episode = *entry.episode;
                episode.albumId = entry.albumId;
                episode.currentDuration = entry.currentDuration;
                newQueue.append(AppUtils::convertAudioBeanToMediaItemBean(episode));
            }
        }
        // 8.
        if (newQueue.isEmpty() || !target)
            co_return;
        // The last test before the player is touched; the requests above may have taken long
        // enough for the listener to start something.
        if (overtaken())
            co_return;
        // 9.
        setQueue(newQueue);
        const milliseconds position = MediaSeconds::positionOrStart(first.currentDuration);
        try {
            // Built in queue order, so that target points to the same item in the sources as in
            // the queue.
            QList<AudioSource> sources;
            for (const MediaItem &item : newQueue)
                sources.append(_audioSourceFor(item));
            QCoro::Task<> loading = _safeSetAudioSource(sources, *target, position);
            co_await std::move(loading);
        } catch (...) {
            debugPrint(QStringLiteral("🎵 Error setting audio source: ") +
                       LogUtils::errorText(std::current_exception()));
        }
        // Also reached when loading failed, in which case the item is still shown. The test is
        // repeated because the load suspended, and setting the item now could replace the
        // listener's own choice.
        if (overtaken())
            co_return;
        // 10. Shown, not played.
        const MediaItem current = newQueue.at(*target);
        setMediaItem(current);
        debugPrint(QStringLiteral("🔧 Manually set mediaItem after restoration: ") + current.title);
        debugPrint(QStringLiteral("🎵 Play history restored successfully"));
    } catch (...) {
        debugPrint(QStringLiteral("🎵 Failed to restore from server: ") + LogUtils::errorText(std::current_exception()));
    }
}

// ---- completions

QString AudioPlayerService::_currentAuthorization() const {
    // The default header of the network client decides here who counts as signed in, not the
    // stored user id. The first match is taken whatever its letter case; an empty result means a
    // guest.
    for (const auto &[name, value] : AppNet::instance().defaultHeaders()) {
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    }
    return QString();
}

void AudioPlayerService::_observeCompletion(bool explicitSeek) {
    if (_isLivestreamMode || _pausingAfterCurrent)
        return;
    // Item and position both come from the player, so they belong together even where mediaItem()
    // was set separately, as the restore does.
    const std::optional<AudioSource> source = _audioPlayer->currentSource();
    if (!source)
        return;
    const MediaItem &item = source->tag;
    const QString episodeId = extrasString(item, kEpisodeIdKey);
    // The item's own duration has priority; the player's figure fills in when the item has none.
    const std::optional<milliseconds> duration = item.duration ? item.duration : _audioPlayer->playbackEvent().duration;
    // The tracker decides whether this position completes the episode. Dereferencing the duration
    // relies on observe() returning true only when it was given one.
    if (_completionTracker.observe(episodeId, _audioPlayer->position(), duration, explicitSeek))
        startDetached(_saveCompletion(item, *duration));
}

QCoro::Task<> AudioPlayerService::_saveCompletion(MediaItem item, milliseconds duration) {
    // 1. - 2. The identity as it is now, when the episode was completed.
    const int generation = FinishedEpisodesService::instance().generation();
    // Captured once and used for all tries, so a sign-in or sign-out during the pauses does not
    // move the completion to another account.
    const QString authorization = _currentAuthorization();
    const bool signedIn = !authorization.isEmpty();
    // 3.
    QString deviceId;
    if (!signedIn) {
        deviceId = UserData::instance().getStringValue(PrefKeys::myDefId);
        // The wait happens just for a guest without a stored id. It delays this detached task, not
        // the playback.
        if (deviceId.isEmpty()) {
            QCoro::Task<QString> waiting = _guestDeviceIdWithin(kGuestIdWait);
            deviceId = co_await std::move(waiting);
        }
    }
    // 4.
    PendingCompletion record;
    record.episodeId = extrasString(item, kEpisodeIdKey);
    // The full duration is reported as the position, not the point at which the completion was
    // detected.
    record.seconds = int(wholeSeconds(duration));
    record.albumId = extrasString(item, kAlbumIdKey);
    // At most one side of the identity is filled: a signed-in user leaves deviceId empty, a guest
    // leaves the subject empty. A guest whose wait ran out has neither.
    record.tokenSubject = signedIn ? tokenSubjectOf(authorization) : QString();
    record.deviceId = deviceId;
    record.createdAtMs = AppClock::instance().nowMs();
    // 5.
    if (record.episodeId.isEmpty())
        co_return;
    // 6.
    const bool attributable = record.attributable();
    const QString key = record.key();
    // _resendCompletion skips keys in this set. It must be filled before the record enters the
    // queue, or a flush started by another history save could send the same completion beside the
    // loop below.
    _completionsInFlight.insert(key);
    bool succeeded = false;
    try {
        // 7. Persisted before the first send, so a quit or crash cannot lose it.
        if (attributable) {
            // A record without identity is not queued, since a later flush could not tell whose it
            // is.
            QCoro::Task<> adding = _pendingCompletionQueue().add(record);
            co_await std::move(adding);
        }
        // 8.
        for (int attempt = 0; attempt < kCompletionTries; ++attempt) {
            if (attempt > 0) {
                // The shift doubles the pause: attempt 1 waits 1000 << 0 = 1000 ms, attempt 2
                // waits 2000 ms and attempt 3 waits 4000 ms.
                QCoro::Task<> waiting = AppClock::instance().delay(milliseconds(1000 << (attempt - 1)));
                co_await std::move(waiting);
            }
            QCoro::Task<CompletionSendResult> sending = _sendCompletion(record, authorization, generation);
            const CompletionSendResult result = co_await std::move(sending);
            // An answer that stored the record without counting the episode as completed settles
            // the matter too: the tries end and the record leaves the queue.
            if (result == CompletionSendResult::confirmed || result == CompletionSendResult::notCompleted) {
                succeeded = true;
                break;
            }
        }
        // 9.
        if (succeeded && attributable) {
            // Reached after success only. When the tries are used up, the record stays queued for
            // a later flush.
            QCoro::Task<> removing = _pendingCompletionQueue().remove(record);
            co_await std::move(removing);
        }
    } catch (...) {
        // 10.
        _completionsInFlight.remove(key);
        throw;
    }
    // Has to come before the flush below, which would otherwise skip this very record as still in
    // flight.
    _completionsInFlight.remove(key);
    // 11. A record without identity that never went through is dropped.
    if (succeeded || attributable)
        flushPendingCompletions();
}

QCoro::Task<QString> AudioPlayerService::_guestDeviceIdWithin(milliseconds limit) {
    const SharedResult<QString> outcome;
    // Whichever comes first: the registration's answer or the time-out (which leaves the record without identity).
    AppClock::instance().singleShot(limit, outcome.lifetime(), [outcome] { outcome.setValue(QString()); });
    // The result is passed as a parameter and not captured: captures live in the temporary lambda
    // object, which is gone after this statement, while parameters are copied into the coroutine's
    // own frame.
    startDetached([](SharedResult<QString> outcome) -> QCoro::Task<> {
        QString id;
        try {
            QCoro::Task<QString> ensuring = GuestDeviceService::ensure();
            id = co_await std::move(ensuring);
        } catch (...) {
            debugPrint(QStringLiteral("Guest device id for a completion failed: ") +
                       LogUtils::errorText(std::current_exception()));
        }
        // Set after a failure too, with an empty id, so the waiting side need not sit out the rest
        // of the time limit.
        outcome.setValue(id);
    }(outcome));
    QCoro::Task<QString> waiting = outcome.result();
    QString id = co_await std::move(waiting);
    co_return id;
}

// Sends one completion once and sorts the answer into failed, notCompleted or confirmed. Identity
// comes from the arguments alone, so the first sends and the later resends can share it.
QCoro::Task<CompletionSendResult> AudioPlayerService::_sendCompletion(PendingCompletion record, QString authorization,
                                                                      int generation) {
    qy::ordered_json body = qy::ordered_json::object();
    body["episodeId"] = utf8(record.episodeId);
    body["currentDuration"] = record.seconds;
    if (!record.albumId.isEmpty())
        body["albumId"] = utf8(record.albumId);
    if (record.platformType)
        body["platformType"] = *record.platformType;
    if (authorization.isEmpty() && !record.deviceId.isEmpty())
        body["deviceId"] = utf8(record.deviceId);
    // The header the record was made under, also when it is empty: a session that changed since must not take
    // over the completion.
    NetOptions options;
    options.headers.append({QByteArray("Authorization"), authorization.toUtf8()});
    options.extra.insert(NetExtra::silentError, true);
    PlayHistoryRepository repository;
    QCoro::Task<PlayHistoryBean> sending = repository.addOneAudioPlayHistory(std::move(body), options);
    const PlayHistoryBean answer = co_await std::move(sending);
    // The id is tested first, since the other fields mean nothing without a stored record. With an
    // id, a count of 0 and finished unset gives notCompleted; a count of 1 or finished set goes on
    // to the mark below.
    if (!answer.id || answer.id->isEmpty())
        co_return CompletionSendResult::failed;
    if (answer.completedCount < 1 && !answer.finished)
        co_return CompletionSendResult::notCompleted;
    FinishedEpisodesService::instance().markFinished(record.episodeId, generation);
    co_return CompletionSendResult::confirmed;
}

// Called by the queue for a stored record. The record holds the token's subject but not the token,
// so the current header is used, and that is allowed only after the record is found to belong to
// the current identity.
QCoro::Task<CompletionSendResult> AudioPlayerService::_resendCompletion(PendingCompletion record) {
    const QString authorization = _currentAuthorization();
    const CompletionIdentity identity =
        identityOf(authorization, UserData::instance().getStringValue(PrefKeys::myDefId));
    if (!record.belongsTo(identity) || _completionsInFlight.contains(record.key()))
        co_return CompletionSendResult::skipped;
    QCoro::Task<CompletionSendResult> sending =
        _sendCompletion(record, authorization, FinishedEpisodesService::instance().generation());
    const CompletionSendResult result = co_await std::move(sending);
    co_return result;
}

// Returns at once; the flush runs detached, so callers neither wait for it nor learn its outcome.
void AudioPlayerService::flushPendingCompletions() {
    startDetached(_pendingCompletionQueue().flush());
}

PendingCompletionQueue &AudioPlayerService::_pendingCompletionQueue() {
    // Created on first use and then kept. The queue gets its sending, current identity, loading
    // and storing as callbacks, two of which capture this; the service owns the queue.
    if (!_pendingCompletions) {
        _pendingCompletions = std::make_unique<PendingCompletionQueue>(
            [this](PendingCompletion record) { return _resendCompletion(std::move(record)); },
            [this] {
                // Worked out anew at each call, so a queue that was created for a guest sees a
                // later sign-in.
                return identityOf(_currentAuthorization(), UserData::instance().getStringValue(PrefKeys::myDefId));
            },
            []() -> QCoro::Task<QString> {
                // Throws instead of returning text, so preferences that are not open yet are not
                // mistaken for an empty queue.
                if (!UserData::instance().isOpen())
                    throw StateError(QStringLiteral("UserData not ready"));
                co_return UserData::instance().getStringValue(PrefKeys::pendingCompletionsV1);
            },
            [](QString text) -> QCoro::Task<> {
                QCoro::Task<bool> writing =
                    UserData::instance().setStringValueChecked(PrefKeys::pendingCompletionsV1, text);
                // A write that reports false becomes an exception; otherwise the queue would take
                // the text as stored.
                if (!co_await std::move(writing))
                    throw StateError(QStringLiteral("preferences write failed"));
            });
    }
    return *_pendingCompletions;
}
