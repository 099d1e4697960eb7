/*
 * Shows the audio engine's current item and controls its playback, with the podcast row, comments
 * and action bar around it. Data comes from the engine and the view model: their signals update a
 * few members, and _render or one of its narrower parts writes these to the widgets. _build has to
 * run before anything is drawn, because the draw methods use its widgets unchecked. Waiting work
 * runs in detached coroutines, which check after a wait that the page still exists and is open.
 * _dispose ends the page's listening, which can happen well before the object is deleted.
 */
#include "screen/play/audio_playing_page.h"

#include "bean/audio_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "dialog/chapter_list_dialog.h"
#include "dialog/playback_speed_picker_dialog.h"
#include "interfaces/app_lifecycle.h"
#include "navigate/navigate_utils.h"
#include "plugin_registry.h"
#include "repository/episode_repository.h"
#include "repository/livestream_repository.h"
#include "route/page_stack.h"
#include "screen/play/audio_playing_parts.h"
#include "screen/play/comment_input_box.h"
#include "screen/play/episode_comments_panel.h"
#include "screen/play/main_play_pause_button.h"
#include "screen/play/playing_content_view.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/share_service.h"
#include "service/transcript_cache_service.h"
#include "utils/announcer.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/download_helper.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/log_utils.h"
#include "utils/media_seconds.h"
#include "utils/screen_metrics.h"
#include "vm/play/audio_playing_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/audio_error_toast_widget.h"
#include "widget/circular_progress_indicator.h"
#include "widget/playback_progress_semantics.h"
#include "widget/playback_speed_display_widget.h"
#include "widget/text_label.h"
#include "widget/view_width.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using namespace AudioPlayingParts;

namespace {
// The longest the album overlay stays up when nothing else ends it: _startAlbumLoading arms a
// single-shot timer with it.
constexpr auto kAlbumLoadingLimit = 3s;
// Counted from a player state that says playing while the overlay is up.
constexpr auto kAlbumLoadingAfterPlaying = 500ms;
constexpr auto kDeepLinkSeekDelay = 1s;
// The wait between the play request for a linked episode and reading the page's texts from the
// engine's current item.
constexpr auto kDeepLinkInitDelay = 500ms;
// How long a link's seek waits for its episode to finish loading: the engine's limit for a whole load.
constexpr auto kDeepLinkSeekPatience = 45s;
// The resting place of the error card: its lower edge lies this far above the page's bottom edge.
constexpr int kErrorCardLift = 120;
constexpr int kTopBarExtra = 30;
constexpr int kProgressRowMaxWidth = 760;
constexpr int kFunctionRowMaxWidth = 520;
const QColor kGreyText(0x88, 0x88, 0x88);
const QColor kBand(0xF4, 0xF5, 0xF7);

// A missing item, a missing key and an invalid value all read as an empty string, so callers have
// one case to test with isEmpty.
QString playingExtraText(const std::optional<MediaItem> &item, const QString &key) {
    if (!item)
        return {};
    const QVariant value = item->extras.value(key);
    return value.isValid() ? value.toString() : QString();
}

QString episodeIdOf(const std::optional<MediaItem> &item) {
    return playingExtraText(item, QStringLiteral("playingEpisodeId"));
}

bool isAlbumItem(const std::optional<MediaItem> &item) {
    return !playingExtraText(item, QStringLiteral("playingAlbumId")).isEmpty();
}

void log(const QString &text) {
    debugPrint(QStringLiteral("AudioPlayingPage: ") + text);
}

QLabel *plainLabel(const QString &name, QWidget *parent) {
    auto *label = makePlainLabel(parent);
    label->setObjectName(name);
    return label;
}

// Gives the fallback when the key is missing or its type has no conversion to T. canConvert looks
// at the types and not at the content: a text that is no number passes the test for qint64 and
// then comes out as 0.
template <typename T> T argumentOr(const QVariantMap &arg, const QString &key, T fallback) {
    const QVariant value = arg.value(key);
    if (!value.isValid() || !value.canConvert<T>())
        return fallback;
    return value.value<T>();
}
} // namespace

// Connects and remembers the connection, so that _dispose can cut it while the page object still
// lives. The class to cast the sender to is taken from the signal's member pointer; the cast is
// unchecked, so the sender has to be an object of that class. Connections made with a plain
// connect, such as those to the page's own buttons, are not in the list and last as long as the
// objects do.
template <typename Signal, typename Slot>
void AudioPlayingPage::_subscribe(const QObject *sender, Signal signal, Slot slot) {
    _subscriptions << connect(static_cast<const typename QtPrivate::FunctionPointer<Signal>::Object *>(sender), signal,
                              this, slot);
}

// Three arguments are read: EpisodeId, autoplay (true when missing) and timestamp in seconds. With
// an episode id the page fetches that episode and, with autoplay, starts it; without one it shows
// what the engine already has. Construction does not wait for any of this: the closing _render
// draws what is known, and the coroutines fill in the rest.
AudioPlayingPage::AudioPlayingPage(QVariantMap arg, QWidget *parent)
    : QWidget(parent), _arg(std::move(arg)), _viewModel(new AudioPlayingViewModel(this)) {
    setObjectName(QStringLiteral("AudioPlayingPage"));
    setAutoFillBackground(true);
    QPalette pagePalette = palette();
    pagePalette.setColor(QPalette::Window, Qt::white);
    setPalette(pagePalette);
    _albumLoadingTimer.setSingleShot(true);
    connect(&_albumLoadingTimer, &QTimer::timeout, this, [this] {
        if (_isAlbumLoading) {
            log(QStringLiteral("album loading ended after its time limit"));
            _endAlbumLoading();
        }
    });
    connect(&_sleepBadgeTimer, &QTimer::timeout, this, [this] { _renderTimer(); });
    _build();
    // A change in the view model redraws the whole page. This connection is not among the
    // subscriptions _dispose cuts, hence the test of the flag.
    connect(_viewModel, &AudioPlayingViewModel::changed, this, [this] {
        if (!_disposed)
            _render();
    });

    // 1.
    _lastUserId = UserData::instance().getStringValue(PrefKeys::id);
    _viewModel->setUserId(_lastUserId);
    log(QStringLiteral("start-up, user ") + (_lastUserId.isEmpty() ? QStringLiteral("(guest)") : _lastUserId));
    // 2.
    if (PluginRegistry::hasGlobal()) {
        if (auto *lifecycle = PluginRegistry::global().find<IAppLifecycle>())
            _subscribe(lifecycle, &IAppLifecycle::stateChanged, [this](AppLifecycleState state) {
                if (state == AppLifecycleState::resumed)
                    _checkLoginStatusChange();
            });
    }
    // 3. Each waits for the engine, so their first steps run after start-up, in this order.
    startDetached(_setupMediaItemListener());
    startDetached(_setupQueueListener());
    startDetached(_setupLoadingErrorListener());
    startDetached(_setupAreaListeners());
    // 4.
    if (AudioPlayerService *engine = _engineNow()) {
        // When the engine exists already, the live flags are read before their changes are
        // followed, so the closing _render can choose between the episode and the livestream
        // layout without waiting.
        _isLiveStream = engine->isLivestreamMode();
        _userPausedLivestream = engine->userPausedLivestream();
        _livestreamWaitingForNetwork = engine->livestreamWaitingForNetwork();
        _subscribe(engine, &AudioPlayerService::isLiveStreamChanged, [this](bool live) {
            // A repeated value is dropped. A real change reaches the function row, the podcast row
            // and the action bar, so it takes a full _render; the two flags below affect the main
            // button and the cover's loading mark, for which _renderPlayerState is enough.
            if (!_disposed && live != _isLiveStream) {
                _isLiveStream = live;
                _render();
            }
        });
        _subscribe(engine, &AudioPlayerService::userPausedLivestreamChanged, [this](bool paused) {
            if (!_disposed && paused != _userPausedLivestream) {
                _userPausedLivestream = paused;
                _renderPlayerState();
            }
        });
        _subscribe(engine, &AudioPlayerService::livestreamWaitingForNetworkChanged, [this](bool waiting) {
            if (!_disposed && waiting != _livestreamWaitingForNetwork) {
                _livestreamWaitingForNetwork = waiting;
                _renderPlayerState();
            }
        });
    }
    // 5. The cover's rotation lives in the cover view, stopped until the player plays.
    // 6.
    const QString episodeId = argumentOr<QString>(_arg, QStringLiteral("EpisodeId"), QString());
    const bool autoplay = argumentOr<bool>(_arg, QStringLiteral("autoplay"), true);
    // A link's time outside what any episode can hold reads as no time at all: no seek.
    const qint64 timestamp =
        MediaSeconds::plausible(argumentOr<qint64>(_arg, QStringLiteral("timestamp"), 0)).value_or(0);
    if (!episodeId.isEmpty()) {
        log(QStringLiteral("deep link to episode ") + episodeId);
        startDetached(_playEpisodeFromDeeplinkAndInitialize(episodeId, autoplay, timestamp));
    } else {
        log(QStringLiteral("showing the current playback"));
        _initializeFromCurrentPlayback();
    }
    // 7.
    _subscribe(_content->verticalScrollBar(), &QScrollBar::valueChanged,
               [this](int offset) { _viewModel->changeBarBackground(offset); });
    _render();
}

// Covers a page that is deleted without having left a navigator first; after an earlier _dispose
// the call does nothing.
AudioPlayingPage::~AudioPlayingPage() {
    _dispose();
}

// Makes the page passive without deleting it. The flag is set first, so a coroutine that is still
// waiting returns at its next check; then the engine, lifecycle and scroll bar connections are cut
// and the timers and the cover's rotation stop. Nothing here sets the flag back, so a disposed
// page cannot be brought to life again by showing it.
void AudioPlayingPage::_dispose() {
    if (_disposed)
        return;
    _disposed = true;
    for (const QMetaObject::Connection &connection : std::as_const(_subscriptions))
        disconnect(connection);
    _subscriptions.clear();
    _albumLoadingTimer.stop();
    _sleepBadgeTimer.stop();
    if (_cover)
        _cover->setSpinning(false);
}

