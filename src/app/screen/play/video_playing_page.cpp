/*
 * Loads the video of one podcast episode and plays it, moving to another network route when one
 * fails. The first show event schedules _initializePlayer, which finds the record, chooses an
 * address, creates the controller and waits for it to initialise; success leads to playback,
 * failure to the next route or the error screen. From then on the controller's valueChanged signal
 * feeds position, completion, buffering and playback errors into the page's fields, and redraw()
 * pushes those fields into the widgets. Coroutines here may outlive the page, so they hold a
 * QPointer to it and test it after waiting before they touch a member.
 */
#include "screen/play/video_playing_page.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/video_player.h"
#include "one_shot.h"
#include "plugin_registry.h"
#include "repository/episode_repository.h"
#include "repository/play_history_repository.h"
#include "route/router.h"
#include "screen/play/episode_comments_panel.h"
#include "screen/play/playing_content_view.h"
#include "screen/play/video_page_parts.h"
#include "service/audio_player_service.h"
#include "service/download_storage_service.h"
#include "service/finished_episodes_service.h"
#include "service/guest_device_service.h"
#include "service/share_service.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/cdn_error_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/media_seconds.h"
#include "utils/orientation_utils.h"
#include "vm/play/video_playing_view_model.h"
#include "widget/text_label.h"
#include "widget/video_controls_viewport.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

using qy::ordered_json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace video_page;

namespace {

constexpr milliseconds kStartDelay{300};
// Used while the route chain still has an alternative, so a dead route gives way early; the last
// route gets the longer time below.
constexpr milliseconds kRoutedTimeout{15000};
constexpr milliseconds kLastVideoRouteTimeout{30000};
constexpr milliseconds kControlsHide{5000};
constexpr milliseconds kReplayCheck{50};
constexpr milliseconds kDetailsSettle{500};
constexpr milliseconds kGuestDeviceTimeout{5000};
// Limit on automatic switches. The count is cleared by manualRetry, not by a successful load, so
// switches during loading and during playback draw on the same five.
constexpr int kMaxRouteSwitches = 5;
// Only printed as the total in the loading text; it does not limit the attempts.
constexpr int kShownAttempts = 3;

const QString kNotReachable = QStringLiteral("暂时连不上视频线路，请检查网络后重试");

// The load outlived its time-out.
class VideoInitTimeout : public std::runtime_error {
public:
    // A type of its own, so that _initializePlayer can tell a time-out from an error of the
    // player.
    VideoInitTimeout() : std::runtime_error("TimeoutException: the video did not load in time") {}
};

// Passes the end of work on to outcome, so that the loader can wait on one object which the player
// or the time-out timer completes. Both parameters are taken by value and so live in the
// coroutine's frame after the caller has moved on.
QCoro::Task<> settle(QCoro::Task<> work, std::shared_ptr<OneShot<>> outcome) {
    try {
        co_await std::move(work);
        outcome->resolve({});
    } catch (...) {
        // The exception travels as a pointer and is thrown again where the outcome is awaited,
        // instead of escaping from the detached task.
        outcome->fail(std::current_exception());
    }
}

// Null when the registered player service is of another type or not set; callers test for it.
AudioPlayerService *audioEngine() {
    return dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService);
}

// The black bar of the page: back, the title and, on the normal screen, the share button.
QWidget *topBarWidget(VideoPlayingPage *page, bool withShare, QPushButton **shareButton) {
    auto *bar = new QWidget(page);
    // Without this a plain child widget does not paint the Window colour set below.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, Qt::black);
    bar->setPalette(palette);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    auto *back = new GlyphButton(Glyph::back, 24, Qt::white, bar);
    back->setLabel(QStringLiteral("返回"));
    back->setObjectName(QStringLiteral("backButton"));
    QObject::connect(back, &QAbstractButton::clicked, page, &VideoPlayingPage::goBack);
    row->addWidget(back);
    QLabel *title = makeTextLabel(QStringLiteral("视频播放"), 18, Qt::white, true, bar);
    title->setAlignment(Qt::AlignCenter);
    row->addWidget(title, 1);
    if (withShare) {
        auto *share = new GlyphButton(Glyph::share, 22, Qt::white, bar);
        share->setLabel(QStringLiteral("分享"));
        share->setObjectName(QStringLiteral("shareButton"));
        QObject::connect(share, &QAbstractButton::clicked, page, [page, share] { page->share(share); });
        row->addWidget(share);
        if (shareButton)
            *shareButton = nullptr;
    } else {
        // Takes the place of the share button, so that the stretched title keeps about the same
        // position on both screens.
        row->addSpacing(36);
    }
    return bar;
}

// A grey gap of 15 pixels between two sections; redraw() hides these bands in full screen.
QWidget *spaceBand(QWidget *parent) {
    auto *band = new QWidget(parent);
    band->setFixedHeight(15);
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
    band->setPalette(palette);
    return band;
}

} // namespace

// Builds and draws the page but loads nothing; loading begins with the first showEvent.
VideoPlayingPage::VideoPlayingPage(QVariantMap arg, QWidget *parent)
    : QWidget(parent), _arg(std::move(arg)), _viewModel(new VideoPlayingViewModel(this)),
      _routeChain(CdnBaseUrlResolver::instance()) {
    setObjectName(QStringLiteral("VideoPlayingPage"));
    // Lets the page take keyboard focus, which keyPressEvent needs for Escape and Space.
    setFocusPolicy(Qt::StrongFocus);
    _controlsHideTimer.setSingleShot(true);
    connect(&_controlsHideTimer, &QTimer::timeout, this, [this] {
        // Tested again when the timer fires, so that a late shot outside full screen changes
        // nothing.
        if (_isFullScreen && _showControls) {
            _showControls = false;
            redraw();
        }
    });
    // Must come before the connection and the first redraw(), which use the widgets without null
    // checks.
    buildUi();
    connect(_viewModel, &VideoPlayingViewModel::changed, this, &VideoPlayingPage::redraw);
    redraw();
}

