#pragma once

#include "bean/audio_bean.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/cdn_route_chain.h"
#include "service/playback_completion_tracker.h"
#include "utils/video_orientation.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class IVideoPlayerController;
class PlayingContentView;
class QLabel;
class QPushButton;
class QScrollArea;
class VideoControlsViewport;
class VideoPlayingViewModel;
struct CdnErrorInfo;

namespace video_page {
class VideoArea;
class BottomBar;
class AuthorBand;
class TitleBand;
} // namespace video_page

// Plays one video episode in its own player, apart from the audio engine (which it pauses on opening). It finds
// the episode from its arguments ("data" or "episode" records, an "episodeId" to fetch, a "localPath" of a
// downloaded copy), loads the video through the CDN routes of its media type with a time-out per route, moves to
// another route when a load or the playback fails, and saves the play history when the listener pauses, drags the
// progress, completes the video or leaves. Full screen is the main window's full-screen state.
class VideoPlayingPage : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlayingPage(QVariantMap arg, QWidget *parent = nullptr);
    ~VideoPlayingPage() override;

    const QVariantMap &arg() const { return _arg; }
    VideoPlayingViewModel *viewModel() const { return _viewModel; }
    IVideoPlayerController *videoController() const { return _videoController.get(); }

    // The page's state, as the screen shows it.
    bool hasError() const { return _hasError; }
    QString errorMessage() const { return _errorMessage; }
    bool isInitialized() const { return _isInitialized; }
    bool isLoadingVideo() const { return _isLoadingVideo; }
    bool isResolvingEpisode() const { return _isResolvingEpisode; }
    bool isLoadingDetails() const { return _isLoadingDetails; }
    bool isFullScreen() const { return _isFullScreen; }
    bool showControls() const { return _showControls; }
    bool isMuted() const { return _isMuted; }
    int loadAttempts() const { return _loadAttempts; }
    int routeSwitches() const { return _routeSwitches; }
    VideoOrientation videoOrientation() const { return _videoOrientation; }
    std::chrono::milliseconds position() const { return _position; }
    std::chrono::milliseconds duration() const { return _duration; }
    // The text under the spinner while no video shows.
    QString loadingText() const;
    QString fullscreenButtonLabel() const;
    // The URL of the current load ("" for a local file) and the base it was routed to ("" when unrouted).
    QString currentVideoUrl() const { return _currentUrl; }
    QString currentBase() const;

    static QString _formatDuration(std::chrono::milliseconds duration);

    // The controls, for the page's tests and for keyboard use.
    QCoro::Task<> _togglePlayPause();
    void _toggleMute();
    void _toggleFullScreen();
    // A tap on the full-screen picture.
    void toggleControlsByTap();
    // A tap on the empty part of the full-screen control bar.
    void tapControlBar();
    // The progress slider: each change seeks at once; the end of a drag saves the play history (normal layout).
    void seekFromSlider(int seconds, bool fullScreenBar);
    void endSliderDrag(int seconds);
    // The accessible increase and decrease of the progress: ±15 s, clamped; absent under a second of video.
    bool canSeekByStep() const;
    void seekBy(int seconds);
    // "重试" of the error screen.
    void manualRetry();
    // The top bar's back button.
    void goBack();
    // The share buttons (top bar and bottom bar).
    void share(QWidget *anchor);

    QWidget *videoArea() const;
    QWidget *errorScreen() const { return _errorScreen; }
    QWidget *topBar() const { return _topBar; }
    QWidget *bottomBar() const;
    QWidget *videoView() const { return _videoView; }

signals:
    // After every redraw of the page's state.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct RouteSource {
        std::optional<qint64> baseUrlType;
        std::optional<QString> fullUrl;
        std::optional<QString> url;
    };

    void start();
    QCoro::Task<> _initializePlayer(bool routeSwitch = false);
    QString _resolveVideoUrl(std::optional<qint64> baseUrlType, std::optional<QString> fullUrl,
                             std::optional<QString> url);
    QString chooseVideoUrl(const AudioBean &record);
    std::chrono::milliseconds _videoInitTimeout();
    bool _loadNextVideoRoute(const std::optional<CdnResolvedUrl> &resolved, const CdnErrorInfo &error);
    void _onVideoPlaybackError(std::optional<QString> description);
    void _releaseFailedVideoController();
    void _updatePosition();
    void _checkBuffering();
    QCoro::Task<> _savePlayHistory(std::optional<std::chrono::milliseconds> position = std::nullopt);
    QCoro::Task<> _loadAdditionalDetails();
    void _startControllerHideTimer();
    void reportRoute(const CdnResolvedUrl &resolved, bool ok);
    bool isRouted(const std::optional<CdnResolvedUrl> &resolved) const;

    void buildUi();
    // Shows the state: which screen, the texts, the controls, the layout of full screen.
    void redraw();
    void relayoutVideoArea();
    double videoAreaHeight() const;

    QVariantMap _arg;
    VideoPlayingViewModel *_viewModel;
    PlaybackCompletionTracker _completionTracker;
    CdnRouteChain _routeChain;

    std::unique_ptr<IVideoPlayerController> _videoController;
    QPointer<QWidget> _videoView;
    std::optional<AudioBean> _record;
    QString _currentUrl;

    bool _started = false;
    bool _isMuted = false;
    bool _isFullScreen = false;
    std::chrono::milliseconds _position{0};
    std::chrono::milliseconds _duration{0};
    bool _isInitialized = false;
    bool _hasError = false;
    QString _errorMessage;
    bool _isLoadingVideo = true;
    bool _isLoadingDetails = true;
    bool _isResolvingEpisode = true;
    bool _isBuffering = false;
    bool _showControls = true;
    VideoOrientation _videoOrientation = VideoOrientation::landscape;
    bool _autoFullScreenDone = false;
    QTimer _controlsHideTimer;
    int _loadAttempts = 0;
    std::optional<CdnResolvedUrl> _resolvedVideoUrl;
    std::optional<RouteSource> _videoRouteSource;
    int _routeSwitches = 0;
    bool _controllerReleased = true;
    std::optional<std::chrono::milliseconds> _resumePosition;
    bool _wasPlaying = false;
    bool _playbackErrorScheduled = false;
    bool _sliderDragging = false;

    QWidget *_errorScreen = nullptr;
    QLabel *_errorLabel = nullptr;
    QWidget *_mainScreen = nullptr;
    QWidget *_topBar = nullptr;
    QPushButton *_shareButton = nullptr;
    VideoControlsViewport *_viewport = nullptr;
    PlayingContentView *_content = nullptr;
    video_page::VideoArea *_videoArea = nullptr;
    video_page::TitleBand *_titleBand = nullptr;
    video_page::AuthorBand *_authorBand = nullptr;
    QList<QWidget *> _spaces;
    video_page::BottomBar *_bottomBar = nullptr;
};