// A page leaves its navigator before it is deleted: it stops listening at once.
void AudioPlayingPage::_watchNavigator() {
    // The parent has to be the PageStack by now, which is why showEvent calls this on the first
    // show and the constructor does not. Under another kind of parent nothing is watched, and the
    // page is disposed of by its destructor.
    auto *stack = qobject_cast<PageStack *>(parentWidget());
    if (!stack)
        return;
    _subscribe(stack, &PageStack::stackChanged, [this] {
        // The parent is read again at each change: the page counts as closed when a stack is still
        // its parent but no longer holds it. A page that is merely covered by another one stays
        // held and goes on listening.
        auto *navigator = qobject_cast<PageStack *>(parentWidget());
        if (navigator && !navigator->holds(this))
            _dispose();
    });
}

// Can be null, so callers test the result. Code that has to have the engine waits for it in
// _engineWhileOpen instead.
AudioPlayerService *AudioPlayingPage::_engineNow() const {
    return AudioPlayingViewModel::engine();
}

std::optional<MediaItem> AudioPlayingPage::_currentItem() const {
    const AudioPlayerService *engine = _engineNow();
    return engine ? engine->mediaItem() : std::nullopt;
}

// The first show has its own path: the page has its parent by then, so the navigator can be
// watched and the sizes worked out. Later shows only check the sign-in state. Qt also sends a show
// event when a minimised window comes back, and that takes the later path too.
void AudioPlayingPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!_shownOnce) {
        _shownOnce = true;
        _watchNavigator();
        _applyMetrics();
        return;
    }
    // Back on top after another page: the user may have signed in or out there.
    _checkLoginStatusChange();
}

// --- start-up

void AudioPlayingPage::_initializeFromCurrentPlayback() {
    startDetached(_initializeFromCurrentPlaybackAsync());
}

// The engine, once it exists; none when the page closed meanwhile.
QCoro::Task<AudioPlayerService *> AudioPlayingPage::_engineWhileOpen() {
    // Both tests after the wait are needed: the pointer catches a page that was deleted, the flag
    // one that was closed but still exists. The pointer comes first, since the flag of a deleted
    // page must not be read.
    const QPointer<AudioPlayingPage> self(this);
    QCoro::Task<AudioPlayerService *> instance = AudioPlayerService::getInstance();
    AudioPlayerService *engine = co_await std::move(instance);
    if (!self || self->_disposed)
        co_return nullptr;
    co_return engine;
}

// Fills the view model from whatever the engine is playing. An episode id that is already set is
// kept, while the podcast id, the title and the text and video addresses are overwritten and
// become empty when there is no item. The queries come after that because they read the two ids.
QCoro::Task<> AudioPlayingPage::_initializeFromCurrentPlaybackAsync() {
    QCoro::Task<AudioPlayerService *> open = _engineWhileOpen();
    AudioPlayerService *engine = co_await std::move(open);
    if (!engine)
        co_return;
    const std::optional<MediaItem> item = _currentItem();
    // 1.
    if (_viewModel->episodeId().isEmpty())
        _viewModel->setEpisodeId(episodeIdOf(item));
    // 2.
    _viewModel->podcastId = playingExtraText(item, QStringLiteral("playingPodcastId"));
    _viewModel->playingTextUrl = playingExtraText(item, QStringLiteral("playingTextUrl"));
    _viewModel->webTitle = item ? item->title : QString();
    _viewModel->playingVideoUrl = playingExtraText(item, QStringLiteral("playingVideoUrl"));
    // 3.
    _queryForCurrentIds();
    _render();
}

// Needs both ids; with either one empty it logs and sends nothing. The requests are started
// together and not waited for, so their answers can arrive in any order and none may count on
// another being there.
void AudioPlayingPage::_queryForCurrentIds() {
    if (_viewModel->podcastId.isEmpty() || _viewModel->episodeId().isEmpty()) {
        log(QStringLiteral("no ids to query (episode \"") + _viewModel->episodeId() + QStringLiteral("\", podcast \"") +
            _viewModel->podcastId + QStringLiteral("\")"));
        return;
    }
    if (!_disposed) {
        startDetached(_viewModel->queryEpisodeIsCollect());
        startDetached(_viewModel->queryPodcastSubscribe());
        startDetached(_viewModel->queryPodcastDetails(this));
        startDetached(_viewModel->queryCommentList(this));
    }
    startDetached(_viewModel->queryEpisodeDownloadState());
}