VideoPlayingPage::~VideoPlayingPage() {
    // Leaving: the position reached is saved, the player closed and the window brought out of full screen.
    if (!_viewModel->episodeId().isEmpty() && _position >= seconds(1)) {
        // The save outlives the page: it takes what it needs now.
        const QString episodeId = _viewModel->episodeId();
        // Whole seconds, cut and not rounded: 12.9 s is sent as 12.
        const qint64 at = std::chrono::duration_cast<seconds>(_position).count();
        QString albumId;
        if (_viewModel->boundMediaItem) {
            const QVariant album = _viewModel->boundMediaItem->extras.value(QStringLiteral("playingAlbumId"));
            if (album.isValid() && !album.isNull())
                albumId = album.toString();
        }
        // The lambda captures nothing and takes its data as parameters by value. Parameters are
        // copied into the coroutine's frame, while captures would stay in the lambda object, which
        // is gone once this block ends and the request is still running.
        auto save = [](QString episodeId, qint64 at, QString albumId) -> QCoro::Task<> {
            ordered_json params{{"episodeId", episodeId.toStdString()}, {"currentDuration", at}};
            if (!albumId.isEmpty())
                params["albumId"] = albumId.toStdString();
            // Without a user id the entry is tied to the device: first the stored id, then the one
            // GuestDeviceService supplies. If both are empty the request goes out without
            // deviceId.
            if (UserData::instance().getStringValue(PrefKeys::id).isEmpty()) {
                QString device = UserData::instance().getStringValue(PrefKeys::myDefId);
                if (device.isEmpty()) {
                    QCoro::Task<QString> ensure = GuestDeviceService::ensure();
                    device = co_await std::move(ensure);
                }
                if (!device.isEmpty())
                    params["deviceId"] = device.toStdString();
            }
            // The identity is synced and the generation read before the request is sent, so that
            // markFinished below receives the generation that held at sending and not one from
            // after the wait.
            FinishedEpisodesService::instance()._syncIdentity();
            const int generation = FinishedEpisodesService::instance().generation();
            NetOptions options;
            options.extra.insert(NetExtra::silentError, true);
            PlayHistoryRepository repository;
            QCoro::Task<PlayHistoryBean> request = repository.addOneAudioPlayHistory(std::move(params), options);
            const PlayHistoryBean entry = co_await std::move(request);
            if (entry.completedCount > 0 || entry.finished)
                FinishedEpisodesService::instance().markFinished(episodeId, generation);
            // Only an answer that carries an entry id sets off the flush of the audio engine's
            // pending completions.
            if (entry.id && !entry.id->isEmpty())
                if (AudioPlayerService *engine = audioEngine())
                    engine->flushPendingCompletions();
        };
        startDetached(save(episodeId, at, albumId));
    }
    if (!_controllerReleased && _videoController) {
        // Disconnected first, so that a signal sent during the teardown cannot reach the page
        // while it is being destroyed. The view then goes before the controller that created it.
        disconnect(_videoController.get(), nullptr, this, nullptr);
        delete _videoView;
        _videoController.reset();
    }
    _controlsHideTimer.stop();
    // The window is restored on the next turn of the loop: the page may be going away with the window itself,
    // which must not be touched half-destroyed (then the loop has ended and nothing runs).
    const bool fullScreen = _isFullScreen;
    // The application object is the receiver and the flag is captured by value, because the page
    // no longer exists when the call runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [fullScreen] {
            if (fullScreen)
                startDetached(OrientationUtils::exitFullscreen());
            else
                startDetached(OrientationUtils::setPreferredOrientations({DeviceOrientation::portraitUp}));
        },
        Qt::QueuedConnection);
}

// ---- building ----

void VideoPlayingPage::buildUi() {
    // redraw() casts layout() to QStackedLayout, so this has to stay the page's own layout. It
    // holds two screens, the error screen and the main one, and redraw() picks between them.
    auto *stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    _errorScreen = new QWidget(this);
    _errorScreen->setObjectName(QStringLiteral("videoErrorScreen"));
    {
        auto *column = new QVBoxLayout(_errorScreen);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(topBarWidget(this, false, nullptr));
        auto *centre = new QWidget(_errorScreen);
        auto *inner = new QVBoxLayout(centre);
        inner->setAlignment(Qt::AlignCenter);
        inner->setSpacing(12);
        auto *icon = makePlainLabel(centre);
        // 128 real pixels at a ratio of 2 make a mark of 64 units, so the coordinates below run
        // from 0 to 64 with the centre at 32.
        QPixmap mark(64 * 2, 64 * 2);
        mark.setDevicePixelRatio(2);
        mark.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label.
            QPainter p(&mark);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::red, 5));
            p.drawEllipse(QRectF(4, 4, 56, 56));
            p.setPen(QPen(Qt::red, 6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(32, 17), QPointF(32, 37));
            // The round cap turns this single point into a dot as wide as the pen, 6 units.
            p.drawPoint(QPointF(32, 47));
        }
        icon->setPixmap(mark);
        icon->setAlignment(Qt::AlignCenter);
        inner->addWidget(icon, 0, Qt::AlignHCenter);
        inner->addWidget(makeTextLabel(QStringLiteral("视频加载失败"), 18, Qt::black, true, centre), 0,
                         Qt::AlignHCenter);
        _errorLabel = makeTextLabel(QString(), 14, QColor(0x66, 0x66, 0x66), false, centre);
        _errorLabel->setObjectName(QStringLiteral("videoErrorMessage"));
        _errorLabel->setAlignment(Qt::AlignCenter);
        _errorLabel->setWordWrap(true);
        _errorLabel->setMinimumWidth(320);
        inner->addWidget(_errorLabel, 0, Qt::AlignHCenter);
        auto *retry = new QPushButton(QStringLiteral("重试"), centre);
        retry->setObjectName(QStringLiteral("retryButton"));
        retry->setCursor(Qt::PointingHandCursor);
        retry->setMinimumWidth(120);
        connect(retry, &QPushButton::clicked, this, &VideoPlayingPage::manualRetry);
        inner->addWidget(retry, 0, Qt::AlignHCenter);
        column->addWidget(centre, 1);
    }
    stack->addWidget(_errorScreen);

    _mainScreen = new QWidget(this);
    auto *column = new QVBoxLayout(_mainScreen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _topBar = topBarWidget(this, true, &_shareButton);
    _topBar->setParent(_mainScreen);
    column->addWidget(_topBar);

    _content = new PlayingContentView(&_viewModel->comments());
    // The first section of the content, which is why redraw() scrolls to the top to let it fill
    // the viewport in full screen.
    _videoArea = new VideoArea(this);
    _content->addSection(_videoArea);
    _titleBand = new TitleBand;
    _content->addSection(_titleBand);
    _spaces << spaceBand(nullptr);
    _content->addSection(_spaces.last());
    _authorBand = new AuthorBand(_viewModel);
    _content->addSection(_authorBand);
    _spaces << spaceBand(nullptr);
    _content->addSection(_spaces.last());
    connect(_content->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { _viewModel->changeBarBackground(value); });
    // The height passed here is provisional, since nothing has been laid out yet;
    // relayoutVideoArea() sets it again on each resize and redraw.
    _viewport = new VideoControlsViewport(_content, videoAreaHeight(), _content, _mainScreen);
    column->addWidget(_viewport, 1);
    _bottomBar = new BottomBar(this, _viewModel, _mainScreen);
    column->addWidget(_bottomBar);
    stack->addWidget(_mainScreen);
}

