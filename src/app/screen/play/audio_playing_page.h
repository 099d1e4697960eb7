#pragma once

#include "interfaces/audio_player.h"
#include "interfaces/media_item.h"
#include "screen/play/audio_playing_layout.h"
#include "service/audio_player_service.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AudioErrorToastWidget;
class AudioPlayingViewModel;
class CommentInputBox;
class MainPlayPauseButton;
class PlaybackProgressSemantics;
class PlaybackSpeedDisplayWidget;
class PlayingContentView;
class QAbstractButton;
class QLabel;
class QPropertyAnimation;
class QVariantAnimation;

namespace AudioPlayingParts {
class AppBar;
class CoverView;
class IconButton;
class LiveIndicator;
class ProgressSlider;
class TimerButton;
class TransportRow;
} // namespace AudioPlayingParts

// The full audio player: it shows whatever the playback engine plays (an episode or a livestream) and follows the
// engine's published state; it never owns playback. Opened by "/play/audio" it shows the current playback; opened
// by an episode link it first fetches the episode and, unless told not to, plays it (and seeks to the link's time).
//
// Everything the page subscribes to, and every timer it starts, ends when the page leaves its navigator; results
// that arrive after that are dropped. Its sizes follow the page's own width and height and are worked out again on
// every resize.
class AudioPlayingPage : public QWidget {
    Q_OBJECT
public:
    // Reads "EpisodeId" (none or empty: the current playback), "autoplay" (default true) and "timestamp" (seconds,
    // default 0).
    explicit AudioPlayingPage(QVariantMap arg, QWidget *parent = nullptr);
    ~AudioPlayingPage() override;

    const QVariantMap &arg() const { return _arg; }
    AudioPlayingViewModel *viewModel() const { return _viewModel; }

    // Page state.
    bool isAlbumLoading() const { return _isAlbumLoading; }
    const std::optional<LoadingError> &loadingError() const { return _loadingError; }
    bool isLiveStream() const { return _isLiveStream; }
    bool userPausedLivestream() const { return _userPausedLivestream; }
    bool livestreamWaitingForNetwork() const { return _livestreamWaitingForNetwork; }
    std::optional<QString> livestreamId() const { return _livestreamId; }
    bool isLivestreamFavorite() const { return _isLivestreamFavorite; }
    bool livestreamFavoriteBusy() const { return _livestreamFavoriteBusy; }
    bool isMounted() const { return !_disposed; }

    // What the page shows, for its tests and for keyboard focus.
    MainPlayPauseButton *mainButton() const { return _mainButton; }
    PlaybackProgressSemantics *progressSemantics() const { return _progressSemantics; }
    QLabel *positionLabel() const { return _positionLabel; }
    QLabel *durationLabel() const { return _durationLabel; }
    double sliderValue() const;
    QLabel *titleLabel() const { return _title; }
    QLabel *descriptionLabel() const { return _description; }
    QWidget *coverView() const;
    QWidget *progressRow() const { return _progressRow; }
    QWidget *liveBadge() const;
    QWidget *transportRow() const;
    AudioPlayingLayout::TransportMetrics transportMetrics() const;
    // The visible buttons of the function row and of the transport row, in order.
    QList<QAbstractButton *> functionButtons() const;
    QList<QAbstractButton *> transportButtons() const;
    QAbstractButton *timerButton() const;
    QString timerBadge() const;
    QAbstractButton *speedChip() const;
    QAbstractButton *handoutButton() const;
    QAbstractButton *videoButton() const;
    QAbstractButton *playListButton() const;
    QAbstractButton *shareButton() const;
    QAbstractButton *backButton() const;
    QAbstractButton *favoriteButton() const;
    QAbstractButton *livestreamFavoriteButton() const;
    QAbstractButton *downloadButton() const;
    QAbstractButton *subscribeButton() const;
    QAbstractButton *authorArea() const { return _authorArea; }
    QLabel *authorName() const { return _authorName; }
    QLabel *listenerCount() const { return _listenerCount; }
    CommentInputBox *commentInput() const { return _commentInput; }
    PlayingContentView *content() const { return _content; }
    QWidget *albumOverlay() const { return _albumOverlay; }
    AudioErrorToastWidget *errorCard() const { return _errorCard; }
    // Whether the error card is shown or sliding in.
    bool errorCardShown() const { return _errorCardShown; }
    QWidget *appBar() const;