// Fetches the linked episode, hands it to the engine and then fills the page. Failures have two
// levels: a failed play request is logged and the page is filled all the same, while a failed
// fetch leaves through the outer catch, and step 6 shows the current playback instead. The id is
// passed by value because the coroutine runs on after the caller's string is gone.
QCoro::Task<> AudioPlayingPage::_playEpisodeFromDeeplinkAndInitialize(QString episodeId, bool autoplay,
                                                                      qint64 timestamp) {
    const QPointer<AudioPlayingPage> self(this);
    bool failed = false;
    try {
        // 1. An id the repository refuses as a path segment ("..") reads as a failed fetch.
        EpisodeRepository repository;
        QCoro::Task<AudioBean> fetching = repository.queryEpisodeByEpisodeId(episodeId);
        const AudioBean episode = co_await std::move(fetching);
        if (!self || _disposed)
            co_return;
        // A bean without an id counts as a failed fetch. Throwing sends it down the same path as
        // an exception from the repository.
        if (!episode.id || episode.id->isEmpty())
            throw std::runtime_error("the episode could not be fetched");
        // 2.
        _viewModel->setEpisodeId(episodeId);
        // Both ids are set before the play request. When the engine then announces an item with
        // these ids, _processMediaItem finds nothing new and skips updateAllStates; the queries
        // are sent by step 5 instead.
        _viewModel->podcastId = episode.podcastId.value_or(QString());
        // 3.
        const MediaItem item = AppUtils::convertAudioBeanToMediaItemBean(episode);
        // 4.
        if (autoplay) {
            try {
                QCoro::Task<AudioPlayerService *> instance = AudioPlayerService::getInstance();
                AudioPlayerService *engine = co_await std::move(instance);
                if (!self || _disposed)
                    co_return;
                engine->playMediaItem(item);
                // Detached, so filling the page does not wait until the episode has loaded, which
                // may take many seconds.
                if (timestamp > 0)
                    startDetached(_seekWhenLoaded(episodeId, timestamp));
            } catch (const std::exception &e) {
                log(QStringLiteral("playing the linked episode failed: ") + QString::fromUtf8(e.what()));
            }
        }
        // 5.
        QCoro::Task<> pause = AppClock::instance().delay(kDeepLinkInitDelay);
        co_await std::move(pause);
        if (!self || _disposed)
            co_return;
        // Takes the title and the addresses from the engine's current item, so it has to come
        // after the play request and the pause.
        QCoro::Task<> init = _initializeUIDataFromIDs();
        co_await std::move(init);
    } catch (const std::exception &e) {
        log(QStringLiteral("deep link start failed: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    // 6.
    if (failed && self && !_disposed)
        _initializeFromCurrentPlayback();
}

// The link's seek, a second after the play request. A source that has not loaded by then would lose a seek
// made at once (the load would set its own start), so the seek waits until the linked episode is the player's
// loaded item; it gives up when another episode takes its place or the load does not end in time.
QCoro::Task<> AudioPlayingPage::_seekWhenLoaded(QString episodeId, qint64 seconds) {
    const QPointer<AudioPlayingPage> self(this);
    QCoro::Task<> wait = AppClock::instance().delay(kDeepLinkSeekDelay);
    co_await std::move(wait);
    // The deadline is set after the first delay, so the seek gives up about 46 seconds after the
    // play request: 1 second of delay and 45 of patience.
    const qint64 deadline = AppClock::instance().monotonicMs() + milliseconds(kDeepLinkSeekPatience).count();
    while (self && !_disposed) {
        AudioPlayerService *engine = _engineNow();
        if (!engine)
            co_return;
        // The episode id is read from the tag of the loaded source, because the processing state
        // alone does not say whose it is: a ready state may still belong to the episode played
        // before.
        const std::optional<AudioSource> source = engine->player().currentSource();
        const QString loadedEpisode =
            source ? source->tag.extras.value(QStringLiteral("playingEpisodeId")).toString() : QString();
        const AudioProcessingState state = engine->player().processingState();
        const bool loaded = state == AudioProcessingState::ready || state == AudioProcessingState::buffering ||
                            state == AudioProcessingState::completed;
        if (loadedEpisode == episodeId && loaded) {
            // The link's time is in seconds, the engine's in milliseconds: 90 becomes 90000.
            QCoro::Task<> seeking = engine->seek(milliseconds(seconds * 1000));
            co_await std::move(seeking);
            co_return;
        }
        const QString current = episodeIdOf(engine->mediaItem());
        // An empty id does not end the wait, since it only means that no episode has been
        // announced yet. A different id does, because the seek would then land in the wrong
        // episode.
        if (!current.isEmpty() && current != episodeId) {
            log(QStringLiteral("the linked seek gave up: another episode is playing"));
            co_return;
        }
        if (AppClock::instance().monotonicMs() > deadline) {
            log(QStringLiteral("the linked seek gave up: the episode did not load"));
            co_return;
        }
        QCoro::Task<> poll = AppClock::instance().delay(100ms);
        co_await std::move(poll);
    }
}

// The counterpart of _initializeFromCurrentPlaybackAsync for a linked episode. It leaves both ids
// alone, because they were set from the fetched episode, and takes only the title and the
// addresses from the current item before it sends the queries.
QCoro::Task<> AudioPlayingPage::_initializeUIDataFromIDs() {
    QCoro::Task<AudioPlayerService *> open = _engineWhileOpen();
    AudioPlayerService *engine = co_await std::move(open);
    if (!engine)
        co_return;
    const std::optional<MediaItem> item = _currentItem();
    _viewModel->playingTextUrl = playingExtraText(item, QStringLiteral("playingTextUrl"));
    _viewModel->webTitle = item ? item->title : QString();
    _viewModel->playingVideoUrl = playingExtraText(item, QStringLiteral("playingVideoUrl"));
    _queryForCurrentIds();
    _render();
}

// The present item is processed first, because the signal reports only later changes. There is no
// wait between the two steps, so no change announced on this thread can fall between them.
QCoro::Task<> AudioPlayingPage::_setupMediaItemListener() {
    QCoro::Task<AudioPlayerService *> open = _engineWhileOpen();
    AudioPlayerService *engine = co_await std::move(open);
    if (!engine)
        co_return;
    _processMediaItem(engine->mediaItem());
    _subscribe(engine, &BaseAudioHandler::mediaItemChanged,
               [this](const std::optional<MediaItem> &item) { _processMediaItem(item); });
}

// Brings the view model in line with an announced item. No item leaves everything as it was, and
// an empty id does not overwrite a known one, while the title and the addresses are replaced in
// any case. When the same episode of the same podcast is announced again, the texts are refreshed
// and drawn, then step 8 returns and no queries are sent.
void AudioPlayingPage::_processMediaItem(const std::optional<MediaItem> &item) {
    if (_disposed)
        return;
    // 1.
    if (!item)
        return;
    // 2.
    const QString previousEpisodeId = _viewModel->episodeId();
    // Both previous ids are copied here because step 4 overwrites them and step 8 still has to
    // compare with them.
    const QString previousPodcastId = _viewModel->podcastId;
    // 3.
    const QString episodeId = episodeIdOf(item);
    const QString podcastId = playingExtraText(item, QStringLiteral("playingPodcastId"));
    // 4.
    if (!episodeId.isEmpty() && episodeId != _viewModel->episodeId()) {
        // Details of the former podcast must not stay with the new ids. Until the new details
        // arrive, share refuses with a toast and the comments are switched off.
        _viewModel->podcastDetails.reset();
        _viewModel->setEpisodeId(episodeId);
    }
    if (!podcastId.isEmpty() && podcastId != _viewModel->podcastId) {
        _viewModel->podcastDetails.reset();
        _viewModel->podcastId = podcastId;
    }
    // 5.
    _viewModel->playingTextUrl = playingExtraText(item, QStringLiteral("playingTextUrl"));
    _viewModel->webTitle = item->title;
    _viewModel->playingVideoUrl = playingExtraText(item, QStringLiteral("playingVideoUrl"));
    // 6.
    const QString livestreamId = playingExtraText(item, QStringLiteral("livestreamId"));
    // An empty id and a missing one both mean that no channel is playing. The favourite mark is
    // asked for when the channel changes, not each time the same channel is announced.
    const std::optional<QString> live = livestreamId.isEmpty() ? std::nullopt : std::optional<QString>(livestreamId);
    if (live != _livestreamId) {
        _livestreamId = live;
        if (live) {
            startDetached(_refreshLivestreamFavoriteState(*live));
        } else {
            _isLivestreamFavorite = false;
        }
    }
    _render();
    // 7.
    if (_viewModel->podcastId.isEmpty())
        return;
    // 8.
    if (!previousPodcastId.isEmpty() && episodeId == previousEpisodeId && podcastId == previousPodcastId)
        return;
    // 9.
    startDetached(_viewModel->updateAllStates(this));
}

// Decides when the album overlay is up. It starts when the item belongs to an album but the queue
// holds at most one entry. It ends with whatever comes first: a queue of two or more, half a
// second after the player reports playing, a loading error or the three-second limit. An album of
// a single episode never fills the queue, so playing or the limit ends it.
QCoro::Task<> AudioPlayingPage::_setupQueueListener() {
    QCoro::Task<AudioPlayerService *> open = _engineWhileOpen();
    AudioPlayerService *engine = co_await std::move(open);
    if (!engine)
        co_return;
    // 1.
    if (isAlbumItem(engine->mediaItem()) && engine->queue().size() <= 1) {
        log(QStringLiteral("an album's play list is still loading"));
        _startAlbumLoading();
    }
    // 2.
    _subscribe(engine, &BaseAudioHandler::mediaItemChanged, [this](const std::optional<MediaItem> &item) {
        const AudioPlayerService *engine = _engineNow();
        if (item && !_isAlbumLoading && isAlbumItem(item) && engine && engine->queue().size() <= 1 && !_disposed)
            _startAlbumLoading();
    });
    // 3.
    _subscribe(engine, &BaseAudioHandler::queueChanged, [this](const QList<MediaItem> &queue) {
        // A queue of one entry or none says nothing about the album, so it leaves the overlay and
        // its time limit alone.
        if (queue.size() > 1) {
            _albumLoadingTimer.stop();
            if (!_disposed && _isAlbumLoading)
                _endAlbumLoading();
        }
    });
    _subscribe(engine, &AudioPlayerService::playerStateChanged, [this](const PlayerState &state) {
        if (!state.playing || !_isAlbumLoading)
            return;
        // The overlay can end by another path within the half second, so the flag is read again
        // when the time is up. Several playing states in one loading each start such a shot; the
        // first one ends the overlay and the others find the flag cleared.
        AppClock::instance().singleShot(kAlbumLoadingAfterPlaying, this, [this] {
            if (!_disposed && _isAlbumLoading)
                _endAlbumLoading();
        });
    });
}

// The flag has to be set before drawing, since _renderAlbumLoading reads it. The time limit is
// armed here so that the overlay goes away even when no queue, no playing state and no error
// arrives.
void AudioPlayingPage::_startAlbumLoading() {
    _isAlbumLoading = true;
    _albumLoadingTimer.stop();
    AppClock::instance().start(_albumLoadingTimer, kAlbumLoadingLimit);
    _renderAlbumLoading();
}

void AudioPlayingPage::_endAlbumLoading() {
    _isAlbumLoading = false;
    _albumLoadingTimer.stop();
    _renderAlbumLoading();
}

QCoro::Task<> AudioPlayingPage::_setupLoadingErrorListener() {
    QCoro::Task<AudioPlayerService *> open = _engineWhileOpen();
    AudioPlayerService *engine = co_await std::move(open);
    if (!engine)
        co_return;
    // An error raised before the page opened is taken over here, because the signal tells only of
    // later changes.
    _setLoadingError(engine->currentLoadingError());
    _subscribe(engine, &AudioPlayerService::loadingErrorChanged,
               [this](const std::optional<LoadingError> &error) { _setLoadingError(error); });
}

// An empty value takes the card down. An error also ends the album overlay at once instead of
// leaving it up until its time limit.
void AudioPlayingPage::_setLoadingError(const std::optional<LoadingError> &error) {
    if (_disposed)
        return;
    _loadingError = error;
    if (error) {
        _albumLoadingTimer.stop();
        if (_isAlbumLoading)
            _endAlbumLoading();
    }
    _renderErrorCard();
}

// Gives the draw methods their engine. Until _engine is set here, speed, mode and sleep timer are
// drawn with defaults: 1.0, sequential and no timer. The current values are copied before the
// signals are followed, and one full _render then shows them.
QCoro::Task<> AudioPlayingPage::_setupAreaListeners() {
    QCoro::Task<AudioPlayerService *> open = _engineWhileOpen();
    AudioPlayerService *engine = co_await std::move(open);
    if (!engine)
        co_return;
    _engine = engine;
    _playerState = engine->playerState();
    _position = engine->currentPosition();
    // An unknown duration is kept as zero, which _renderProgress reads as nothing to seek in.
    _duration = engine->duration().value_or(0ms);
    // Position ticks touch the texts and the slider only.
    _subscribe(engine, &AudioPlayerService::positionChanged, [this](milliseconds position) {
        _position = position;
        _renderProgress();
    });
    _subscribe(engine, &AudioPlayerService::durationChanged, [this](std::optional<milliseconds> duration) {
        _duration = duration.value_or(0ms);
        _renderProgress();
    });
    // The engine's state as it is when the announcement arrives: an announcement may come after a later change
    // (the end of the last item stops the player while its end is still being announced).
    _subscribe(engine, &AudioPlayerService::playerStateChanged, [this, engine](const PlayerState &) {
        _playerState = engine->playerState();
        _renderPlayerState();
    });
    // The page keeps no copies of mode, speed and timer. The draw methods read them from _engine,
    // so the values sent with these signals are left unused.
    _subscribe(engine, &AudioPlayerService::playbackModeChanged, [this](PlaybackMode) { _renderMode(); });
    _subscribe(engine, &AudioPlayerService::playbackSpeedChanged, [this](double) { _renderSpeed(); });
    _subscribe(engine, &AudioPlayerService::stopAfterCurrentChanged, [this](bool) { _renderTimer(); });
    _subscribe(engine, &AudioPlayerService::sleepTimerEndsAtChanged,
               [this](const std::optional<QDateTime> &) { _renderTimer(); });
    _render();
}

// Called when the page is shown again and when the app resumes. The stored id is compared with the
// last one seen, so a call without a change costs almost nothing. Signing in, signing out and
// switching users all count as changes, with the empty id standing for a guest.
void AudioPlayingPage::_checkLoginStatusChange() {
    if (_disposed)
        return;
    const QString id = UserData::instance().getStringValue(PrefKeys::id);
    if (id == _lastUserId)
        return;
    log(QStringLiteral("the signed-in user changed"));
    _lastUserId = id;
    _viewModel->setUserId(id);
    _viewModel->onLoginStatusChanged(this);
}

// Runs when another channel starts. The id is passed by value, so it still names the channel that
// was asked about when the answer arrives.
QCoro::Task<> AudioPlayingPage::_refreshLivestreamFavoriteState(QString livestreamId) {
    const QPointer<AudioPlayingPage> self(this);
    LivestreamRepository repository;
    QCoro::Task<bool> asking = repository.queryLivestreamIsFavorite(livestreamId);
    const bool favorite = co_await std::move(asking);
    // An answer for a channel the page has left is dropped.
    if (!self || _disposed || _livestreamId != livestreamId)
        co_return;
    _isLivestreamFavorite = favorite;
    _renderActionBar();
}

// The busy flag is lock and display in one: a second tap returns at once while a request runs, and
// the button is drawn busy and disabled. After the answer the flag is cleared even when the page
// has moved to another channel; the mark changes only when the channel is still the same.
QCoro::Task<> AudioPlayingPage::toggleLivestreamFavorite() {
    if (!_livestreamId || _livestreamId->isEmpty() || _livestreamFavoriteBusy)
        co_return;
    const QPointer<AudioPlayingPage> self(this);
    // A copy, because _livestreamId can change while the request is under way.
    const QString remembered = *_livestreamId;
    _livestreamFavoriteBusy = true;
    _renderActionBar();
    LivestreamRepository repository;
    QCoro::Task<std::optional<bool>> toggling = repository.addOrCancelLivestreamFavorite(remembered);
    const std::optional<bool> answer = co_await std::move(toggling);
    if (!self || _disposed)
        co_return;
    _livestreamFavoriteBusy = false;
    // A failed request says nothing about the channel: the mark stays as it was.
    if (answer && _livestreamId == remembered)
        _isLivestreamFavorite = *answer;
    _renderActionBar();
}

// --- controls

void AudioPlayingPage::playStartAudio(const std::optional<PlayerState> &state) {
    AudioPlayerService *engine = _engineNow();
    // There is no state until _setupAreaListeners has read one from the engine; a tap before that
    // is dropped.
    if (!state)
        return;
    // Playing is tested before the processing state, so a player that is playing but still loads
    // or buffers is paused as well.
    if (state->playing) {
        if (engine)
            startDetached(engine->pauseWithDuration());
        Announcer::announce(this, QStringLiteral("已暂停"));
        return;
    }
    // From here the player is not playing. Ready and idle start it directly, buffering and
    // completed do so only with a current item, and a source that is still loading ignores the
    // tap.
    switch (state->processingState) {
    case AudioProcessingState::ready:
    case AudioProcessingState::idle:
        if (engine)
            startDetached(engine->play());
        Announcer::announce(this, QStringLiteral("播放中"));
        break;
    case AudioProcessingState::buffering:
    case AudioProcessingState::completed:
        if (engine && engine->mediaItem()) {
            startDetached(engine->play());
            Announcer::announce(this, QStringLiteral("播放中"));
        }
        break;
    case AudioProcessingState::loading:
        break;
    }
}

// The main button's action while a livestream waits for the network. playStartAudio would take a
// player that is not playing as one to be started; here the tap has to end the wait, so pause is
// sent directly.
void AudioPlayingPage::_stopLiveWait() {
    if (AudioPlayerService *engine = _engineNow())
        startDetached(engine->pause());
    Announcer::announce(this, QStringLiteral("已暂停"));
}

// Turns the slider's fraction into a whole second, rounded down: 0.5 of 125 seconds is 62.5, so
// the seek goes to 62000 ms. With an unknown duration the result is 0.
void AudioPlayingPage::_seekFromSlider(double value) {
    AudioPlayerService *engine = _engineNow();
    if (!engine)
        return;
    const qint64 d = _duration.count() / 1000;
    const qint64 target = qint64(value * double(d));
    startDetached(engine->seek(milliseconds(target * 1000)));
    if (!AudioPlayerService::isUpdate)
        startDetached(engine->updatePlayHistoryToServer());
}

// The step behind the accessible increase and decrease of the progress row. It counts in whole
// seconds and stays within the episode: from second 8 of 100 a step of -15 goes to 0, and from
// second 95 a step of 15 goes to 100.
void AudioPlayingPage::_seekBy(int seconds) {
    AudioPlayerService *engine = _engineNow();
    if (!engine)
        return;
    const qint64 d = _duration.count() / 1000;
    const qint64 p = _position.count() / 1000;
    const qint64 target = std::clamp<qint64>(p + seconds, 0, d);
    startDetached(engine->seek(milliseconds(target * 1000)));
}

// Shares the playing channel or the current episode. The episode path refuses with a toast until
// the episode id and the podcast's details with a name are there and the item agrees with the view
// model about the podcast, so a share is not put together from two different programmes.
QCoro::Task<> AudioPlayingPage::share() {
    const QPointer<AudioPlayingPage> self(this);
    // Read before the first wait, while the button certainly exists.
    const std::optional<QRect> anchor = ShareService::getShareButtonRect(QPointer<QWidget>(shareButton()));
    const std::optional<MediaItem> item = _currentItem();
    if (_isLiveStream && _livestreamId && !_livestreamId->isEmpty()) {
        _viewModel->setSharing(true);
        const QString name = item ? item->title : QStringLiteral("直播频道");
        const std::optional<QString> description = item ? std::optional<QString>(item->artist) : std::nullopt;
        // The error is held back so that the sharing flag is cleared after success and failure
        // alike; then it goes on to the caller. The pointer is tested before the flag is cleared
        // because the view model is a child of the page and goes with it.
        std::exception_ptr error;
        try {
            QCoro::Task<> sharing = ShareService::instance().shareLivestream(description, *_livestreamId, name, anchor);
            co_await std::move(sharing);
        } catch (...) {
            error = std::current_exception();
        }
        if (self)
            _viewModel->setSharing(false);
        if (error)
            std::rethrow_exception(error);
        co_return;
    }
    if (_viewModel->episodeId().isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("节目信息加载中，请稍后重试"));
        co_return;
    }
    if (!_viewModel->podcastDetails) {
        AppUtils::instance().showToast(QStringLiteral("播客信息正在加载中，请稍等片刻再分享"));
        co_return;
    }
    if (_viewModel->podcastDetails->name.value_or(QString()).isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("播客信息不完整，请稍等片刻再分享"));
        co_return;
    }
    const QString itemPodcast = playingExtraText(item, QStringLiteral("playingPodcastId"));
    // While the episode changes, the engine's item can be ahead of the view model. Two different
    // ids show that state; an empty id on either side is not taken as a conflict.
    if (!itemPodcast.isEmpty() && !_viewModel->podcastId.isEmpty() && itemPodcast != _viewModel->podcastId) {
        AppUtils::instance().showToast(QStringLiteral("节目信息正在同步中，请稍等片刻再分享"));
        co_return;
    }
    _viewModel->setSharing(true);
    AudioBean episode;
    episode.id = _viewModel->episodeId();
    episode.name = item ? item->title : QStringLiteral("当前播放节目");
    episode.description = playingExtraText(item, QStringLiteral("playingDescription"));
    episode.podcast = _viewModel->podcastDetails;
    // No album and an empty album id are kept apart: without a valid entry nothing is passed,
    // while an empty text goes on as an empty string.
    std::optional<QString> albumId;
    if (item && item->extras.contains(QStringLiteral("playingAlbumId")) &&
        item->extras.value(QStringLiteral("playingAlbumId")).isValid())
        albumId = item->extras.value(QStringLiteral("playingAlbumId")).toString();
    std::exception_ptr error;
    try {
        QCoro::Task<> sharing = ShareService::instance().shareEpisode(episode, albumId, anchor);
        co_await std::move(sharing);
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        _viewModel->setSharing(false);
    if (error)
        std::rethrow_exception(error);
}

// Opens the handout in the web page, with the cached file's path added when the cache has one. The
// address, title and episode id are taken before the cache is asked, so a change of episode during
// that wait does not mix two episodes. An address the resolver has no answer for is used as it is.
QCoro::Task<> AudioPlayingPage::openHandout() {
    const QPointer<AudioPlayingPage> self(this);
    const QString textUrl = _viewModel->playingTextUrl;
    if (textUrl.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("暂无讲义"));
        co_return;
    }
    QVariantMap arguments{
        {QStringLiteral("webUrl"), CdnBaseUrlResolver::instance().resolve(textUrl).value_or(textUrl)},
        {QStringLiteral("webTitle"), _viewModel->webTitle},
        {QStringLiteral("enableFontSizeControl"), true},
    };
    const QString episodeId = _viewModel->episodeId();
    if (!episodeId.isEmpty()) {
        QCoro::Task<bool> checking = TranscriptCacheService::instance().exists(episodeId);
        const bool cached = co_await std::move(checking);
        if (cached)
            arguments.insert(QStringLiteral("webLocalFilePath"), TranscriptCacheService::instance().pathFor(episodeId));
    }
    // The check stands after the cache wait and outside the id test, so a page closed meanwhile
    // does not push another page.
    if (!self || _disposed)
        co_return;
    QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(QStringLiteral("/web"), arguments);
    co_await std::move(pushing);
}

// The video address is tested first, so a tap without one shows the toast and leaves the audio
// playing.
void AudioPlayingPage::openVideoVersion() {
    if (_viewModel->playingVideoUrl.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("暂无可播放的视频"));
        return;
    }
    AudioPlayerService *engine = _engineNow();
    // The audio is paused before the video page opens, so the two do not play over each other.
    if (engine && engine->isPlaying())
        startDetached(engine->pause());
    const std::optional<MediaItem> item = _currentItem();
    if (!item) {
        AppUtils::instance().showToast(QStringLiteral("无法获取节目信息"));
        return;
    }
    // The same three values a download row would take from the item, read straight from it: making the row
    // would fail for items that carry no file size (a livestream's, one restored from history).
    AudioBean video;
    video.id = playingExtraText(item, QStringLiteral("playingEpisodeId"));
    video.name = item->title;
    video.podcastId = playingExtraText(item, QStringLiteral("playingPodcastId"));
    video.fullUrl = _viewModel->playingVideoUrl;
    video.url = _viewModel->playingVideoUrl;
    video.externalUrl = _viewModel->playingTextUrl;
    video.episodeType = EpisodeTypeEnum::video;
    startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/play/video"), QVariant::fromValue(video)));
}