QWidget *VideoPlayingPage::videoArea() const {
    return _videoArea;
}

QWidget *VideoPlayingPage::bottomBar() const {
    return _bottomBar;
}

// Height of the video outside full screen. Landscape is 16:9; portrait follows the loaded picture,
// or 9:16 until there is one. The result is capped at 60 % of the page height. On a page 400 wide
// and 800 high with content of the same width, landscape gives 225, while portrait at 0.5625 gives
// about 711 and is cut to 480.
double VideoPlayingPage::videoAreaHeight() const {
    const double width = _content && _content->viewport() ? _content->viewport()->width() : this->width();
    double shape = width * 9.0 / 16.0;
    if (_videoOrientation == VideoOrientation::portrait) {
        const double ratio = _isInitialized && _videoController ? _videoController->value().aspectRatio : 0.5625;
        // A ratio of zero or less falls back to 9:16, which also keeps the division valid.
        shape = width / (ratio > 0 ? ratio : 0.5625);
    }
    return std::min(shape, 0.6 * double(height()));
}

void VideoPlayingPage::relayoutVideoArea() {
    if (!_videoArea)
        return;
    // Full screen takes effect here only once the video is initialised; until then the area keeps
    // its normal height.
    const bool fullScreen = _isFullScreen && _isInitialized;
    if (fullScreen) {
        _videoArea->setFixedHeight(std::max(1, _content->viewport()->height()));
    } else {
        const double h = videoAreaHeight();
        _viewport->setVideoHeight(_content->viewport()->width() * 9.0 / 16.0);
        _videoArea->setFixedHeight(std::max(1, int(h)));
    }
}

// Pushes the whole state of the page into its widgets. It is run after state changes and on each
// value signal of the controller, so it must stay cheap and safe to repeat.
void VideoPlayingPage::redraw() {
    auto *stack = static_cast<QStackedLayout *>(layout());
    stack->setCurrentWidget(_hasError ? _errorScreen : _mainScreen);
    // The error screen needs only its message. The main screen is hidden and is left as it was
    // until the error is cleared, but listeners are still told.
    if (_hasError) {
        _errorLabel->setText(_errorMessage);
        _errorLabel->setAccessibleDescription(_errorMessage);
        emit stateChanged();
        return;
    }
    // The top bar goes as soon as full screen is asked for, while the other bands stay until the
    // video is initialised as well.
    const bool fullScreen = _isFullScreen && _isInitialized;
    _topBar->setVisible(!_isFullScreen);
    _bottomBar->setVisible(!fullScreen);
    _titleBand->setVisible(!fullScreen);
    _authorBand->setVisible(!fullScreen);
    for (QWidget *space : std::as_const(_spaces))
        space->setVisible(!fullScreen);
    _content->commentsPanel()->setVisible(!fullScreen);
    _content->setVerticalScrollBarPolicy(fullScreen ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Scrolled to the top, because an offset left from the normal layout would push the video
    // partly out of view while the scroll bar is off.
    if (fullScreen)
        _content->verticalScrollBar()->setValue(0);
    relayoutVideoArea();

    // Empty until an episode is bound; the title band then gets empty strings.
    const std::optional<MediaItem> &item = _viewModel->boundMediaItem;
    _titleBand->sync(item ? item->title : QString(), item ? item->artist : QString());
    _authorBand->sync(_isLoadingDetails);
    _content->commentsPanel()->setCommentsEnabled(_viewModel->commentsEnabled());
    _content->commentsPanel()->setLoadingDetails(_isLoadingDetails);
    _bottomBar->sync();
    _videoArea->sync();
    emit stateChanged();
}

// ---- lifecycle ----

void VideoPlayingPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Show events come again whenever the page is hidden and shown; only the first one starts the
    // load.
    if (!_started)
        start();
}

void VideoPlayingPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayoutVideoArea();
}