    // The handlers behind the controls.
    void playStartAudio(const std::optional<PlayerState> &state);
    QCoro::Task<> share();
    QCoro::Task<> toggleLivestreamFavorite();
    QCoro::Task<> openHandout();
    void openVideoVersion();
    QCoro::Task<> showPlaybackSpeedDialog(double currentSpeed);
    QCoro::Task<> showPlayListDialog();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Start-up steps and listeners.
    void _initializeFromCurrentPlayback();
    QCoro::Task<AudioPlayerService *> _engineWhileOpen();
    QCoro::Task<> _initializeFromCurrentPlaybackAsync();
    QCoro::Task<> _playEpisodeFromDeeplinkAndInitialize(QString episodeId, bool autoplay, qint64 timestamp);
    QCoro::Task<> _seekWhenLoaded(QString episodeId, qint64 seconds);
    QCoro::Task<> _initializeUIDataFromIDs();
    void _queryForCurrentIds();
    QCoro::Task<> _setupMediaItemListener();
    void _processMediaItem(const std::optional<MediaItem> &item);
    QCoro::Task<> _setupQueueListener();
    QCoro::Task<> _setupLoadingErrorListener();
    QCoro::Task<> _setupAreaListeners();
    void _checkLoginStatusChange();
    QCoro::Task<> _refreshLivestreamFavoriteState(QString livestreamId);
    void _startAlbumLoading();
    void _endAlbumLoading();
    void _setLoadingError(const std::optional<LoadingError> &error);
    void _stopLiveWait();
    void _dispose();
    void _watchNavigator();
    template <typename Signal, typename Slot> void _subscribe(const QObject *sender, Signal signal, Slot slot);

    // Building and drawing.
    void _build();
    QWidget *_headContentWidget();
    QWidget *_buildFunctionButtons();
    void _spaceFunctionButtons();
    QWidget *_buildProgressRow();
    QWidget *_authorWidget();
    QWidget *_spaceWidget();
    QWidget *_actionButtonsWidget();
    void _render();
    void _renderMedia();
    void _renderFunctionRow();
    void _renderProgress();
    void _renderPlayerState();
    void _renderTimer();
    void _renderSpeed();
    void _renderMode();
    void _renderActionBar();
    void _renderAuthor();
    void _renderAlbumLoading();
    void _renderErrorCard();
    void _applyMetrics();
    void _applyRowWidths();
    void _placeOverlays();
    void _updateRotation();
    void _seekFromSlider(double value);
    void _seekBy(int seconds);

    // The current values of the engine (absent or zero without one).
    AudioPlayerService *_engineNow() const;
    std::optional<MediaItem> _currentItem() const;

    QVariantMap _arg;
    AudioPlayingViewModel *_viewModel;
    bool _isAlbumLoading = false;
    QTimer _albumLoadingTimer;
    std::optional<LoadingError> _loadingError;
    bool _isLiveStream = false;
    bool _userPausedLivestream = false;
    bool _livestreamWaitingForNetwork = false;
    QString _lastUserId;
    std::optional<QString> _livestreamId;
    bool _isLivestreamFavorite = false;
    bool _livestreamFavoriteBusy = false;
    bool _disposed = false;
    bool _shownOnce = false;
    QPointer<AudioPlayerService> _engine;
    std::optional<PlayerState> _playerState;
    std::chrono::milliseconds _position{0};
    std::chrono::milliseconds _duration{0};
    QList<QMetaObject::Connection> _subscriptions;
    QTimer _sleepBadgeTimer;

    // Views.
    PlayingContentView *_content = nullptr;
    AudioPlayingParts::AppBar *_appBar = nullptr;
    QLabel *_title = nullptr;
    QLabel *_description = nullptr;
    AudioPlayingParts::CoverView *_cover = nullptr;
    QWidget *_functionRow = nullptr;
    AudioPlayingParts::TimerButton *_timerButton = nullptr;
    AudioPlayingParts::IconButton *_handoutButton = nullptr;
    AudioPlayingParts::IconButton *_videoButton = nullptr;
    QWidget *_speedHost = nullptr;
    PlaybackSpeedDisplayWidget *_speedChip = nullptr;
    int _speedChipSize = 0;
    QWidget *_progressRow = nullptr;
    QLabel *_positionLabel = nullptr;
    QLabel *_durationLabel = nullptr;
    AudioPlayingParts::ProgressSlider *_slider = nullptr;
    PlaybackProgressSemantics *_progressSemantics = nullptr;
    AudioPlayingParts::LiveIndicator *_liveIndicator = nullptr;
    AudioPlayingParts::TransportRow *_transport = nullptr;
    MainPlayPauseButton *_mainButton = nullptr;
    QAbstractButton *_authorArea = nullptr;
    QWidget *_authorIconHost = nullptr;
    QWidget *_authorIcon = nullptr;
    QString _authorIconUrl;
    QLabel *_authorName = nullptr;
    QLabel *_listenerCount = nullptr;
    AudioPlayingParts::IconButton *_subscribeButton = nullptr;
    QWidget *_actionBar = nullptr;
    CommentInputBox *_commentInput = nullptr;
    AudioPlayingParts::IconButton *_favorite = nullptr;
    AudioPlayingParts::IconButton *_livestreamFavorite = nullptr;
    QWidget *_favoriteGap = nullptr;
    AudioPlayingParts::IconButton *_download = nullptr;
    QWidget *_albumOverlay = nullptr;
    AudioErrorToastWidget *_errorCard = nullptr;
    bool _errorCardShown = false;
    QPropertyAnimation *_errorSlide = nullptr;
    QPropertyAnimation *_errorFade = nullptr;
};
