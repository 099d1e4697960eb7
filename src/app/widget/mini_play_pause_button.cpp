/*
 * Turns clicks on a round button into the host's pause or play callback and paints the face for
 * the state last handed over. A click runs handleTap, which gets its decision from the static
 * tapOutcome, calls the matching callback and announces the result. The button does not change its
 * own playing flag: face and label follow when the host calls setValues.
 */
#include "widget/mini_play_pause_button.h"

#include "design/my_theme.h"
#include "utils/announcer.h"
#include "widget/line_icons.h"

#include <QPainter>

QString toString(MiniPlayTap tap) {
    switch (tap) {
    case MiniPlayTap::pause:
        return QStringLiteral("MiniPlayTap.pause");
    case MiniPlayTap::play:
        return QStringLiteral("MiniPlayTap.play");
    case MiniPlayTap::none:
        break;
    }
    return QStringLiteral("MiniPlayTap.none");
}

MiniPlayPauseButton::MiniPlayPauseButton(Values values, QWidget *parent)
    : QAbstractButton(parent), _values(std::move(values)) {
    setObjectName(QStringLiteral("miniPlayPauseButton"));
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { handleTap(); });
    refreshLabel();
}

void MiniPlayPauseButton::setValues(Values values) {
    // Compared before the move overwrites the old values. Of these values, the painted face
    // depends on the playing flag alone.
    const bool faceChanged = values.playing != _values.playing;
    _values = std::move(values);
    refreshLabel();
    if (faceChanged)
        update();
}

// The order matters: a playing stream can be paused whatever its processing state. A missing state
// is not equal to ready, so a paused livestream without one plays if the callback returns true and
// otherwise gives none.
MiniPlayTap MiniPlayPauseButton::tapOutcome(bool isLiveStream, bool playing,
                                            std::optional<AudioProcessingState> processingState,
                                            const std::function<bool()> &userPausedLivestream) {
    if (playing)
        return MiniPlayTap::pause;
    if (processingState == AudioProcessingState::ready)
        return MiniPlayTap::play;
    if (isLiveStream && userPausedLivestream && userPausedLivestream())
        return MiniPlayTap::play;
    return MiniPlayTap::none;
}

MiniPlayTap MiniPlayPauseButton::handleTap() {
    // Kept in a local, so a callback that calls setValues cannot alter which outcome is announced
    // and returned. The announcement is made even when the callback is empty.
    const MiniPlayTap outcome =
        tapOutcome(_values.isLiveStream, _values.playing, _values.processingState, _values.userPausedLivestream);
    switch (outcome) {
    case MiniPlayTap::pause:
        if (_values.onPause)
            _values.onPause();
        Announcer::announce(this, QStringLiteral("已暂停"));
        break;
    case MiniPlayTap::play:
        if (_values.onPlay)
            _values.onPlay();
        Announcer::announce(this, QStringLiteral("播放中"));
        break;
    case MiniPlayTap::none:
        break;
    }
    return outcome;
}

// The label names what a tap is for, not the current state. It is not drawn, as paintEvent paints
// just the disc and the icon.
void MiniPlayPauseButton::refreshLabel() {
    const QString label = _values.playing ? QStringLiteral("暂停") : QStringLiteral("播放");
    setText(label);
    setAccessibleName(label);
}

void MiniPlayPauseButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, isDown() ? 24 : 12));
        painter.drawEllipse(rect());
    }
    const QColor primary = MyTheme::getInstance().themeOf(this).color(ColorRole::primary);
    // Centres the icon: (44 - 32) / 2 leaves 6 on each side.
    const QRect icon((width() - kIconSize) / 2, (height() - kIconSize) / 2, kIconSize, kIconSize);
    painter.drawPixmap(icon,
                       LineIcons::pixmap(_values.playing ? LineIcons::Shape::pauseCircle : LineIcons::Shape::playCircle,
                                         kIconSize, primary, devicePixelRatioF()));
}

void MiniPlayPauseButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    // The disc behind the icon depends on underMouse(), so hover changes need a repaint.
    update();
}

void MiniPlayPauseButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    update();
}

// Limits mouse hits to the inscribed circle, radius 22 about (22, 22). The point (2, 2) gives 400
// + 400 = 800, above 484, so a corner press misses.
bool MiniPlayPauseButton::hitButton(const QPoint &pos) const {
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) - centre;
    return d.x() * d.x() + d.y() * d.y() <= (width() / 2.0) * (width() / 2.0);
}