// Escape is taken only in full screen and Space only once the video is initialised. Otherwise the
// key goes to the base class, so a parent can still act on it.
void VideoPlayingPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && _isFullScreen) {
        _toggleFullScreen();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && _isInitialized) {
        startDetached(_togglePlayPause());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs once, from the first show. The user id goes to both the view model and its comments, and
// the audio engine is paused so that it does not sound along with the video.
void VideoPlayingPage::start() {
    _started = true;
    _viewModel->userId = UserData::instance().getStringValue(PrefKeys::id);
    _viewModel->comments().setUserId(_viewModel->userId);
    if (AudioPlayerService *engine = audioEngine())
        startDetached(engine->pause(true));
    AppClock::instance().singleShot(kStartDelay, this, [this] { startDetached(_initializePlayer()); });
}

// ---- loading ----

QString VideoPlayingPage::_resolveVideoUrl(std::optional<qint64> baseUrlType, std::optional<QString> fullUrl,
                                           std::optional<QString> url) {
    // An empty result leaves the stored route untouched. On success the three inputs are kept
    // beside the resolved address, because _videoInitTimeout and _loadNextVideoRoute put the same
    // inputs to the route chain again.
    const CdnResolvedUrl resolved = _routeChain.resolve(baseUrlType, fullUrl, url);
    if (!resolved.url || resolved.url->isEmpty())
        return {};
    _resolvedVideoUrl = resolved;
    _videoRouteSource = RouteSource{baseUrlType, fullUrl, url};
    return *resolved.url;
}

// The first usable address wins: the video attachments in their order, then the record's own
// address, then externalUrl. The last one is returned as it is and stores no route, so with
// _resolvedVideoUrl cleared at the start of the load it gets the long time-out and no route
// switching.
QString VideoPlayingPage::chooseVideoUrl(const AudioBean &record) {
    for (const AttachmentsBean &attachment : record.attachments) {
        if (attachment.resourceType != AttachmentsBean::kVideoFile)
            continue;
        // fullUrl is preferred and url stands in for it when it is absent; url is also passed on
        // by itself.
        const QString url = _resolveVideoUrl(attachment.baseUrlType,
                                             attachment.fullUrl ? attachment.fullUrl : attachment.url, attachment.url);
        if (!url.isEmpty())
            return url;
    }
    const QString own = _resolveVideoUrl(record.baseUrlType, record.fullUrl ? record.fullUrl : record.url, record.url);
    if (!own.isEmpty())
        return own;
    return record.externalUrl.value_or(QString());
}

// 15 s when the chain knows another route for the same inputs, 30 s for the last route and for
// addresses without a route, such as local files.
milliseconds VideoPlayingPage::_videoInitTimeout() {
    if (!_resolvedVideoUrl || !_videoRouteSource)
        return kLastVideoRouteTimeout;
    return _routeChain.hasAlternative(*_resolvedVideoUrl, _videoRouteSource->baseUrlType, _videoRouteSource->fullUrl,
                                      _videoRouteSource->url)
               ? kRoutedTimeout
               : kLastVideoRouteTimeout;
}

// True only when both the base type and the base are known. Callers rely on it before they
// dereference the resolved address.
bool VideoPlayingPage::isRouted(const std::optional<CdnResolvedUrl> &resolved) const {
    return resolved && resolved->baseUrlType && resolved->base;
}

QString VideoPlayingPage::currentBase() const {
    return isRouted(_resolvedVideoUrl) ? *_resolvedVideoUrl->base : QString();
}

void VideoPlayingPage::reportRoute(const CdnResolvedUrl &resolved, bool ok) {
    debugPrint((ok ? QStringLiteral("📈 video route ok: ") : QStringLiteral("📉 video route failed: ")) +
               resolved.base.value_or(QStringLiteral("(unrouted)")));
    // A report that throws is only logged, so it cannot break off a load that has succeeded or the
    // handling of one that has failed.
    try {
        CdnBaseUrlResolver::instance().report(resolved, ok);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("VideoPlayingPage: route report failed: ") + QString::fromUtf8(e.what()));
    }
}

