/*
 * Draws and lays out the controls of the audio player page: round and pill buttons, seek bar,
 * turning cover, pulsing live sign, transport row and app bar. Setters put new state into fields
 * and ask for a repaint or a new layout, and the paint handlers draw from those fields. The cover
 * and the live sign run looping animations that write a number into a field and repaint. In the
 * other direction, the seek bar reports a drag by a signal when the button is let go, not while it
 * moves. Spinners are child widgets, so they appear above whatever their parent paints.
 */
#include "screen/play/audio_playing_parts.h"

#include "design/my_theme.h"
#include "screen/play/main_play_pause_button.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "widget/accessible_leaf_button.h"
#include "widget/circular_progress_indicator.h"
#include "widget/episode_icons.h"
#include "widget/line_icons.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace AudioPlayingParts {

namespace {

// Walks ten points, 36 degrees apart and starting straight up, that alternate between the outer
// and inner radius. A box 20 wide gives radii of 10 and 4.5.
QPainterPath starPath(QRectF box) {
    QPainterPath path;
    const QPointF c = box.center();
    const double outer = box.width() / 2.0;
    const double inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -M_PI / 2 + i * M_PI / 5;
        // With an outer radius of 10 the star reaches 10 up but only about 8.1 down, so the shift
        // of 0.6 down brings it closer to the visual middle.
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a) + outer * 0.06);
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}
} // namespace

// --- IconButton

IconButton::IconButton(const QString &objectName, QWidget *parent)
    : QAbstractButton(parent), _spinner(new CircularProgressIndicator(lightPrimary(), 2.5, this)) {
    setObjectName(objectName);
    makeAccessibleLeafButton(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(_touch);
    _spinner->hide();
}

void IconButton::setTouchSize(QSize size) {
    if (size == _touch)
        return;
    _touch = size;
    // The size change leads to resizeEvent(), which centres the spinner again.
    setFixedSize(size);
}

void IconButton::setPicture(const QString &assetPath, int pictureSize) {
    // The face is compared too: a button that now shows a star or a pixmap may still hold the same
    // path and must switch back. TransportRow::relayout() relies on this check to avoid repaints
    // when nothing changed.
    if (_face == Face::picture && _picture == assetPath && _pictureSize == pictureSize)
        return;
    _face = Face::picture;
    _picture = assetPath;
    _pictureSize = pictureSize;
    update();
}

void IconButton::setPixmap(const QPixmap &pixmap, int pictureSize) {
    _face = Face::pixmap;
    _pixmap = pixmap;
    _pictureSize = pictureSize;
    update();
}

void IconButton::setFilledStar(const QColor &color, int pictureSize) {
    _face = Face::filledStar;
    _starColor = color;
    _pictureSize = pictureSize;
    update();
}

void IconButton::setPill(const QString &text, bool filled, const QColor &accent) {
    _face = Face::pill;
    _pillText = text;
    _pillFilled = filled;
    _accent = accent;
    update();
}

// The button draws no text for its label, so the label goes to screen readers and to the tooltip.
void IconButton::setLabel(const QString &label) {
    if (accessibleName() == label)
        return;
    setAccessibleName(label);
    setToolTip(label);
}

// Changes only the drawing: the spinner takes the place of the picture or text. The button stays
// enabled and can still be clicked, so a click handler has to turn down repeats itself.
void IconButton::setBusy(bool busy) {
    if (_busy == busy)
        return;
    _busy = busy;
    _spinner->setVisible(busy);
    update();
}

void IconButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    const int s = _face == Face::pill ? 16 : 20;
    _spinner->setGeometry((width() - s) / 2, (height() - s) / 2, s, s);
}