// The current speed goes to the sheet and the choice comes back under the same key, "data". A map
// without that key counts as 1.0. The chip is not redrawn here: the engine reports the new speed
// through playbackSpeedChanged, and _renderSpeed follows that.
QCoro::Task<> AudioPlayingPage::showPlaybackSpeedDialog(double currentSpeed) {
    const QPointer<AudioPlayingPage> self(this);
    QCoro::Task<QVariant> sheet =
        PlaybackSpeedPickerDialog::open(this, QVariantMap{{QStringLiteral("data"), currentSpeed}});
    const QVariant result = co_await std::move(sheet);
    // Closed without a choice: the speed stays.
    if (!self || _disposed || result.metaType() != QMetaType::fromType<QVariantMap>())
        co_return;
    const QVariant data = result.toMap().value(QStringLiteral("data"));
    const double speed = data.isValid() ? data.toDouble() : 1.0;
    if (AudioPlayerService *engine = _engineNow())
        engine->setPlaybackSpeed(speed);
}

QCoro::Task<> AudioPlayingPage::showPlayListDialog() {
    // The sheet returns nothing worth reading.
    QCoro::Task<QVariant> sheet = ChapterListDialog::open(this);
    co_await std::move(sheet);
}

// --- building

void AudioPlayingPage::_build() {
    // The scrolling content and the action bar share this column. The app bar, the album overlay
    // and the error card are children outside the layout, lying over the content, so they have to
    // be placed by hand in _placeOverlays after each change of size.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _content = new PlayingContentView(&_viewModel->thread(), this);
    _content->addSection(_headContentWidget());
    _content->addSection(_spaceWidget());
    _content->addSection(_authorWidget());
    _content->addSection(_spaceWidget());
    (new ViewWidth(_functionRow, [this] { _applyRowWidths(); }))->follow();
    column->addWidget(_content, 1);
    column->addWidget(_actionButtonsWidget());

    _appBar = new AppBar(this);
    connect(_appBar->backButton(), &QAbstractButton::clicked, this, [] { NavigatorProxy::instance().back(); });
    connect(_appBar->shareButton(), &QAbstractButton::clicked, this, [this] { startDetached(share()); });

    _albumOverlay = new QWidget(this);
    _albumOverlay->setObjectName(QStringLiteral("albumLoadingOverlay"));
    _albumOverlay->setAttribute(Qt::WA_StyledBackground, true);
    // The id in the selector keeps the dark background and the round corners away from the spinner
    // and the text inside.
    _albumOverlay->setStyleSheet(QStringLiteral("#albumLoadingOverlay { background: rgba(0, 0, 0, 200); "
                                                "border-radius: 10px; }"));
    auto *overlayRow = new QHBoxLayout(_albumOverlay);
    overlayRow->setContentsMargins(16, 12, 16, 12);
    overlayRow->setSpacing(10);
    auto *overlaySpinner = new CircularProgressIndicator(Qt::white, 2, _albumOverlay);
    overlaySpinner->setFixedSize(16, 16);
    auto *overlayText = makePlainLabel(QStringLiteral("正在加载专辑播放列表..."), _albumOverlay);
    overlayText->setObjectName(QStringLiteral("albumLoadingText"));
    QPalette white = overlayText->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    overlayText->setPalette(white);
    overlayText->setFont(lightTheme().font(TextRole::bodyMedium));
    overlayRow->addWidget(overlaySpinner);
    overlayRow->addWidget(overlayText);
    _albumOverlay->hide();

    _errorCard = new AudioErrorToastWidget(this);
    _errorCard->hide();
    // A child widget has no opacity of its own, so the fade animates this effect. The card owns
    // the effect, and _renderErrorCard gets it back through graphicsEffect, which relies on no
    // other kind of effect being set on the card.
    auto *opacity = new QGraphicsOpacityEffect(_errorCard);
    opacity->setOpacity(0);
    _errorCard->setGraphicsEffect(opacity);
    _errorSlide = new QPropertyAnimation(_errorCard, "pos", this);
    _errorSlide->setDuration(300);
    _errorSlide->setEasingCurve(QEasingCurve::InOutCubic);
    _errorFade = new QPropertyAnimation(opacity, "opacity", this);
    _errorFade->setDuration(200);
    // The slide ends after showing as well as after leaving, hence the test. Stopping an animation
    // does not emit finished, so an error that arrives while the card is leaving does not get its
    // card hidden.
    connect(_errorSlide, &QPropertyAnimation::finished, this, [this] {
        if (!_errorCardShown)
            _errorCard->hide();
    });
    // The card stays up after the tap; it leaves when the engine reports through
    // loadingErrorChanged that there is no error.
    _errorCard->setOnRetry([this] {
        if (AudioPlayerService *engine = _engineNow())
            startDetached(engine->retryCurrentAudio());
    });
    // Clears the page's copy and leaves the engine's error alone. The next loadingErrorChanged
    // that carries an error brings the card back.
    _errorCard->setOnClose([this] {
        _loadingError.reset();
        _renderErrorCard();
    });
}