// Steps 1 to 10 prepare the controller, and a standard exception there ends on the error screen.
// Step 11 waits for the player or the time-out, 12 handles success and 13 failure. A route switch
// runs everything again from the arguments, so the address is resolved anew after the chain has
// moved on; it does not raise the attempt count or request the details a second time.
QCoro::Task<> VideoPlayingPage::_initializePlayer(bool routeSwitch) {
    // The page can be destroyed during any co_await below. After each one this pointer is tested
    // before a member is read.
    QPointer<VideoPlayingPage> self(this);
    // Declared outside the try block because steps 11 and 12 still need the controller and its
    // outcome.
    IVideoPlayerController *controller = nullptr;
    std::shared_ptr<OneShot<>> outcome;
    try {
        // 1
        if (!routeSwitch)
            ++_loadAttempts;
        // Cleared so that a load ending in an external or local address does not inherit the route
        // of the previous one.
        _resolvedVideoUrl.reset();
        redraw();

        // 2: the record from the arguments
        std::optional<AudioBean> record;
        std::optional<QString> remembered;
        const QVariant data = _arg.value(QStringLiteral("data"));
        const QVariant episode = _arg.value(QStringLiteral("episode"));
        // The data argument counts only if it holds exactly an AudioBean; anything else is passed
        // over. The episode argument is stricter: a value of another type throws and ends on the
        // error screen. An episodeId is looked at only when neither is given.
        if (data.metaType() == QMetaType::fromType<AudioBean>()) {
            record = data.value<AudioBean>();
        } else if (episode.isValid() && !episode.isNull()) {
            if (episode.metaType() != QMetaType::fromType<AudioBean>())
                throw std::invalid_argument(std::string("type '") + episode.metaType().name() +
                                            "' is not a subtype of type 'AudioBean?'");
            record = episode.value<AudioBean>();
        } else if (const QVariant id = _arg.value(QStringLiteral("episodeId")); id.isValid() && !id.isNull()) {
            remembered = id.toString();
        }
        if (record) {
            _isResolvingEpisode = false;
            redraw();
        }

        // 3: fetch the remembered id, or find it in the play history
        if (!record && remembered) {
            // A failed lookup counts as no record found, so the user gets the message of step 4
            // and not the text of the exception.
            try {
                EpisodeRepository episodes;
                QCoro::Task<std::optional<AudioBean>> fetch = episodes.getEpisodeById(*remembered);
                record = co_await std::move(fetch);
                if (!self)
                    co_return;
                if (!record) {
                    // When the repository has no such episode, one page of up to 100 history
                    // entries is searched, and the first entry with the same id supplies the
                    // record.
                    PlayHistoryRepository history;
                    QCoro::Task<QList<PlayHistoryBean>> list =
                        history.queryUsePlayEpisodeHistoryList({{"MaxResultCount", 100}, {"SkipCount", 0}});
                    const QList<PlayHistoryBean> entries = co_await std::move(list);
                    if (!self)
                        co_return;
                    for (const PlayHistoryBean &entry : entries) {
                        if (entry.episodeId == *remembered) {
                            record = entry.episode;
                            break;
                        }
                    }
                }
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("VideoPlayingPage: episode lookup failed: ") + QString::fromUtf8(e.what()));
                record.reset();
            }
            if (!self)
                co_return;
        }

        // 4
        if (!record) {
            _hasError = true;
            _errorMessage = QStringLiteral("没有节目数据");
            _isResolvingEpisode = false;
            _isLoadingVideo = false;
            redraw();
            co_return;
        }
        _isResolvingEpisode = false;

        // 5, 6, 7
        const QString localPath = _arg.value(QStringLiteral("localPath")).toString();
        QString url = chooseVideoUrl(*record);
        // Bound before the possible refetch, so that the view model already holds the episode
        // meanwhile. Step 9 binds again, as the refetch may have replaced the record.
        _viewModel->bindEpisode(*record);

        // 8: a record without a usable address is fetched once more
        if (url.isEmpty() && record->id && !record->id->isEmpty()) {
            // If this fetch fails or finds nothing, the first record stays in use, and step 10
            // decides whether a local path can still save the load.
            try {
                EpisodeRepository episodes;
                QCoro::Task<std::optional<AudioBean>> fetch = episodes.getEpisodeById(*record->id);
                const std::optional<AudioBean> fresh = co_await std::move(fetch);
                if (!self)
                    co_return;
                if (fresh) {
                    url = chooseVideoUrl(*fresh);
                    record = fresh;
                }
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("VideoPlayingPage: episode refetch failed: ") + QString::fromUtf8(e.what()));
            }
        }

        // 9
        if (!self)
            co_return;
        _record = record;
        _viewModel->bindEpisode(*record);
        // A first guess from the record, used for the layout while loading; step 12 settles it
        // with the real aspect ratio.
        _videoOrientation = videoOrientationFromRecord(record->videoOrientation);

        // 10
        if (url.isEmpty() && localPath.isEmpty()) {
            _hasError = true;
            _errorMessage = QStringLiteral("无法获取视频地址");
            _isLoadingVideo = false;
            _isResolvingEpisode = false;
            redraw();
            co_return;
        }
        debugPrint(QStringLiteral("🎬 video load: ") + (localPath.isEmpty() ? url : localPath));
        auto &factory = PluginRegistry::global().get<IVideoPlayerFactory>();
        std::unique_ptr<IVideoPlayerController> created;
        // A local copy wins over the network, even when an address was found.
        if (!localPath.isEmpty()) {
            // Without a route, a failing local file neither switches routes nor counts against
            // one, and it gets the longer time-out.
            _resolvedVideoUrl.reset();
            created =
                DownloadStorageService::isContent(localPath) ? factory.contentUri(localPath) : factory.file(localPath);
            _currentUrl.clear();
        } else {
            created = factory.networkUrl(url);
            _currentUrl = url;
        }
        _videoController = std::move(created);
        // The raw pointer also serves as the identity of this load: after each wait it is compared
        // with _videoController to see whether another load has taken over.
        controller = _videoController.get();
        _controllerReleased = false;
        // The mute choice belongs to the page, so every new controller has to be told of it.
        if (_isMuted)
            startDetached(controller->setVolume(0));
        _videoView = controller->createView(_videoArea);
        _videoArea->setView(_videoView);
        const milliseconds timeout = _videoInitTimeout();
        outcome = std::make_shared<OneShot<>>();
        startDetached(settle(controller->initialize(), outcome));
        // Completes the same outcome that settle() does. The shared pointer keeps it alive even if
        // the timer fires after this load has finished.
        AppClock::instance().singleShot(timeout, this,
                                        [outcome] { outcome->fail(std::make_exception_ptr(VideoInitTimeout())); });
        // The position is updated before buffering, in one slot, so both read the controller in a
        // fixed order.
        connect(controller, &IVideoPlayerController::valueChanged, this, [this] {
            _updatePosition();
            _checkBuffering();
        });
        if (!routeSwitch)
            startDetached(_loadAdditionalDetails());
        redraw();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _hasError = true;
        _errorMessage = QStringLiteral("播放器初始化失败: ") + QString::fromUtf8(e.what());
        _isLoadingVideo = false;
        _isResolvingEpisode = false;
        redraw();
        co_return;
    }

    // 11
    std::exception_ptr failure;
    try {
        co_await *outcome;
    } catch (...) {
        // Kept for step 13, so that success and failure both pass the test below first.
        failure = std::current_exception();
    }
    // Either the page is gone, or a retry or route switch has put another controller in place or
    // released this one. The result then concerns nobody, and going on would use a dead pointer.
    // The page is tested first because the second test reads a member.
    if (!self || controller != _videoController.get())
        co_return;

    if (!failure) {
        // 12
        _loadAttempts = 0;
        // Nothing to report for local and external addresses, which have no resolved route.
        if (_resolvedVideoUrl)
            reportRoute(*_resolvedVideoUrl, true);
        const VideoPlayerValue value = controller->value();
        _isInitialized = true;
        _isLoadingVideo = false;
        _duration = value.duration;
        _videoOrientation =
            videoOrientationAfterLoad(_record ? _record->videoOrientation : std::nullopt, value.aspectRatio);
        redraw();
        // Portrait video enters full screen by itself once per page. The flag stays set, so a user
        // who left full screen is not forced back by a later reload.
        if (_videoOrientation == VideoOrientation::portrait && !_isFullScreen && !_autoFullScreenDone) {
            _autoFullScreenDone = true;
            _toggleFullScreen();
        }
        qint64 resume = 0;
        // A position kept from a playback error comes before the one stored in the record, and it
        // is used once. A break at 95.4 s resumes at 95 s. A stored position that is not plausible
        // gives 0, which means no seek.
        if (_resumePosition) {
            resume = std::chrono::duration_cast<seconds>(*_resumePosition).count();
            _resumePosition.reset();
        } else if (_record) {
            resume = MediaSeconds::plausible(_record->currentDuration).value_or(0);
        }
        if (resume > 0) {
            try {
                QCoro::Task<> seek = controller->seekTo(seconds(resume));
                co_await std::move(seek);
                // The seek is a wait like any other, so the page and the controller are checked
                // again before playback begins.
                if (!self || controller != _videoController.get())
                    co_return;
                // Set by hand, so that the page has the new position without waiting for the next
                // value signal.
                _position = seconds(resume);
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("VideoPlayingPage: resume seek failed: ") + QString::fromUtf8(e.what()));
            }
        }
        // A refusal to play is only logged; the video stays loaded and the play button can try
        // again.
        try {
            QCoro::Task<> play = controller->play();
            co_await std::move(play);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("VideoPlayingPage: play failed: ") + QString::fromUtf8(e.what()));
        }
        if (self)
            redraw();
        co_return;
    }

    // 13
    bool timedOut = false;
    // An exception_ptr reveals its type only when thrown again. Any other type leaves timedOut
    // false.
    try {
        std::rethrow_exception(failure);
    } catch (const VideoInitTimeout &) {
        timedOut = true;
    } catch (...) {
    }
    const QString text = LogUtils::errorText(failure);
    const CdnErrorInfo error = CdnErrorInfo::fromText(text);
    // A copy, because switching the route starts another load, which clears the field.
    const std::optional<CdnResolvedUrl> resolved = _resolvedVideoUrl;
    if (_loadNextVideoRoute(resolved, error))
        co_return;
    // A missing file is not the fault of the route, so the route is neither reported as failed nor
    // blamed in the message.
    const bool resourceMissing = CdnErrorUtils::isCdnResourceError(error);
    if (resolved && !resourceMissing)
        reportRoute(*resolved, false);
    _releaseFailedVideoController();
    _hasError = true;
    _isLoadingVideo = false;
    // The order matters: a routed address that timed out shows the message about the route and not
    // the one about the time-out. A missing resource, or an address without a route, falls through
    // to the time-out flag and then to the checks on the error text.
    if (isRouted(resolved) && !resourceMissing)
        _errorMessage = kNotReachable;
    else if (timedOut)
        _errorMessage = QStringLiteral("视频加载超时，请检查网络连接后重试");
    else if (text.contains(QLatin1String("network")) || text.contains(QLatin1String("NetworkError")))
        _errorMessage = QStringLiteral("网络连接失败，请检查网络设置");
    else if (text.contains(QLatin1String("404")) || text.contains(QLatin1String("not found")))
        _errorMessage = QStringLiteral("视频源无效，请联系客服");
    else
        _errorMessage = QStringLiteral("视频初始化失败: ") + text;
    redraw();
}