// Paints from back to front: hover disc, focus ring, face, then the extras of a subclass. A pill
// returns early and gets none of the hover disc, ring or extras.
void IconButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect());
    if (_face == Face::pill) {
        // The inset of one pixel keeps the 1.2 wide outline from being cut at the widget's edge.
        const QRectF pill = r.adjusted(1, 1, -1, -1);
        const double radius = pill.height() / 2;
        painter.setPen(_pillFilled ? Qt::NoPen : QPen(_accent, 1.2));
        painter.setBrush(_pillFilled ? _accent : QColor(Qt::white));
        painter.drawRoundedRect(pill, radius, radius);
        if (!_busy) {
            QFont font = lightTheme().font(TextRole::labelLarge);
            font.setPixelSize(13);
            painter.setFont(font);
            painter.setPen(_pillFilled ? QColor(Qt::white) : _accent);
            painter.drawText(r, Qt::AlignCenter, _pillText);
        }
        return;
    }
    if (underMouse() && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawEllipse(r.center(), r.width() / 2 - 1, r.height() / 2 - 1);
    }
    if (hasFocus()) {
        QColor ring = lightPrimary();
        ring.setAlpha(110);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(r.center(), r.width() / 2 - 1.5, r.height() / 2 - 1.5);
    }
    if (!_busy) {
        // The picture is centred on its own size, not on the touch area, so a larger touch size
        // leaves the picture as it is.
        const QRectF box(r.center().x() - _pictureSize / 2.0, r.center().y() - _pictureSize / 2.0, _pictureSize,
                         _pictureSize);
        if (!isEnabled())
            painter.setOpacity(0.4);
        if (_face == Face::filledStar) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(_starColor);
            // With a picture size of 24 the inset leaves a box of 20, so the star's points stay
            // within the picture area.
            painter.drawPath(starPath(box.adjusted(2, 2, -2, -2)));
        } else if (_face == Face::pixmap) {
            painter.drawPixmap(box.toRect(), _pixmap);
        } else if (!_picture.isEmpty()) {
            painter.drawPixmap(box.toRect(), EpisodeIcons::asset(_picture, _pictureSize, devicePixelRatioF()));
        }
        // Undoes the dimming of a disabled button, so that the extras are painted at full
        // strength.
        painter.setOpacity(1);
    }
    paintExtras(painter);
}

// --- TimerButton

TimerButton::TimerButton(QWidget *parent) : IconButton(QStringLiteral("sleepTimerButton"), parent) {}

// No value means no badge at all.
void TimerButton::setBadge(const std::optional<QString> &badge) {
    if (_badge == badge)
        return;
    _badge = badge;
    update();
}

// Runs after the face has been painted, so the badge covers the lower edge of the picture.
void TimerButton::paintExtras(QPainter &painter) {
    if (!_badge)
        return;
    QFont font = lightTheme().font(TextRole::labelSmall);
    font.setPixelSize(9);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // Four pixels of room on either side of the text. Half the height is later used as the corner
    // radius, which makes the ends round.
    const int w = metrics.horizontalAdvance(*_badge) + 8;
    const int h = metrics.height() + 2;
    const int pictureBottom = (height() + pictureSize()) / 2;
    // Centres the badge on the picture's lower edge without leaving the button. With height 48,
    // picture 24 and badge height 13, the picture ends at 36 and the badge starts at min(35, 30) =
    // 30.
    const QRectF badge((width() - w) / 2.0, qMin(height() - h, pictureBottom - h / 2), w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lightPrimary());
    painter.drawRoundedRect(badge, h / 2.0, h / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, *_badge);
}

// --- ProgressSlider

ProgressSlider::ProgressSlider(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("progressSlider"));
    setMinimumHeight(32);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Takes the played share from 0 to 1; values outside that range are clamped.
void ProgressSlider::setValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (value == _value)
        return;
    _value = value;
    // During a drag the new value is stored without a repaint, as the mouse moves repaint the bar
    // themselves. The release then overwrites it with the place where the knob was let go.
    if (!_dragging)
        update();
}

// Turns a mouse position into a share of the track, which starts and ends 8 pixels inside the
// widget. At width 216 the track is 200 long, so x = 58 gives 0.25, and x below 8 gives 0.
double ProgressSlider::valueAt(double x) const {
    const double left = 8;
    // The lower limit of 1 avoids dividing by zero or by a negative length when the widget is 16
    // pixels wide or less.
    const double span = qMax(1.0, width() - 16.0);
    return std::clamp((x - left) / span, 0.0, 1.0);
}

void ProgressSlider::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    _dragging = true;
    // The knob jumps to the pointer on the press, so a plain click seeks as well as a drag.
    _dragValue = valueAt(event->position().x());
    update();
}

void ProgressSlider::mouseMoveEvent(QMouseEvent *event) {
    if (!_dragging)
        return;
    _dragValue = valueAt(event->position().x());
    update();
}

void ProgressSlider::mouseReleaseEvent(QMouseEvent *event) {
    if (!_dragging || event->button() != Qt::LeftButton)
        return;
    _dragValue = valueAt(event->position().x());
    // The drag ends before the signal goes out, so a slot that calls setValue() gets its repaint.
    _dragging = false;
    // Until the player reports the new position, the bar stays where it was let go.
    _value = _dragValue;
    update();
    emit changeEnd(_dragValue);
}