QWidget *AudioPlayingPage::_headContentWidget() {
    auto *head = new QWidget;
    head->setObjectName(QStringLiteral("playbackArea"));
    auto *column = new QVBoxLayout(head);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(0);
    // The app bar lies over the content, so the head starts below it: the status bar, the bar's
    // own height and 30 pixels more.
    column->addSpacing(int(ScreenStatics::statusBarHeight()) + AppBar::kHeight + kTopBarExtra);

    _title = plainLabel(QStringLiteral("episodeTitle"), head);
    QFont titleFont = lightTheme().font(TextRole::titleLarge);
    titleFont.setWeight(QFont::Bold);
    _title->setFont(titleFont);
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    column->addWidget(_title);
    column->addSpacing(8);
    _description = plainLabel(QStringLiteral("episodeDescription"), head);
    _description->setFont(lightTheme().font(TextRole::bodyMedium));
    _description->setAlignment(Qt::AlignCenter);
    _description->setWordWrap(true);
    QPalette grey = _description->palette();
    grey.setColor(QPalette::WindowText, kGreyText);
    _description->setPalette(grey);
    column->addWidget(_description);
    column->addSpacing(20);

    _cover = new CoverView(head);
    hideFromAccessibility(_cover);
    column->addWidget(_cover, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    column->addWidget(_buildFunctionButtons(), 0, Qt::AlignHCenter);
    column->addSpacing(12);

    column->addWidget(_buildProgressRow(), 0, Qt::AlignHCenter);
    // The indicator and the progress row above take turns in this place: _renderFunctionRow shows
    // one and hides the other.
    _liveIndicator = new LiveIndicator(head);
    _liveIndicator->hide();
    column->addWidget(_liveIndicator);
    column->addSpacing(12);

    _mainButton = new MainPlayPauseButton;
    // The tap works from the same members _renderPlayerState drew the button from, so it answers
    // what the button shows.
    _mainButton->setOnTap([this] {
        if (_isLiveStream && _livestreamWaitingForNetwork)
            _stopLiveWait();
        else
            playStartAudio(_playerState);
    });
    _transport = new TransportRow(_mainButton, head);
    // The tap only asks the engine; the new picture is drawn when playbackModeChanged comes.
    connect(_transport->modeButton(), &QAbstractButton::clicked, this, [this] {
        if (AudioPlayerService *engine = _engineNow())
            startDetached(engine->togglePlaybackMode());
    });
    connect(_transport->previousButton(), &QAbstractButton::clicked, this,
            [this] { startDetached(_viewModel->playPreviousDoSomething(this)); });
    connect(_transport->backButton(), &QAbstractButton::clicked, this, [this] {
        if (AudioPlayerService *engine = _engineNow())
            startDetached(engine->skipBack10s());
    });
    connect(_transport->forwardButton(), &QAbstractButton::clicked, this, [this] {
        if (AudioPlayerService *engine = _engineNow())
            startDetached(engine->skipForward10s());
    });
    connect(_transport->nextButton(), &QAbstractButton::clicked, this,
            [this] { startDetached(_viewModel->playNextDoSomething(this)); });
    connect(_transport->playListButton(), &QAbstractButton::clicked, this,
            [this] { startDetached(showPlayListDialog()); });
    // These five pictures stay the same. The mode button gets its picture in _renderMode, because
    // it differs from mode to mode.
    _transport->previousButton()->setPicture(QStringLiteral(":/images/support/ic_previous_song.webp"), 28);
    _transport->nextButton()->setPicture(QStringLiteral(":/images/support/ic_next_song.webp"), 28);
    _transport->backButton()->setPicture(QStringLiteral(":/images/support/ic_replay_10.webp"), 28);
    _transport->forwardButton()->setPicture(QStringLiteral(":/images/support/ic_forward_10.webp"), 28);
    _transport->playListButton()->setPicture(QStringLiteral(":/images/support/ic_play_list.webp"), 28);
    column->addWidget(_transport);
    return head;
}

QWidget *AudioPlayingPage::_buildFunctionButtons() {
    _functionRow = new QWidget;
    _functionRow->setObjectName(QStringLiteral("functionRow"));
    auto *row = new QHBoxLayout(_functionRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _timerButton = new TimerButton(_functionRow);
    connect(_timerButton, &QAbstractButton::clicked, this,
            [this] { startDetached(_viewModel->openSleepTimerPicker(this)); });
    _handoutButton = new IconButton(QStringLiteral("handoutButton"), _functionRow);
    _handoutButton->setLabel(QStringLiteral("查看讲义"));
    connect(_handoutButton, &QAbstractButton::clicked, this, [this] { startDetached(openHandout()); });
    _videoButton = new IconButton(QStringLiteral("videoVersionButton"), _functionRow);
    _videoButton->setLabel(QStringLiteral("查看视频版本"));
    connect(_videoButton, &QAbstractButton::clicked, this, [this] { openVideoVersion(); });
    // The chip is made anew for each speed and size (its label says the speed); the host keeps its place.
    _speedHost = new QWidget(_functionRow);
    _speedHost->setObjectName(QStringLiteral("speedChipHost"));
    auto *speedLayout = new QHBoxLayout(_speedHost);
    speedLayout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *button : {static_cast<QWidget *>(_timerButton), static_cast<QWidget *>(_handoutButton),
                            static_cast<QWidget *>(_videoButton), _speedHost})
        row->addWidget(button);
    // Puts in the first stretches; _renderFunctionRow calls it again when a button appears or
    // disappears.
    _spaceFunctionButtons();
    return _functionRow;
}

QWidget *AudioPlayingPage::_buildProgressRow() {
    _progressRow = new QWidget;
    _progressRow->setObjectName(QStringLiteral("progressRow"));
    auto *row = new QHBoxLayout(_progressRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QFont digits = lightTheme().font(TextRole::bodySmall);
    digits.setStyleHint(QFont::Monospace);
    // Wide enough for times with hours, measured in the same font as the labels use, so passing
    // one hour does not cut the text.
    const int textWidth = QFontMetrics(digits).horizontalAdvance(QStringLiteral("00:00:00")) + 4;
    _positionLabel = plainLabel(QStringLiteral("positionText"), _progressRow);
    _durationLabel = plainLabel(QStringLiteral("durationText"), _progressRow);
    for (QLabel *label : {_positionLabel, _durationLabel}) {
        label->setFont(digits);
        // A fixed width: a tick changes the digits, never the row's layout.
        label->setFixedWidth(textWidth);
        QPalette grey = label->palette();
        grey.setColor(QPalette::WindowText, kGreyText);
        label->setPalette(grey);
        // The progress node says both.
        hideFromAccessibility(label);
        label->setText(QStringLiteral("00:00"));
    }
    // The texts are set towards the slider, so a short time such as "00:00" leaves its spare room
    // on the outer side.
    _positionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _durationLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _slider = new ProgressSlider;
    connect(_slider, &ProgressSlider::changeEnd, this, [this](double value) { _seekFromSlider(value); });
    _progressSemantics = new PlaybackProgressSemantics(_slider, _progressRow);
    row->addWidget(_positionLabel);
    row->addWidget(_progressSemantics, 1);
    row->addWidget(_durationLabel);
    return _progressRow;
}

// Makes a new band at each call, since a widget can have only one place and _build needs two.
QWidget *AudioPlayingPage::_spaceWidget() {
    auto *band = new QWidget;
    band->setObjectName(QStringLiteral("spaceBand"));
    band->setFixedHeight(15);
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, kBand);
    band->setPalette(palette);
    return band;
}

namespace {
// The left part of the podcast row: one button over the icon and the two lines, named by the podcast.
class AuthorArea : public QAbstractButton {
public:
    explicit AuthorArea(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("authorArea"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves this method pure, so it has to be there; it is empty because the icon
    // and the labels inside draw themselves.
    void paintEvent(QPaintEvent *) override {}
};
} // namespace

QWidget *AudioPlayingPage::_authorWidget() {
    auto *rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("authorRow"));
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto *area = new AuthorArea(rowWidget);
    makeAccessibleLeafButton(area);
    _authorArea = area;
    auto *areaRow = new QHBoxLayout(area);
    areaRow->setContentsMargins(0, 0, 0, 0);
    areaRow->setSpacing(12);
    _authorIconHost = new QWidget(area);
    _authorIconHost->setFixedSize(48, 48);
    // Lets clicks pass through to the button around it, so the icon acts as part of the area; the
    // labels below are set in the same way.
    _authorIconHost->setAttribute(Qt::WA_TransparentForMouseEvents);
    areaRow->addWidget(_authorIconHost);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _authorName = plainLabel(QStringLiteral("authorName"), area);
    QFont bold = lightTheme().font(TextRole::bodyLarge);
    bold.setWeight(QFont::Bold);
    _authorName->setFont(bold);
    _listenerCount = plainLabel(QStringLiteral("listenerCount"), area);
    _listenerCount->setFont(lightTheme().font(TextRole::bodySmall));
    for (QLabel *label : {_authorName, _listenerCount}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside a button a label would draw with the button's text colour.
        label->setForegroundRole(QPalette::WindowText);
    }
    texts->addWidget(_authorName);
    texts->addWidget(_listenerCount);
    areaRow->addLayout(texts, 1);
    row->addWidget(area, 1);
    connect(area, &QAbstractButton::clicked, this, [this] {
        const QPointer<AudioPlayingPage> self(this);
        // A coroutine keeps its parameters in its own frame, but its captures live in the lambda
        // object, which is gone when this click handler returns. The page and the id are therefore
        // passed as parameters, and the lambda captures nothing.
        auto open = [](QPointer<AudioPlayingPage> page, QString podcastId) -> QCoro::Task<> {
            QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(
                QStringLiteral("/program/details"), QVariantMap{{QStringLiteral("CategoryId"), podcastId}});
            co_await std::move(pushing);
            // The user may have subscribed or unsubscribed on the podcast's page, so the state is
            // read again on coming back, provided this page is still there.
            if (page && page->isMounted()) {
                QCoro::Task<> reading = page->viewModel()->queryPodcastSubscribe();
                co_await std::move(reading);
            }
        };
        startDetached(open(self, _viewModel->podcastId));
    });
    _subscribeButton = new IconButton(QStringLiteral("subscribeButton"), rowWidget);
    _subscribeButton->setTouchSize(QSize(84, 32));
    connect(_subscribeButton, &QAbstractButton::clicked, this,
            [this] { startDetached(_viewModel->changeSubscriptionValue()); });
    row->addWidget(_subscribeButton, 0, Qt::AlignVCenter);
    return rowWidget;
}

QWidget *AudioPlayingPage::_actionButtonsWidget() {
    _actionBar = new QWidget;
    _actionBar->setObjectName(QStringLiteral("actionBar"));
    _actionBar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(_actionBar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);
    _commentInput = new CommentInputBox(&_viewModel->thread(), _actionBar);
    _favorite = new IconButton(QStringLiteral("favoriteButton"), _actionBar);
    connect(_favorite, &QAbstractButton::clicked, this,
            [this] { startDetached(_viewModel->addOrCancelCollectEpisode()); });
    _livestreamFavorite = new IconButton(QStringLiteral("livestreamFavoriteButton"), _actionBar);
    connect(_livestreamFavorite, &QAbstractButton::clicked, this,
            [this] { startDetached(toggleLivestreamFavorite()); });
    // A widget and not a spacing, so that it can be hidden together with the stars.
    _favoriteGap = new QWidget(_actionBar);
    _favoriteGap->setFixedWidth(24);
    _download = new IconButton(QStringLiteral("downloadButton"), _actionBar);
    _download->setLabel(QStringLiteral("下载"));
    connect(_download, &QAbstractButton::clicked, this, [this] { startDetached(_viewModel->addDownloadTask()); });
    // Has no width now but must stay the first item, as the last spacing must stay the last:
    // _renderActionBar takes both as spacers by position and resizes them. With a widget at either
    // end spacerItem would give null there.
    row->addSpacing(0);
    row->addWidget(_commentInput, 1);
    row->addSpacing(8);
    row->addWidget(_favorite);
    row->addWidget(_livestreamFavorite);
    row->addWidget(_favoriteGap);
    row->addWidget(_download);
    row->addSpacing(8);
    return _actionBar;
}

// --- drawing

void AudioPlayingPage::_render() {
    if (_disposed)
        return;
    // Draws the whole page again from the members, the view model and the engine. The parts below
    // are also called singly by the signals that concern only them, so they must not count on one
    // another having run just before.
    _appBar->setAlpha(_viewModel->barAlpha);
    const bool sharing = _viewModel->isSharing;
    _appBar->shareButton()->setBusy(sharing);
    // Keeps a second tap from starting another share while one runs.
    _appBar->shareButton()->setEnabled(!sharing);
    _appBar->shareButton()->setLabel(sharing ? QStringLiteral("分享中") : QStringLiteral("分享"));
    _renderMedia();
    _renderFunctionRow();
    _renderSpeed();
    _renderTimer();
    _renderMode();
    _renderProgress();
    _renderPlayerState();
    _renderAuthor();
    _renderActionBar();
    _renderAlbumLoading();
    // Comments count as switched off while the podcast's details are missing, and that includes
    // the time they take to load.
    const bool comments = _viewModel->podcastDetails && _viewModel->podcastDetails->commentsEnabled;
    _content->commentsPanel()->setCommentsEnabled(comments);
}

void AudioPlayingPage::_renderMedia() {
    const std::optional<MediaItem> item = _currentItem();
    const QString title = item ? item->title : QString();
    if (_title->text() != title)
        _title->setText(title);
    const QString description = playingExtraText(item, QStringLiteral("playingDescription"));
    if (_description->text() != description)
        _description->setText(description);
    // An empty label would still hold a line's height in the column, so it is hidden.
    _description->setVisible(!description.isEmpty());
    _cover->setPictureUrl(playingExtraText(item, QStringLiteral("playingAlbumIcon")));
    _liveIndicator->setTitle(title);
}

// Evenly spaced: the same stretch before, between and after the buttons shown.
void AudioPlayingPage::_spaceFunctionButtons() {
    // Takes the row apart and builds it up again, as the number of stretches depends on the
    // buttons shown: three buttons get four, two get three. Deleting a layout item does not delete
    // its widget, so the buttons survive. The loop runs from the end and prepends, which keeps
    // their order.
    auto *row = static_cast<QHBoxLayout *>(_functionRow->layout());
    QList<QWidget *> buttons;
    for (int i = row->count() - 1; i >= 0; --i) {
        QLayoutItem *item = row->takeAt(i);
        if (item->widget())
            buttons.prepend(item->widget());
        delete item;
    }
    row->addStretch(1);
    for (QWidget *button : std::as_const(buttons)) {
        row->addWidget(button);
        // isHidden tells the button's own setting and works before the page is on screen, where
        // isVisible would be false for all. A hidden button keeps its place in the row but gets no
        // stretch.
        if (!button->isHidden())
            row->addStretch(1);
    }
}

void AudioPlayingPage::_renderFunctionRow() {
    const bool live = _isLiveStream;
    const bool handout = !live && !_viewModel->playingTextUrl.isEmpty();
    const bool video = !live && !_viewModel->playingVideoUrl.isEmpty();
    // Each comparison is true when the wanted visibility differs from the present one: hidden but
    // wanted, or shown but not wanted. It has to come before the setVisible calls, after which no
    // difference is left to see.
    const bool changed =
        _handoutButton->isHidden() == handout || _videoButton->isHidden() == video || _speedHost->isHidden() == !live;
    _handoutButton->setVisible(handout);
    _videoButton->setVisible(video);
    _speedHost->setVisible(!live);
    if (changed)
        _spaceFunctionButtons();
    _progressRow->setVisible(!live);
    _liveIndicator->setVisible(live);
    _transport->setLiveMode(live);
}

// Called for each redraw and resize, so a chip whose speed and size are still right is kept.
// Otherwise it is deleted and made anew, and pointers to the old chip become invalid.
void AudioPlayingPage::_renderSpeed() {
    const double speed = _engine ? _engine->playbackSpeed() : 1.0;
    const int size = AudioPlayingLayout::speedChipSize(width());
    if (_speedChip && _speedChip->speed() == speed && _speedChipSize == size)
        return;
    delete _speedChip;
    const QString label =
        QStringLiteral("播放速度 ") + PlaybackSpeedDisplayWidget::getSpeedText(speed) + QStringLiteral("，点击调整");
    // The dialog opens with the speed captured here. That stays correct because a new speed brings
    // a new chip with its own capture.
    _speedChip = new PlaybackSpeedDisplayWidget(
        speed, [this, speed] { startDetached(showPlaybackSpeedDialog(speed)); }, label, size, _speedHost);
    _speedChip->setObjectName(QStringLiteral("speedChip"));
    _speedChip->setToolTip(label);
    _speedChipSize = size;
    _speedHost->layout()->addWidget(_speedChip);
    _speedChip->show();
}

// Draws the badge and the label from the engine's timer state and keeps the one-second ticking in
// step with it: ticking runs while an end time is set and stops without one. Stopping after the
// current episode needs no ticks, because its badge holds no number.
void AudioPlayingPage::_renderTimer() {
    const AudioPlayerService *engine = _engine.data();
    const std::optional<QDateTime> endsAt = engine ? engine->sleepTimerEndsAt() : std::nullopt;
    const bool stopAfter = engine && engine->stopAfterCurrent();
    _timerButton->setBadge(AudioPlayingLayout::sleepTimerBadge(endsAt, stopAfter, AppClock::instance().now()));
    _timerButton->setLabel(AudioPlayingLayout::sleepTimerTooltip(endsAt, stopAfter));
    // The minutes left go on counting down while nothing else redraws the badge.
    if (endsAt && !_disposed) {
        // This method is also what the timer calls, and other redraws call it too. Starting a
        // running timer again would put off its next tick each time.
        if (!_sleepBadgeTimer.isActive())
            AppClock::instance().start(_sleepBadgeTimer, 1s);
    } else {
        _sleepBadgeTimer.stop();
    }
}

// The button's own picture size is passed back in, so a change of mode swaps the picture and
// leaves the size alone.
void AudioPlayingPage::_renderMode() {
    const PlaybackMode mode = _engine ? _engine->playbackMode() : PlaybackMode::sequential;
    IconButton *button = _transport->modeButton();
    switch (mode) {
    case PlaybackMode::shuffle:
        button->setPicture(QStringLiteral(":/images/support/ic_play_random.webp"), button->pictureSize());
        button->setLabel(QStringLiteral("播放模式：随机播放"));
        break;
    case PlaybackMode::repeatOne:
        button->setPicture(QStringLiteral(":/images/support/ic_play_loop.webp"), button->pictureSize());
        button->setLabel(QStringLiteral("播放模式：单曲循环"));
        break;
    case PlaybackMode::sequential:
        button->setPicture(QStringLiteral(":/images/support/ic_sequential_playback.webp"), button->pictureSize());
        button->setLabel(QStringLiteral("播放模式：顺序播放"));
        break;
    }
}

// Runs on position ticks, so it touches only the texts, the slider and the accessible values. The
// slider works in whole seconds: 61.9 of 200 seconds gives 61 / 200 = 0.305. The clamp catches a
// position beyond the duration, and a duration under one second puts the slider at 0 without
// dividing.
void AudioPlayingPage::_renderProgress() {
    if (_disposed)
        return;
    const qint64 d = _duration.count() / 1000;
    const qint64 p = _position.count() / 1000;
    _slider->setValue(d < 1 ? 0.0 : std::clamp(double(p) / double(d), 0.0, 1.0));
    const QString position = AppUtils::formatDuration(_position);
    const QString duration = AppUtils::formatDuration(_duration);
    if (_positionLabel->text() != position)
        _positionLabel->setText(position);
    if (_durationLabel->text() != duration)
        _durationLabel->setText(duration);
    _progressSemantics->setPositionText(position);
    _progressSemantics->setDurationText(duration);
    if (d < 1) {
        // With no usable duration the step actions are taken away, since _seekBy could then only
        // go to 0.
        _progressSemantics->setOnIncrease({});
        _progressSemantics->setOnDecrease({});
    } else {
        _progressSemantics->setOnIncrease([this] { _seekBy(15); });
        _progressSemantics->setOnDecrease([this] { _seekBy(-15); });
    }
}

void AudioPlayingPage::_renderPlayerState() {
    if (_disposed)
        return;
    const bool playing = _playerState && _playerState->playing;
    const std::optional<AudioProcessingState> processing =
        _playerState ? std::optional<AudioProcessingState>(_playerState->processingState) : std::nullopt;
    _mainButton->setState(
        mainPlayButtonState(_isLiveStream, _livestreamWaitingForNetwork, playing, processing, _userPausedLivestream));
    // Buffering counts as loading for an episode. A livestream is judged by what is left over: it
    // is not playing, the user did not pause it and it does not wait for the network. Before a
    // first player state arrives, an episode therefore shows no loading mark, while a livestream
    // without either flag does.
    const bool loading = processing == AudioProcessingState::loading ||
                         (!_isLiveStream && processing == AudioProcessingState::buffering) ||
                         (_isLiveStream && !playing && !_userPausedLivestream && !_livestreamWaitingForNetwork);
    _cover->setLoading(loading);
    _updateRotation();
}

void AudioPlayingPage::_updateRotation() {
    const bool playing = _playerState && _playerState->playing && !_disposed;
    _cover->setSpinning(playing);
}

void AudioPlayingPage::_renderAuthor() {
    const std::optional<MediaItem> item = _currentItem();
    const QString artist = item ? item->artist : QString();
    // QLabel does not shorten its text, so it is cut here to the width left after 200 pixels for
    // the rest of the row, but to no less than 80: a page of 400 allows 200. The accessible name
    // keeps the full text.
    _authorName->setText(_authorName->fontMetrics().elidedText(artist, Qt::ElideRight, qMax(80, width() - 200)));
    _authorName->setAccessibleName(artist);
    _authorName->setVisible(!artist.isEmpty());
    QPalette palette = _listenerCount->palette();
    if (_isLiveStream) {
        _listenerCount->setText(QStringLiteral("🔴 直播中"));
        palette.setColor(QPalette::WindowText, QColor(0xE5, 0x39, 0x35));
    } else {
        const QString count = playingExtraText(item, QStringLiteral("playingPlayCountStr"));
        _listenerCount->setText((count.isEmpty() ? QStringLiteral("0") : count) + QStringLiteral(" 人收听"));
        palette.setColor(QPalette::WindowText, kGreyText);
    }
    _listenerCount->setPalette(palette);
    // The area is one button to a screen reader, so its name joins what both labels say; without
    // an artist only the second line is left.
    _authorArea->setAccessibleName(artist.isEmpty() ? _listenerCount->text()
                                                    : artist + QStringLiteral("，") + _listenerCount->text());
    const QString iconUrl = playingExtraText(item, QStringLiteral("playingAuthorIcon"));
    // The icon is replaced only for another address, so the many redraws leave it in place. The
    // null test is for the first call, when an empty address would equal the initial one and no
    // icon would be made.
    if (!_authorIcon || iconUrl != _authorIconUrl) {
        delete _authorIcon;
        _authorIconUrl = iconUrl;
        _authorIcon = ImageUtils::getInstance().normalImageWidget(iconUrl, 48, 24, 48);
        _authorIcon->setParent(_authorIconHost);
        _authorIcon->setGeometry(0, 0, 48, 48);
        _authorIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        _authorIcon->show();
    }
    const bool subscribed = _viewModel->isSubscribed;
    _subscribeButton->setPill(subscribed ? QStringLiteral("已订阅") : QStringLiteral("+ 订阅"), subscribed,
                              lightPrimary());
    _subscribeButton->setLabel(subscribed ? QStringLiteral("已订阅") : QStringLiteral("+ 订阅"));
    _subscribeButton->setBusy(_viewModel->isSubscribing || _viewModel->isSubscribeLoading);
    // While a change of the subscription runs, a further tap cannot start another.
    _subscribeButton->setEnabled(!_viewModel->isSubscribing);
}

// Draws the bottom bar for the episode or the livestream, with sizes from the page's width. It is
// called from _render, on each resize and when the channel's favourite mark changes, so it sets
// both stars from scratch and depends on nothing drawn before.
void AudioPlayingPage::_renderActionBar() {
    if (_disposed)
        return;
    const double w = width();
    const bool comments = _viewModel->podcastDetails && _viewModel->podcastDetails->commentsEnabled;
    _commentInput->setCommentsEnabled(comments);
    _commentInput->setVisible(comments);
    // Without the comment box the buttons are centred: the spacers at both ends take the free width.
    auto *row = static_cast<QHBoxLayout *>(_actionBar->layout());
    const QSizePolicy::Policy ends = comments ? QSizePolicy::Fixed : QSizePolicy::Expanding;
    row->itemAt(0)->spacerItem()->changeSize(0, 0, ends, QSizePolicy::Minimum);
    row->itemAt(row->count() - 1)->spacerItem()->changeSize(8, 0, ends, QSizePolicy::Minimum);
    // A layout does not notice when one of its spacers is resized; without this the old positions
    // would stay.
    row->invalidate();
    const int star = AudioPlayingLayout::starIconSize(w);
    // The episode's star.
    const bool showEpisodeStar = !_isLiveStream;
    _favorite->setVisible(showEpisodeStar);
    if (showEpisodeStar) {
        const bool busy = _viewModel->isCollecting || _viewModel->isCollectLoading;
        _favorite->setBusy(busy);
        _favorite->setEnabled(!_viewModel->isCollecting);
        if (busy)
            _favorite->setLabel(QStringLiteral("收藏中"));
        else if (_viewModel->isCollect)
            _favorite->setLabel(QStringLiteral("已收藏，点击取消"));
        else
            _favorite->setLabel(QStringLiteral("收藏"));
        // The star follows the stored mark even while busy, so during a change it shows the state
        // from before the tap until the view model has a new one.
        if (_viewModel->isCollect)
            _favorite->setFilledStar(lightPrimary(), star);
        else
            _favorite->setPicture(QStringLiteral(":/images/support/ic_star_n.webp"), star);
    }
    // The channel's star.
    const bool showChannelStar = _isLiveStream && _livestreamId && !_livestreamId->isEmpty();
    // Without a channel id there is nothing to mark, and toggleLivestreamFavorite would return at
    // once.
    _livestreamFavorite->setVisible(showChannelStar);
    if (showChannelStar) {
        _livestreamFavorite->setBusy(_livestreamFavoriteBusy);
        _livestreamFavorite->setEnabled(!_livestreamFavoriteBusy);
        if (_livestreamFavoriteBusy)
            _livestreamFavorite->setLabel(QStringLiteral("收藏中"));
        else if (_isLivestreamFavorite)
            _livestreamFavorite->setLabel(QStringLiteral("已收藏频道，点击取消"));
        else
            _livestreamFavorite->setLabel(QStringLiteral("收藏频道"));
        if (_isLivestreamFavorite)
            _livestreamFavorite->setFilledStar(lightPrimary(), star);
        else
            _livestreamFavorite->setPicture(QStringLiteral(":/images/support/ic_star_n.webp"), star);
    }
    // The gap separates a star from what follows it, so it goes when neither star is shown.
    _favoriteGap->setVisible(showEpisodeStar || showChannelStar);
    _download->setVisible(!_isLiveStream);
    if (!_isLiveStream) {
        // An empty id is turned into no id, so the helper is not asked about an episode with an
        // empty name.
        const std::optional<QString> id =
            _viewModel->episodeId().isEmpty() ? std::nullopt : std::optional<QString>(_viewModel->episodeId());
        _download->setPicture(QStringLiteral(":/") + DownloadHelper::getPlayerDownloadIconPath(id),
                              AudioPlayingLayout::downloadIconSize(w));
    }
}

// The overlay is raised because the error card was created later and would otherwise lie above it.
// Placing follows here as well, since the overlay may have been hidden through several changes of
// the page's size.
void AudioPlayingPage::_renderAlbumLoading() {
    _albumOverlay->setVisible(_isAlbumLoading);
    if (_isAlbumLoading)
        _albumOverlay->raise();
    _transport->setAlbumLoading(_isAlbumLoading);
    _placeOverlays();
}

// Compares the wanted state with the one last drawn and starts the slide and the fade only when
// they differ. An error that follows another one replaces the text in the standing card without a
// new slide.
void AudioPlayingPage::_renderErrorCard() {
    if (_disposed)
        return;
    const bool show = _loadingError.has_value();
    const int bottom = height();
    const int cardWidth = qMin(560, width() - 32);
    if (show) {
        _errorCard->setError(*_loadingError);
        // The size has to be set before the positions are worked out, because the raised position
        // depends on the card's height, which follows from its text and width.
        _errorCard->resize(cardWidth, _errorCard->heightForWidth(cardWidth));
    }
    if (show == _errorCardShown)
        return;
    _errorCardShown = show;
    const int x = (width() - _errorCard->width()) / 2;
    const QPoint below(x, bottom);
    // On a page 800 high a card of 100 slides from y = 800 to 800 - 120 - 100 = 580.
    const QPoint raised(x, bottom - kErrorCardLift - _errorCard->height());
    auto *opacity = static_cast<QGraphicsOpacityEffect *>(_errorCard->graphicsEffect());
    _errorSlide->stop();
    _errorFade->stop();
    if (show) {
        _errorCard->move(below);
        _errorCard->show();
        _errorCard->raise();
        _errorSlide->setStartValue(below);
        _errorSlide->setEndValue(raised);
        _errorFade->setStartValue(opacity->opacity());
        _errorFade->setEndValue(1.0);
    } else {
        // Leaving starts from where the card is and from its present opacity, so closing it in the
        // middle of its rise makes no jump.
        _errorSlide->setStartValue(_errorCard->pos());
        _errorSlide->setEndValue(below);
        _errorFade->setStartValue(opacity->opacity());
        _errorFade->setEndValue(0.0);
    }
    // The slide takes 300 ms and the fade 200, so the card is already transparent when the end of
    // the slide hides it.
    _errorSlide->start();
    _errorFade->start();
}

// Works out the sizes that follow from the page's width and height, on the first show and on each
// resize. The three draw methods are called because they use width() as well, for the speed chip,
// the stars with the download picture and the shortened artist name.
void AudioPlayingPage::_applyMetrics() {
    const double w = width();
    const double h = height();
    _cover->setDiameter(AudioPlayingLayout::coverSize(w, h));
    const int pictureSize = AudioPlayingLayout::functionIconSize(w);
    _timerButton->setPicture(QStringLiteral(":/images/support/ic_playing_timer.webp"), pictureSize);
    _handoutButton->setPicture(QStringLiteral(":/images/support/ic_playing_word.webp"), pictureSize);
    _videoButton->setPicture(QStringLiteral(":/images/support/ic_playing_video.webp"), pictureSize);
    _renderSpeed();
    _applyRowWidths();
    _renderActionBar();
    _renderAuthor();
    _placeOverlays();
}

void AudioPlayingPage::_applyRowWidths() {
    // The rows lie in the scrolling content: a shown scroll bar narrows it, and rows sized from the page's width
    // would push the content under the bar.
    const double view = ViewWidth::of(_functionRow);
    // The 32 pixels are the head's side margins of 16 each. A view of 600 gives 520 for this row,
    // held by its limit, and 568 for the progress row.
    _functionRow->setFixedWidth(int(qMin(double(kFunctionRowMaxWidth), view - 32)));
    _progressRow->setFixedWidth(int(qMin(double(kProgressRowMaxWidth), view - 32)));
}

// Places the children that no layout manages: the app bar under the status bar, the album overlay
// centred with its lower edge 160 pixels above the bottom, and the error card. The app bar is
// raised each time so that nothing laid over the content covers its buttons.
void AudioPlayingPage::_placeOverlays() {
    _appBar->setGeometry(0, int(ScreenStatics::statusBarHeight()), width(), AppBar::kHeight);
    _appBar->raise();
    const QSize overlay = _albumOverlay->sizeHint();
    _albumOverlay->setGeometry((width() - overlay.width()) / 2, height() - 160 - overlay.height(), overlay.width(),
                               overlay.height());
    // While the slide runs it sets the card's position itself, and a move made here would be
    // overwritten by its next step. Once the card rests, it follows the page's size from here.
    if (_errorCardShown && _errorSlide->state() != QAbstractAnimation::Running) {
        const int cardWidth = qMin(560, width() - 32);
        _errorCard->resize(cardWidth, _errorCard->heightForWidth(cardWidth));
        _errorCard->move((width() - cardWidth) / 2, height() - kErrorCardLift - _errorCard->height());
    }
}

void AudioPlayingPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _applyMetrics();
}

// --- accessors

double AudioPlayingPage::sliderValue() const {
    return _slider->value();
}
QWidget *AudioPlayingPage::coverView() const {
    return _cover;
}
QWidget *AudioPlayingPage::liveBadge() const {
    return _liveIndicator;
}
QWidget *AudioPlayingPage::transportRow() const {
    return _transport;
}
AudioPlayingLayout::TransportMetrics AudioPlayingPage::transportMetrics() const {
    return _transport->metrics();
}
// Lists the buttons shown now, from left to right as in the row. The chip is judged by its host,
// because that is the widget _renderFunctionRow hides for a livestream.
QList<QAbstractButton *> AudioPlayingPage::functionButtons() const {
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(_timerButton), static_cast<QAbstractButton *>(_handoutButton),
          static_cast<QAbstractButton *>(_videoButton)})
        if (!button->isHidden())
            buttons << button;
    if (!_speedHost->isHidden() && _speedChip)
        buttons << _speedChip;
    return buttons;
}
QList<QAbstractButton *> AudioPlayingPage::transportButtons() const {
    return _transport->visibleButtons();
}
QAbstractButton *AudioPlayingPage::timerButton() const {
    return _timerButton;
}
QString AudioPlayingPage::timerBadge() const {
    return _timerButton->badge();
}
// Not to be kept by callers: _renderSpeed deletes the chip when the speed or the size changes, and
// this then returns the new one.
QAbstractButton *AudioPlayingPage::speedChip() const {
    return _speedChip;
}
QAbstractButton *AudioPlayingPage::handoutButton() const {
    return _handoutButton;
}
QAbstractButton *AudioPlayingPage::videoButton() const {
    return _videoButton;
}
QAbstractButton *AudioPlayingPage::playListButton() const {
    return _transport->playListButton();
}
// Also the anchor whose rectangle share() passes to the ShareService.
QAbstractButton *AudioPlayingPage::shareButton() const {
    return _appBar->shareButton();
}
QAbstractButton *AudioPlayingPage::backButton() const {
    return _appBar->backButton();
}
QAbstractButton *AudioPlayingPage::favoriteButton() const {
    return _favorite;
}
// Exists for episodes too, where it is hidden; _renderActionBar shows at most one of the two
// stars.
QAbstractButton *AudioPlayingPage::livestreamFavoriteButton() const {
    return _livestreamFavorite;
}
QAbstractButton *AudioPlayingPage::downloadButton() const {
    return _download;
}
QAbstractButton *AudioPlayingPage::subscribeButton() const {
    return _subscribeButton;
}
QWidget *AudioPlayingPage::appBar() const {
    return _appBar;
}