// Returns true when another load has been started; the caller must then leave the state alone. It
// refuses without a resolved route, when the chain has nothing further, and after five switches:
// counts 0 to 4 pass, 5 does not.
bool VideoPlayingPage::_loadNextVideoRoute(const std::optional<CdnResolvedUrl> &resolved, const CdnErrorInfo &error) {
    if (!resolved || !_videoRouteSource || _routeSwitches >= kMaxRouteSwitches)
        return false;
    if (!_routeChain.moveOn(*resolved, error, _videoRouteSource->baseUrlType, _videoRouteSource->fullUrl,
                            _videoRouteSource->url))
        return false;
    debugPrint(QStringLiteral("🔀 video route ") + resolved->base.value_or(QString()) + QStringLiteral(" failed (") +
               error.text + QStringLiteral("), trying the next one"));
    // The old controller goes before the new load starts, and the initialised flag is cleared
    // below, so the controls do nothing until the next controller is ready.
    _releaseFailedVideoController();
    ++_routeSwitches;
    _hasError = false;
    _isLoadingVideo = true;
    _isInitialized = false;
    redraw();
    startDetached(_initializePlayer(true));
    return true;
}

// Does nothing the second time. The signals are cut first, then the view is deleted, then the
// controller leaves the unique_ptr, so the null checks elsewhere hold from here on.
void VideoPlayingPage::_releaseFailedVideoController() {
    if (_controllerReleased || !_videoController)
        return;
    try {
        disconnect(_videoController.get(), nullptr, this, nullptr);
        delete _videoView;
        // Not inside the controller's own signal: it goes on the next turn of the loop.
        _videoController.release()->deleteLater();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("VideoPlayingPage: releasing the player failed: ") + QString::fromUtf8(e.what()));
    }
    // Tells the destructor that there is nothing left to tear down; the next load sets it back.
    _controllerReleased = true;
}

void VideoPlayingPage::_updatePosition() {
    if (!_videoController)
        return;
    const VideoPlayerValue value = _videoController->value();
    if (!value.hasError()) {
        // Recorded only from values without an error. When an error arrives it still says whether
        // the video was running before, which decides on a route switch in _onVideoPlaybackError.
        _wasPlaying = value.isPlaying;
        _position = value.position;
        // While the inline slider is dragged its end decides about completion.
        if (value.isPlaying && !_sliderDragging &&
            _completionTracker.observe(_viewModel->episodeId(), value.position, value.duration)) {
            // The full duration is saved and not the current position, so the entry carries the
            // complete length.
            startDetached(_savePlayHistory(value.duration));
        }
        redraw();
        return;
    }
    // The controller may signal the same error several times; the flag lets only one handler wait
    // in the queue.
    if (!_playbackErrorScheduled) {
        _playbackErrorScheduled = true;
        const std::optional<QString> description = value.errorDescription;
        // Queued because the handler releases the controller, which is the sender of the signal
        // being handled right now.
        QMetaObject::invokeMethod(
            this, [this, description] { _onVideoPlaybackError(description); }, Qt::QueuedConnection);
    }
}

void VideoPlayingPage::_checkBuffering() {
    if (!_videoController)
        return;
    const VideoPlayerValue value = _videoController->value();
    // Redraws only when the state flips, and ignores buffering before initialisation, when the
    // loading text is shown.
    if (value.isInitialized && value.isBuffering != _isBuffering) {
        _isBuffering = value.isBuffering;
        redraw();
    }
}