void ProgressSlider::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Margin and length must match valueAt(), or the knob would not sit under the pointer.
    const double left = 8;
    const double span = qMax(1.0, width() - 16.0);
    const double y = height() / 2.0;
    const double v = value();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE3, 0xE6, 0xEE));
    painter.drawRoundedRect(QRectF(left, y - 2, span, 4), 2, 2);
    painter.setBrush(lightPrimary());
    painter.drawRoundedRect(QRectF(left, y - 2, span * v, 4), 2, 2);
    // The knob grows while dragged. Its larger radius of 8 equals the side margin, so it is not
    // cut off at either end.
    const double r = _dragging ? 8 : 6;
    painter.drawEllipse(QPointF(left + span * v, y), r, r);
}

// --- CoverView

CoverView::CoverView(QWidget *parent)
    : QWidget(parent), _animation(new QVariantAnimation(this)),
      _spinner(new CircularProgressIndicator(Qt::white, 3, this)) {
    setObjectName(QStringLiteral("coverView"));
    // One cycle runs from 0 to 1 in 30 seconds and repeats without end. The animation stores just
    // this fraction; paintEvent() turns it into an angle.
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(30000);
    _animation->setLoopCount(-1);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _rotation = value.toDouble();
        update();
    });
    _spinner->hide();
    // Gives the widget and the spinner their first size from the default diameter.
    setDiameter(_diameter);
}

void CoverView::setDiameter(double diameter) {
    _diameter = diameter;
    // The shadow reaches 6 pixels past the disc and is moved down by 2, so 8 pixels are needed on
    // each side. A diameter of 200.5 gives 201 + 16 = 217.
    const int side = int(std::ceil(diameter)) + 16; // room for the shadow
    setFixedSize(side, side);
    const int s = int(diameter * 0.2);
    _spinner->setGeometry((side - s) / 2, (side - s) / 2, s, s);
    update();
}

// Drops the old picture at once, so that the previous cover is not shown for the new address. A
// blank address counts as failed and starts no load.
void CoverView::setPictureUrl(const QString &url) {
    if (url == _url)
        return;
    _url = url;
    _image = QImage();
    _failed = ImageUtils::isBlank(url);
    update();
    if (!_failed)
        startDetached(load(url));
}

// The address is taken by value because the coroutine goes on after setPictureUrl() has returned.
QCoro::Task<> CoverView::load(QString url) {
    // The cover can be deleted during the wait, so it is checked before any member is touched.
    const QPointer<CoverView> self(this);
    QCoro::Task<std::optional<QImage>> loading = ImageUtils::getInstance().picture(url, ImageUtils::kSquareBounds);
    const std::optional<QImage> picture = co_await std::move(loading);
    // If the address changed from A to B during the wait, the late result for A is dropped and
    // cannot replace B's picture.
    if (!self || self->_url != url)
        co_return;
    if (picture)
        _image = *picture;
    else
        _failed = true;
    update();
}

void CoverView::setLoading(bool loading) {
    if (_loading == loading)
        return;
    _loading = loading;
    _spinner->setVisible(loading);
    update();
}

// Pausing instead of stopping keeps the angle, so the cover goes on from where it stood. Asking
// for the state it is already in changes nothing.
void CoverView::setSpinning(bool spinning) {
    if (spinning) {
        if (_animation->state() == QAbstractAnimation::Paused)
            _animation->resume();
        else if (_animation->state() == QAbstractAnimation::Stopped)
            _animation->start();
    } else if (_animation->state() == QAbstractAnimation::Running) {
        _animation->pause();
    }
}

bool CoverView::isSpinning() const {
    return _animation->state() == QAbstractAnimation::Running;
}

