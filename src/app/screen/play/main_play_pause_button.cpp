/*
 * Turns the player's state into one of three faces and shows it on a round button.
 * mainPlayButtonState reduces the player's flags to a loading flag and a pause flag, and setState
 * stores such a pair and brings enabling, label, spinner and painting into line with it. The click
 * handler and paintEvent read only the stored pair, so setState is the one way to change the face.
 */
#include "screen/play/main_play_pause_button.h"

#include "design/my_theme.h"
#include "widget/accessible_leaf_button.h"
#include "widget/circular_progress_indicator.h"
#include "widget/episode_icons.h"

#include <QPainter>
#include <QPainterPath>

const QString MainPlayPauseButton::playImage = QStringLiteral(":/images/support/ic_playing_audio.webp");
const QString MainPlayPauseButton::pauseImage = QStringLiteral(":/images/support/ic_pause_audio.webp");

// An empty processingState equals neither loading nor buffering. A livestream that waits for the
// network with playing false gives liveWaiting true and liveStalled false, hence the pause face
// without a spinner, unless processingState is loading.
MainPlayButtonState mainPlayButtonState(bool isLiveStream, bool livestreamWaitingForNetwork, bool playing,
                                        std::optional<AudioProcessingState> processingState,
                                        bool userPausedLivestream) {
    const bool liveWaiting = isLiveStream && livestreamWaitingForNetwork;
    const bool liveStalled = isLiveStream && !playing && !userPausedLivestream && !liveWaiting;
    const bool onDemandBuffering = !isLiveStream && processingState == AudioProcessingState::buffering;
    MainPlayButtonState state;
    state.isLoading = processingState == AudioProcessingState::loading || liveStalled || onDemandBuffering;
    state.showPause = playing || liveWaiting;
    return state;
}

MainPlayPauseButton::MainPlayPauseButton(QWidget *parent)
    : QAbstractButton(parent), _spinner(new CircularProgressIndicator(lightPrimary(), 4, this)) {
    setObjectName(QStringLiteral("mainPlayPauseButton"));
    makeAccessibleLeafButton(this);
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    _spinner->setGeometry((kSize - 40) / 2, (kSize - 40) / 2, 40, 40);
    _spinner->hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!_state.isLoading && _onTap)
            _onTap();
    });
    setState({});
}

QString MainPlayPauseButton::label() const {
    if (_state.isLoading)
        return QStringLiteral("正在加载");
    return _state.showPause ? QStringLiteral("暂停") : QStringLiteral("播放");
}

void MainPlayPauseButton::setState(MainPlayButtonState state) {
    // The constructor's setState({}) passes a value equal to the initial _state. The empty
    // accessible name lets that first call through, so label and tooltip are set from the start.
    const bool first = accessibleName().isEmpty();
    if (state == _state && !first)
        return;
    _state = state;
    setEnabled(!_state.isLoading);
    setAccessibleName(label());
    setToolTip(label());
    _spinner->setVisible(_state.isLoading);
    update();
}

// Limits clicks to the circle by comparing squared distances. The corner (0, 0) lies 30 from the
// centre on both axes, and 1800 exceeds 900, so it misses.
bool MainPlayPauseButton::hitButton(const QPoint &pos) const {
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) - centre;
    return d.x() * d.x() + d.y() * d.y() <= (kSize / 2.0) * (kSize / 2.0);
}

void MainPlayPauseButton::paintEvent(QPaintEvent *) {
    if (_state.isLoading)
        return; // the spinner alone
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap face = EpisodeIcons::asset(_state.showPause ? pauseImage : playImage, kSize, devicePixelRatioF());
    painter.drawPixmap(QRect(0, 0, kSize, kSize), face);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = lightPrimary();
        ring.setAlpha(120);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(1, 1, kSize - 2, kSize - 2));
    }
}