void VideoPlayingPage::_onVideoPlaybackError(std::optional<QString> description) {
    _playbackErrorScheduled = false;
    // Errors before initialisation belong to the wait in _initializePlayer, and once the error
    // screen is up there is nothing more to do.
    if (!_isInitialized || _hasError)
        return;
    const CdnErrorInfo error = CdnErrorInfo::fromText(description.value_or(QStringLiteral("video playback error")));
    // Kept for the next successful load, whether it comes from a route switch or from the retry
    // button.
    _resumePosition = _position;
    const std::optional<CdnResolvedUrl> resolved = _resolvedVideoUrl;
    // The route is switched only if the video was playing; an error while it was paused goes to
    // the error screen and leaves the retry to the user.
    if (_wasPlaying && _loadNextVideoRoute(resolved, error))
        return;
    // isRouted() is true only for a set value, so the dereference below is valid.
    const bool reported = isRouted(resolved) && !CdnErrorUtils::isCdnResourceError(error);
    if (reported)
        reportRoute(*resolved, false);
    _releaseFailedVideoController();
    _hasError = true;
    _isInitialized = false;
    _errorMessage = reported ? kNotReachable : QStringLiteral("视频播放失败，请检查网络后重试");
    redraw();
}

// Starts over with a reset chain and all five switches available again. _resumePosition is left
// alone, so a retry after a playback error goes on where the video stopped.
void VideoPlayingPage::manualRetry() {
    _hasError = false;
    _isResolvingEpisode = true;
    _isLoadingVideo = true;
    _loadAttempts = 0;
    redraw();
    _routeChain.reset();
    _routeSwitches = 0;
    startDetached(_initializePlayer());
}

// ---- history and details ----

QCoro::Task<> VideoPlayingPage::_savePlayHistory(std::optional<milliseconds> position) {
    // The episode id, position and album are read before the first wait, so the entry describes
    // the moment of the call even if playback goes on meanwhile.
    QPointer<VideoPlayingPage> self(this);
    const QString episodeId = _viewModel->episodeId();
    if (episodeId.isEmpty()) {
        debugPrint(QStringLiteral("VideoPlayingPage: no episode to save the history of"));
        co_return;
    }
    ordered_json params{{"episodeId", episodeId.toStdString()},
                        {"currentDuration", std::chrono::duration_cast<seconds>(position.value_or(_position)).count()}};
    if (_viewModel->boundMediaItem) {
        const QVariant album = _viewModel->boundMediaItem->extras.value(QStringLiteral("playingAlbumId"));
        if (album.isValid() && !album.isNull() && !album.toString().isEmpty())
            params["albumId"] = album.toString().toStdString();
    }
    if (UserData::instance().getStringValue(PrefKeys::id).isEmpty()) {
        QString device = UserData::instance().getStringValue(PrefKeys::myDefId);
        if (device.isEmpty()) {
            // The lookup of the device id gets five seconds. After that the timer resolves the
            // same outcome with an empty string, and the entry is sent without deviceId.
            auto found = std::make_shared<OneShot<QString>>();
            auto ask = [](std::shared_ptr<OneShot<QString>> found) -> QCoro::Task<> {
                QCoro::Task<QString> ensure = GuestDeviceService::ensure();
                found->resolve(co_await std::move(ensure));
            };
            startDetached(ask(found));
            AppClock::instance().singleShot(kGuestDeviceTimeout, this, [found] { found->resolve(QString()); });
            device = co_await *found;
            if (!self)
                co_return;
        }
        if (!device.isEmpty())
            params["deviceId"] = device.toStdString();
    }
    FinishedEpisodesService::instance()._syncIdentity();
    const int generation = FinishedEpisodesService::instance().generation();
    // Sent as a detached task, so this coroutine ends without waiting for the answer. After the
    // request it uses only its own copies and the services, not the page.
    auto send = [](QPointer<VideoPlayingViewModel> model, ordered_json params, QString episodeId,
                   int generation) -> QCoro::Task<> {
        if (!model)
            co_return;
        QCoro::Task<PlayHistoryBean> request = model->savePlayHistory(std::move(params));
        const PlayHistoryBean entry = co_await std::move(request);
        if (entry.completedCount > 0 || entry.finished)
            FinishedEpisodesService::instance().markFinished(episodeId, generation);
        if (entry.id && !entry.id->isEmpty())
            if (AudioPlayerService *engine = audioEngine())
                engine->flushPendingCompletions();
    };
    startDetached(send(QPointer<VideoPlayingViewModel>(_viewModel), std::move(params), episodeId, generation));
}

QCoro::Task<> VideoPlayingPage::_loadAdditionalDetails() {
    QPointer<VideoPlayingPage> self(this);
    _isLoadingDetails = true;
    redraw();
    startDetached(_viewModel->queryEpisodeIsCollect());
    startDetached(_viewModel->queryPodcastSubscribe());
    // Comments wait for the podcast details, because commentsEnabled() is asked only after they
    // have been queried. The other two requests run independently. The page is tested again
    // between the two steps.
    auto detailsThenComments = [](QPointer<VideoPlayingPage> page) -> QCoro::Task<> {
        if (!page)
            co_return;
        QCoro::Task<> details = page->_viewModel->queryPodcastDetails(page);
        co_await std::move(details);
        if (page && page->_viewModel->commentsEnabled()) {
            QCoro::Task<> comments = page->_viewModel->_queryCommentPage(page);
            co_await std::move(comments);
        }
    };
    startDetached(detailsThenComments(self));
    // The loading state of the details ends after this fixed delay, whether or not the requests
    // have answered.
    QCoro::Task<> settleDelay = AppClock::instance().delay(kDetailsSettle);
    co_await std::move(settleDelay);
    if (!self)
        co_return;
    _isLoadingDetails = false;
    redraw();
}

// ---- controls ----