void CoverView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF c = QRectF(rect()).center();
    const double r = _diameter / 2.0;
    // A soft shadow under the ring.
    for (int i = 6; i >= 1; --i) {
        painter.setPen(Qt::NoPen);
        // The discs shrink from 6 to 1 pixels beyond the cover and overlap. Their faint alpha adds
        // up towards the cover and fades outwards.
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawEllipse(c + QPointF(0, 2), r + i, r + i);
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(c, r, r);
    // The outer 15 percent of the radius stays white as a ring: radius 100 leaves a picture of
    // radius 85.
    const double inner = r * 0.85;
    QPainterPath clip;
    clip.addEllipse(c, inner, inner);
    painter.save();
    // The clip circle is in widget coordinates, so it is set before the origin moves to the
    // centre.
    painter.setClipPath(clip);
    painter.translate(c);
    painter.rotate(_rotation * kTurnsPerCycle * 360.0);
    const QRectF box(-inner, -inner, 2 * inner, 2 * inner);
    if (!_image.isNull()) {
        // Cover the circle, keeping the picture's proportions.
        const QSizeF scaled = QSizeF(_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A picture of 400 by 200 in a box of 170 is drawn 340 by 170 around the centre, and the
        // clip cuts off the rest.
        painter.drawImage(QRectF(-scaled.width() / 2, -scaled.height() / 2, scaled.width(), scaled.height()), _image);
    } else {
        // Plain grey while the picture is being fetched; the failure picture is laid over it only
        // when there is nothing to wait for.
        painter.fillRect(box, QColor(0xF6, 0xF6, 0xF6));
        if (_failed) {
            const QImage failed(QString::fromLatin1(ImageUtils::kImageFailed));
            if (!failed.isNull()) {
                const double s = inner * 0.8;
                painter.drawImage(QRectF(-s / 2, -s / 2, s, s), failed);
            }
        }
    }
    // Takes back the clip, shift and rotation, as the shade below uses widget coordinates again.
    painter.restore();
    if (_loading) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawEllipse(c, inner, inner);
    }
}

// --- LiveIndicator

namespace {
// The red dot of the live sign. It reads its opacity through a pointer into LiveIndicator, so the
// indicator must exist for as long as the dot is painted.
class PulseDot : public QWidget {
public:
    PulseDot(const double *opacity, QWidget *parent) : QWidget(parent), _opacity(opacity) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(*_opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE5, 0x39, 0x35));
        painter.drawEllipse(QRectF(1, 1, 8, 8));
    }

private:
    const double *_opacity;
};
} // namespace

LiveIndicator::LiveIndicator(QWidget *parent)
    : QWidget(parent), _badge(makePlainLabel(QStringLiteral("直播中"), this)), _title(makePlainLabel(this)),
      _pulse(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("liveIndicator"));
    _dot = new PulseDot(&_opacity, this);
    _dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont badgeFont = lightTheme().font(TextRole::bodyMedium);
    badgeFont.setWeight(QFont::Bold);
    _badge->setFont(badgeFont);
    QPalette red = _badge->palette();
    red.setColor(QPalette::WindowText, QColor(0xE5, 0x39, 0x35));
    _badge->setPalette(red);
    _title->setFont(lightTheme().font(TextRole::bodyMedium));
    _title->setObjectName(QStringLiteral("liveTitle"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    // The equal stretches at both ends keep dot, badge and title together in the middle.
    row->addStretch(1);
    row->addWidget(_dot);
    row->addWidget(_badge);
    row->addWidget(_title, 0);
    row->addStretch(1);
    // From 0.3 up to 1.0 in one second and back down in the next, without end.
    _pulse->setDuration(2000);
    _pulse->setKeyValueAt(0, 0.3);
    _pulse->setKeyValueAt(0.5, 1.0);
    _pulse->setKeyValueAt(1, 0.3);
    _pulse->setLoopCount(-1);
    connect(_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _opacity = value.toDouble();
        // Only the dot depends on the opacity, so the labels are not repainted on each animation
        // step.
        _dot->update();
    });
}

void LiveIndicator::setTitle(const QString &title) {
    if (title == _titleText)
        return;
    _titleText = title;
    // Screen readers get the full title, even when the label shows a shortened one.
    _title->setAccessibleName(title);
    elide();
}

// Cuts the title to the space the other parts leave: side margins of 32, the dot, the badge and
// two gaps of 8. At width 300 with a badge of 50 that is 300 - 32 - 10 - 50 - 16 = 192. It starts
// from the full text every time, so a wider row brings the cut part back.
void LiveIndicator::elide() {
    const int room = qMax(0, width() - 32 - _dot->width() - _badge->sizeHint().width() - 16);
    const QString shown = _title->fontMetrics().elidedText(_titleText, Qt::ElideRight, room);
    _title->setText(shown);
    _title->setMaximumWidth(room);
}

void LiveIndicator::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    elide();
}

// Together with hideEvent() this runs the pulse only while the sign is visible, so a hidden sign
// causes no timer work.
void LiveIndicator::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_pulse->state() != QAbstractAnimation::Running)
        _pulse->start();
}

void LiveIndicator::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    _pulse->stop();
}

// --- TransportRow

TransportRow::TransportRow(MainPlayPauseButton *mainButton, QWidget *parent)
    : QWidget(parent), _main(mainButton), _mode(new IconButton(QStringLiteral("playModeButton"), this)),
      _previous(new IconButton(QStringLiteral("previousButton"), this)),
      _back(new IconButton(QStringLiteral("back10Button"), this)),
      _forward(new IconButton(QStringLiteral("forward10Button"), this)),
      _next(new IconButton(QStringLiteral("nextButton"), this)),
      _playList(new IconButton(QStringLiteral("playListButton"), this)),
      _playListSpinner(new CircularProgressIndicator(lightPrimary(), 2, _playList)) {
    setObjectName(QStringLiteral("transportRow"));
    // The row becomes the parent of the button it is given, and so deletes it along with itself.
    _main->setParent(this);
    _previous->setLabel(QStringLiteral("上一首"));
    _back->setLabel(QStringLiteral("快退10秒"));
    _forward->setLabel(QStringLiteral("快进10秒"));
    _next->setLabel(QStringLiteral("下一首"));
    _playList->setLabel(QStringLiteral("播放列表"));
    // The spinner lies over a corner of the play list button; clicks there must still reach the
    // button.
    _playListSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    _playListSpinner->hide();
    setFixedHeight(MainPlayPauseButton::kSize + 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The order is the order on screen: relayout() places the buttons from left to right by this list.
QList<QAbstractButton *> TransportRow::visibleButtons() const {
    if (_live)
        return {_main};
    return {_mode, _previous, _back, _main, _forward, _next, _playList};
}

void TransportRow::setLiveMode(bool live) {
    if (_live == live)
        return;
    _live = live;
    relayout();
}

// The loading state is also put into the label, since the spinner alone tells a screen reader
// nothing.
void TransportRow::setAlbumLoading(bool loading) {
    _playList->setLabel(loading ? QStringLiteral("播放列表，加载中") : QStringLiteral("播放列表"));
    _playListSpinner->setVisible(loading);
}

void TransportRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Recomputes sizes from the current width and places the buttons by hand. It runs on each resize
// and on a change of live mode.
void TransportRow::relayout() {
    _metrics = AudioPlayingLayout::transportMetrics(width());
    const int b = _metrics.buttonSize;
    const int icon = _metrics.iconSize;
    for (IconButton *button : {_mode, _previous, _back, _forward, _next, _playList}) {
        button->setTouchSize(QSize(b, b));
        button->setVisible(!_live);
        // Sets the button's own picture again just to pass on the new icon size.
        button->setPicture(button->picture(), icon);
    }
    // Puts the spinner in the top right corner: on a button 48 wide it covers x from 34 to 48.
    _playListSpinner->setGeometry(b - 14, 0, 14, 14);
    const int h = height();
    if (_live) {
        _main->move((width() - MainPlayPauseButton::kSize) / 2, (h - MainPlayPauseButton::kSize) / 2);
        return;
    }
    // Seven buttons have six gaps between them. With small buttons of 40 and gaps of 8, that is
    // 240 + 48 plus the main button.
    const double total = 6 * b + MainPlayPauseButton::kSize + 6 * _metrics.gap;
    double x = (width() - total) / 2.0;
    for (QAbstractButton *button : visibleButtons()) {
        const int w = button->width();
        // Only the position handed over is rounded; x keeps its fraction, so rounding errors do
        // not add up along the row.
        button->move(int(std::round(x)), (h - button->height()) / 2);
        x += w + _metrics.gap;
    }
}

// --- AppBar

AppBar::AppBar(QWidget *parent)
    : QWidget(parent), _back(new IconButton(QStringLiteral("backButton"), this)),
      _share(new IconButton(QStringLiteral("shareButton"), this)) {
    setObjectName(QStringLiteral("audioAppBar"));
    setFixedHeight(kHeight);
    _back->setLabel(QStringLiteral("返回"));
    _back->setPixmap(LineIcons::pixmap(LineIcons::Shape::backArrow, 24, QColor(0x22, 0x22, 0x22)), 24);
    _share->setLabel(QStringLiteral("分享"));
    _share->setPicture(QStringLiteral(":/images/support/ic_share_b.webp"), 24);
}

// Sets how opaque the white background is, from 0 (see-through) to 255 (solid). The buttons are
// child widgets and do not fade with it.
void AppBar::setAlpha(int alpha) {
    if (_alpha == alpha)
        return;
    _alpha = alpha;
    update();
}

void AppBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _back->move(4, 0);
    // Measured from the right edge, so it has to be worked out again whenever the width changes.
    _share->move(width() - 4 - _share->width(), 0);
}

void AppBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, _alpha));
}

} // namespace AudioPlayingParts