QString VideoPlayingPage::_formatDuration(milliseconds duration) {
    // Minutes are not turned into hours and fractions are cut: 3725 s gives "62:05" and 59.9 s
    // gives "00:59".
    const qint64 totalSeconds = std::chrono::duration_cast<seconds>(duration).count();
    return QStringLiteral("%1:%2")
        .arg(totalSeconds / 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

// Finding the episode comes before loading the video. The attempt number appears from the first
// counted attempt on.
QString VideoPlayingPage::loadingText() const {
    if (_isResolvingEpisode)
        return QStringLiteral("正在获取视频信息...");
    if (_isLoadingVideo) {
        if (_loadAttempts < 1)
            return QStringLiteral("正在加载视频...");
        return QStringLiteral("正在加载视频... (尝试 %1/%2)").arg(_loadAttempts).arg(kShownAttempts);
    }
    return QStringLiteral("准备中...");
}

// Names what a press will do, not the current state.
QString VideoPlayingPage::fullscreenButtonLabel() const {
    if (_isFullScreen)
        return QStringLiteral("退出全屏");
    return _videoOrientation == VideoOrientation::portrait ? QStringLiteral("进入竖屏全屏")
                                                           : QStringLiteral("进入横屏全屏");
}

// Goes by the controller's own state and not by a field of the page. The history is saved only
// after the pause has completed, so a pause that fails saves nothing and shows the toast instead.
QCoro::Task<> VideoPlayingPage::_togglePlayPause() {
    if (!_isInitialized || !_videoController)
        co_return;
    QPointer<VideoPlayingPage> self(this);
    IVideoPlayerController *controller = _videoController.get();
    try {
        if (controller->value().isPlaying) {
            QCoro::Task<> pause = controller->pause();
            co_await std::move(pause);
            if (!self)
                co_return;
            startDetached(_savePlayHistory());
        } else {
            QCoro::Task<> play = controller->play();
            co_await std::move(play);
        }
    } catch (const std::exception &) {
        if (self)
            AppUtils::instance().showToast(QStringLiteral("视频播放失败，请重试"));
    }
    if (self)
        redraw();
}

// Works without a controller too: the flag is kept and applied when the next load creates one.
void VideoPlayingPage::_toggleMute() {
    _isMuted = !_isMuted;
    if (_videoController)
        startDetached(_videoController->setVolume(_isMuted ? 0 : 1));
    redraw();
}

// Whether the video plays is read before the switch, and playback is started again if the switch
// stopped it. Entering shows the controls and starts their countdown; leaving stops it.
void VideoPlayingPage::_toggleFullScreen() {
    const bool wasPlaying = _videoController && _videoController->value().isPlaying;
    _isFullScreen = !_isFullScreen;
    if (_isFullScreen) {
        _showControls = true;
        if (_videoOrientation == VideoOrientation::portrait)
            startDetached(OrientationUtils::enterPortraitFullscreen());
        else
            startDetached(OrientationUtils::enterLandscapeFullscreen());
        _startControllerHideTimer();
    } else {
        _controlsHideTimer.stop();
        startDetached(OrientationUtils::exitFullscreen());
    }
    redraw();
    if (wasPlaying && _videoController && !_videoController->value().isPlaying)
        startDetached(_videoController->play());
    if (wasPlaying) {
        // A second look 50 ms later catches a stop that shows only after the switch. The
        // controller may have been released by then, so it is tested again.
        AppClock::instance().singleShot(kReplayCheck, this, [this] {
            if (_videoController && !_videoController->value().isPlaying)
                startDetached(_videoController->play());
        });
    }
}

// Each call starts the full five seconds afresh, so using the controls keeps them visible.
void VideoPlayingPage::_startControllerHideTimer() {
    _controlsHideTimer.stop();
    AppClock::instance().start(_controlsHideTimer, kControlsHide);
}

void VideoPlayingPage::toggleControlsByTap() {
    _showControls = !_showControls;
    if (_showControls)
        _startControllerHideTimer();
    else
        _controlsHideTimer.stop();
    redraw();
}

// A touch on the bar in full screen prolongs the display of the controls; the inline bar has no
// countdown.
void VideoPlayingPage::tapControlBar() {
    if (_isFullScreen)
        _startControllerHideTimer();
}

void VideoPlayingPage::seekFromSlider(int seconds_, bool fullScreenBar) {
    if (!_videoController || !_isInitialized)
        return;
    // Holds back the completion check in _updatePosition while the inline slider moves, so that
    // dragging across the end does not count as finishing. endSliderDrag() clears it.
    if (!fullScreenBar)
        _sliderDragging = true;
    startDetached(_videoController->seekTo(seconds(std::max(0, seconds_))));
    if (fullScreenBar && _isFullScreen)
        _startControllerHideTimer();
}

void VideoPlayingPage::endSliderDrag(int seconds_) {
    // Cleared before the early return; otherwise completion would stay switched off after a drag
    // that ends without a ready player.
    _sliderDragging = false;
    if (!_videoController || !_isInitialized)
        return;
    const milliseconds duration = _videoController->value().duration;
    const seconds at(std::max(0, seconds_));
    _completionTracker.observe(_viewModel->episodeId(), at, duration);
    // If the drop point counts as the end, the full duration is saved, otherwise the point itself.
    // Dropping at 90 s in a long video saves 90.
    startDetached(_savePlayHistory(PlaybackCompletionTracker::reached(at, duration) ? duration : milliseconds(at)));
}

// At least one second, because seekBy() reckons in whole seconds: a video of 0.9 s has a total of
// 0 there and cannot be stepped.
bool VideoPlayingPage::canSeekByStep() const {
    return _isInitialized && _duration >= seconds(1);
}

void VideoPlayingPage::seekBy(int delta) {
    if (!_isInitialized || !_videoController)
        return;
    const qint64 total = std::chrono::duration_cast<seconds>(_duration).count();
    if (total <= 0)
        return;
    const qint64 now = std::chrono::duration_cast<seconds>(_position).count();
    // Held within the video: 5 s minus 10 gives 0, and 595 s plus 10 in a video of 600 s gives
    // 600.
    const seconds target(std::clamp<qint64>(now + delta, 0, total));
    startDetached(_videoController->seekTo(target));
    // Set at once, so that quick steps add up before the player reports back: two steps of 10 from
    // 30 s reach 50 s.
    _position = target;
    redraw();
}

// Pauses without waiting and asks the router to leave. The history is not saved here, because the
// destructor does that.
void VideoPlayingPage::goBack() {
    if (_isInitialized && _videoController)
        startDetached(_videoController->pause());
    if (Router *router = Router::of(this))
        router->pop();
}

void VideoPlayingPage::share(QWidget *anchor) {
    std::optional<QRect> rect;
    // The page itself as anchor gives its whole area in screen coordinates; any other widget is
    // measured by ShareService.
    if (anchor == this)
        rect = QRect(mapToGlobal(QPoint(0, 0)), size());
    else
        rect = ShareService::getShareButtonRect(anchor);
    startDetached(_viewModel->shareEpisode(rect));
}
