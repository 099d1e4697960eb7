/*
 * Builds the parts of the video page: the picture area with its layers and control bars, the title
 * and author bands and the bottom bar. User actions go out to the page, the video controller or
 * the view model, and the sync methods read the resulting state back into the widgets.
 * VideoArea::sync passes on to the control bar that is visible, and BottomBar syncs itself once
 * when built. Beyond that nothing here calls sync, so the owner has to do so after a change of
 * state.
 */
#include "screen/play/video_page_parts.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "interfaces/video_player.h"
#include "screen/play/comment_input_box.h"
#include "screen/play/video_playing_page.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/intl_utils.h"
#include "vm/play/video_playing_view_model.h"
#include "widget/circular_progress_indicator.h"
#include "widget/playback_progress_semantics.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace video_page {

namespace {

// The author picture lies outside the row's layout, so AuthorBand reserves size plus gap, 60
// pixels, as an empty spacer in front of the texts.
constexpr int kAuthorPictureSize = 48;
constexpr int kAuthorPictureGap = 12;

QColor primaryColour() {
    return MyTheme::getInstance().lightTheme.color(ColorRole::primary);
}

QString subscribedText() {
    // localizations() may yield nothing; the fixed text then keeps the subscription pill from
    // being blank.
    const auto texts = IntlUtils::localizations();
    return texts ? texts->subscribedStr() : QStringLiteral("已订阅");
}
QString addSubscriptionText() {
    const auto texts = IntlUtils::localizations();
    return texts ? texts->addSubscription() : QStringLiteral("+ 订阅");
}

// A transparent button over the whole full-screen picture.
class TapLayer : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves painting to its subclasses. The empty body lets the picture show
    // through while the layer still receives clicks.
    void paintEvent(QPaintEvent *) override {}
};

QLabel *whiteText(int pixelSize, QWidget *parent) {
    auto *label = makePlainLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

// ---- GlyphButton ----

GlyphButton::GlyphButton(Glyph glyph, int glyphSize, QColor colour, QWidget *parent)
    : QAbstractButton(parent), _glyph(glyph), _glyphSize(glyphSize), _colour(std::move(colour)) {
    // The button is reached with the Tab key, while a click leaves the focus where it was.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// Callers pass the glyph on every sync, so an unchanged one returns early and costs no repaint.
void GlyphButton::setGlyph(Glyph glyph) {
    if (glyph == _glyph)
        return;
    _glyph = glyph;
    update();
}

// The painted glyph carries no text, so the label serves both as the tooltip and as the name for
// assistive technology.
void GlyphButton::setLabel(const QString &label) {
    setToolTip(label);
    setAccessibleName(label);
}

void GlyphButton::setColour(const QColor &colour) {
    _colour = colour;
    update();
}

// A disc needs a wider rim than a bare glyph. A 22 pixel glyph without a disc asks for 34 by 34,
// and a 40 pixel glyph on a visible disc asks for 64 by 64.
QSize GlyphButton::sizeHint() const {
    const int side = _disc.alpha() > 0 ? _glyphSize + 24 : _glyphSize + 12;
    return {side, side};
}

// Paints in layers: the disc in widget pixels, the glyph on its own scaled grid, then the badge
// and the focus frame in widget pixels again. The glyph box is centred, so a 22 pixel glyph in a
// 34 pixel square button starts at (6, 6).
void GlyphButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all = rect();
    if (_disc.alpha() > 0) {
        const qreal side = std::min(all.width(), all.height());
        p.setPen(Qt::NoPen);
        p.setBrush(_disc);
        p.drawEllipse(QRectF(all.center().x() - side / 2, all.center().y() - side / 2, side, side));
    }
    const qreal s = _glyphSize;
    const QRectF box(all.center().x() - s / 2, all.center().y() - s / 2, s, s);
    // Glyphs are drawn on a 24-unit grid.
    p.translate(box.topLeft());
    // The scale applies to the pen as well. At a glyph size of 22 the factor is about 0.92, and
    // the pen width of 2 becomes about 1.8 pixels, so strokes keep their proportion to the shape.
    p.scale(s / 24.0, s / 24.0);
    QPen pen(_colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Shared body of both volume glyphs. It is filled with the glyph colour, and the brush is
    // emptied again before the caller adds its strokes.
    auto speaker = [&p, this] {
        QPainterPath path;
        path.moveTo(3, 9);
        path.lineTo(7, 9);
        path.lineTo(12, 4);
        path.lineTo(12, 20);
        path.lineTo(7, 15);
        path.lineTo(3, 15);
        path.closeSubpath();
        p.setBrush(_colour);
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
    };
    switch (_glyph) {
    case Glyph::play: {
        QPainterPath path;
        path.moveTo(7, 4);
        path.lineTo(20, 12);
        path.lineTo(7, 20);
        path.closeSubpath();
        p.setBrush(_colour);
        p.drawPath(path);
        break;
    }
    case Glyph::pause:
        p.setBrush(_colour);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(6, 4, 4, 16));
        p.drawRect(QRectF(14, 4, 4, 16));
        break;
    case Glyph::volumeUp:
        speaker();
        // Qt counts arc angles in sixteenths of a degree, starting at three o'clock. A start of
        // -60 and a span of 120 degrees give a wave that opens symmetrically to the right of the
        // speaker.
        p.drawArc(QRectF(10, 7, 8, 10), -60 * 16, 120 * 16);
        p.drawArc(QRectF(9, 3, 13, 18), -60 * 16, 120 * 16);
        break;
    case Glyph::volumeOff:
        speaker();
        p.drawLine(QPointF(15, 9), QPointF(21, 15));
        p.drawLine(QPointF(21, 9), QPointF(15, 15));
        break;
    case Glyph::fullScreen:
        p.drawPolyline(QPolygonF({{4, 9}, {4, 4}, {9, 4}}));
        p.drawPolyline(QPolygonF({{15, 4}, {20, 4}, {20, 9}}));
        p.drawPolyline(QPolygonF({{20, 15}, {20, 20}, {15, 20}}));
        p.drawPolyline(QPolygonF({{9, 20}, {4, 20}, {4, 15}}));
        break;
    case Glyph::exitFullScreen:
        p.drawPolyline(QPolygonF({{4, 9}, {9, 9}, {9, 4}}));
        p.drawPolyline(QPolygonF({{15, 4}, {15, 9}, {20, 9}}));
        p.drawPolyline(QPolygonF({{20, 15}, {15, 15}, {15, 20}}));
        p.drawPolyline(QPolygonF({{9, 20}, {9, 15}, {4, 15}}));
        break;
    case Glyph::back:
        p.drawPolyline(QPolygonF({{15, 5}, {8, 12}, {15, 19}}));
        break;
    case Glyph::share:
        p.drawEllipse(QPointF(18, 5), 2.5, 2.5);
        p.drawEllipse(QPointF(6, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(18, 19), 2.5, 2.5);
        p.drawLine(QPointF(8.2, 10.8), QPointF(15.8, 6.2));
        p.drawLine(QPointF(8.2, 13.2), QPointF(15.8, 17.8));
        break;
    case Glyph::comment: {
        QPainterPath path;
        path.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
        // The tail starts and ends on the bubble's lower edge, which lies at y = 4 + 13 = 17.
        path.moveTo(8, 17);
        path.lineTo(7, 21);
        path.lineTo(12, 17);
        p.drawPath(path);
        break;
    }
    case Glyph::star:
    case Glyph::starFilled: {
        QPainterPath path;
        const QPointF c(12, 12.5);
        // Ten points at steps of 36 degrees alternate between the outer radius 9.5 and the inner
        // radius 4.2. The first angle is -90 degrees, which points up because y grows downwards: i
        // = 0 gives (12, 3), and i = 1 gives about (14.5, 9.1).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 == 0 ? 9.5 : 4.2;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        path.closeSubpath();
        if (_glyph == Glyph::starFilled)
            p.setBrush(_colour);
        p.drawPath(path);
        break;
    }
    }
    // The badge and the focus frame are measured in widget pixels, so the glyph's shift and scale
    // have to be undone first.
    p.resetTransform();
    if (_badge > 0) {
        const QString text = QString::number(_badge);
        QFont font = p.font();
        font.setPixelSize(10);
        p.setFont(font);
        // The width is the text plus 6, kept between 10 and 18, and the height takes the same
        // value, so rounding by half the height gives a circle. A text 6 pixels wide gives a badge
        // of 12 by 12, centred on the glyph's right edge. A count of zero draws no badge.
        const int w = std::clamp(QFontMetrics(font).horizontalAdvance(text) + 6, 10, 18);
        const QRectF badge(box.right() - w / 2.0, box.top() - 5, w, std::clamp(w, 10, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEC, 0x55, 0x55));
        p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }
    if (hasFocus()) {
        p.setPen(QPen(primaryColour(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // A one pixel outline reaches past the right and bottom of its rectangle, so it is shrunk
        // by one to stay inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// ---- ControlBar ----

ControlBar::ControlBar(VideoPlayingPage *page, bool fullScreenBar, QWidget *parent)
    : QWidget(parent), _page(page), _fullScreenBar(fullScreenBar) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    _play = new GlyphButton(Glyph::play, 22, Qt::white, this);
    row->addWidget(_play);
    // The full-screen bar drives the controller itself, pausing or playing by its current value,
    // and does nothing to playback without a controller. It then reports the tap to the page. The
    // inline bar leaves the whole decision to the page's toggle.
    connect(_play, &QAbstractButton::clicked, this, [this] {
        if (_fullScreenBar) {
            IVideoPlayerController *controller = _page->videoController();
            if (controller) {
                if (controller->value().isPlaying)
                    startDetached(controller->pause());
                else
                    startDetached(controller->play());
            }
            if (_page->isFullScreen())
                _page->tapControlBar();
        } else {
            startDetached(_page->_togglePlayPause());
        }
    });
    if (_fullScreenBar) {
        _positionText = whiteText(12, this);
        row->addWidget(_positionText);
    }
    _slider = new QSlider(Qt::Horizontal);
    _slider->setFocusPolicy(Qt::TabFocus);
    _progress = new PlaybackProgressSemantics(_slider, this);
    row->addWidget(_progress, 1);
    // While _dragging is set, sync leaves the slider alone; otherwise each refresh would pull the
    // handle back to the playback position under the user's hand.
    connect(_slider, &QSlider::sliderPressed, this, [this] { _dragging = true; });
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) { _page->seekFromSlider(value, _fullScreenBar); });
    connect(_slider, &QSlider::actionTriggered, this, [this](int action) {
        // Drags are handled by sliderMoved, so they are skipped here. For other actions Qt emits
        // this signal before the slider adopts its new value, and the queued call reads value()
        // after that. With the bar as its context, the call is dropped if the bar is destroyed
        // first.
        if (action == QAbstractSlider::SliderMove)
            return;
        // Clicks on the groove and keys: one change, and for the inline bar the end of a drag as well.
        QMetaObject::invokeMethod(
            this,
            [this] {
                _page->seekFromSlider(_slider->value(), _fullScreenBar);
                if (!_fullScreenBar)
                    _page->endSliderDrag(_slider->value());
            },
            Qt::QueuedConnection);
    });
    connect(_slider, &QSlider::sliderReleased, this, [this] {
        // Cleared before the page is told, so that a sync run during that call can set the slider
        // again.
        _dragging = false;
        if (!_fullScreenBar)
            _page->endSliderDrag(_slider->value());
        else if (_page->isFullScreen())
            _page->tapControlBar();
    });
    // The full-screen bar has separate labels on either side of the slider, the inline bar a
    // single one after it. Only the labels of the chosen kind are created, so code that uses them
    // must test the same flag.
    if (_fullScreenBar) {
        _durationText = whiteText(12, this);
        row->addWidget(_durationText);
    } else {
        _timeText = whiteText(12, this);
        row->addWidget(_timeText);
    }
    _mute = new GlyphButton(Glyph::volumeUp, 22, Qt::white, this);
    row->addWidget(_mute);
    connect(_mute, &QAbstractButton::clicked, this, [this] {
        _page->_toggleMute();
        if (_fullScreenBar && _page->isFullScreen())
            _page->tapControlBar();
    });
    _fullScreen = new GlyphButton(Glyph::fullScreen, 22, Qt::white, this);
    _fullScreen->setObjectName(_fullScreenBar ? QStringLiteral("fullScreenBarToggle")
                                              : QStringLiteral("inlineFullScreenToggle"));
    _play->setObjectName(_fullScreenBar ? QStringLiteral("fullScreenBarPlay") : QStringLiteral("inlinePlay"));
    row->addWidget(_fullScreen);
    connect(_fullScreen, &QAbstractButton::clicked, this, [this] {
        _page->_toggleFullScreen();
        // Read after the toggle, so the tap is reported only if the page is in full screen at that
        // point.
        if (_fullScreenBar && _page->isFullScreen())
            _page->tapControlBar();
    });
    setFixedHeight(44);
}

// Reads playback state into the bar. Without a controller a default VideoPlayerValue stands in for
// the playing flag and for the full-screen bar's times, while the inline bar takes its position
// and duration from the page.
void ControlBar::sync() {
    IVideoPlayerController *controller = _page->videoController();
    const VideoPlayerValue value = controller ? controller->value() : VideoPlayerValue{};
    const bool playing = value.isPlaying;
    _play->setGlyph(playing ? Glyph::pause : Glyph::play);
    _play->setLabel(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    std::chrono::milliseconds position = _fullScreenBar ? value.position : _page->position();
    std::chrono::milliseconds duration = _fullScreenBar ? value.duration : _page->duration();
    if (!_dragging) {
        // The slider counts whole seconds, so 83500 ms becomes 83. The range is set first because
        // setValue clamps to it: with an old maximum of 0 the 83 would end up as 0. Signals are
        // blocked so that listeners do not take the refresh for a change by the user.
        const QSignalBlocker blocker(_slider);
        _slider->setRange(0, int(duration.count() / 1000));
        _slider->setValue(int(position.count() / 1000));
    }
    const QString positionText = VideoPlayingPage::_formatDuration(position);
    const QString durationText = VideoPlayingPage::_formatDuration(duration);
    _progress->setPositionText(positionText);
    _progress->setDurationText(durationText);
    // Whether stepping is possible can differ between two syncs, so the handlers are set each
    // time, and empty ones replace a seek left from before.
    if (_page->canSeekByStep()) {
        _progress->setOnIncrease([page = _page] { page->seekBy(15); });
        _progress->setOnDecrease([page = _page] { page->seekBy(-15); });
    } else {
        _progress->setOnIncrease({});
        _progress->setOnDecrease({});
    }
    if (_fullScreenBar) {
        _positionText->setText(positionText);
        _durationText->setText(durationText);
    } else {
        _timeText->setText(positionText + QStringLiteral("/") + durationText);
    }
    // The picture shows the present state while the label names what a click does: a muted page
    // has the crossed speaker and the label "取消静音".
    _mute->setGlyph(_page->isMuted() ? Glyph::volumeOff : Glyph::volumeUp);
    _mute->setLabel(_page->isMuted() ? QStringLiteral("取消静音") : QStringLiteral("静音"));
    _fullScreen->setGlyph(_page->isFullScreen() ? Glyph::exitFullScreen : Glyph::fullScreen);
    _fullScreen->setLabel(_page->fullscreenButtonLabel());
}

// Darkens the strip with black at an alpha of 138 out of 255, so the white glyphs stay readable
// while the picture shows through.
void ControlBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void ControlBar::mousePressEvent(QMouseEvent *event) {
    // A tap on the bar itself keeps the controls and does not reach the layer under it.
    event->accept();
    if (_fullScreenBar && _page->isFullScreen())
        _page->tapControlBar();
}

// ---- VideoArea ----

VideoArea::VideoArea(VideoPlayingPage *page, QWidget *parent) : QWidget(parent), _page(page) {
    // The black ground fills the space beside or above and below the picture when its proportions
    // differ from those of the area.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    _loadingBox = new QWidget(this);
    auto *column = new QVBoxLayout(_loadingBox);
    column->setAlignment(Qt::AlignCenter);
    _loadingSpinner = new CircularProgressIndicator(Qt::white, 3, _loadingBox);
    _loadingSpinner->setFixedSize(32, 32);
    column->addWidget(_loadingSpinner, 0, Qt::AlignHCenter);
    _loadingText = whiteText(14, _loadingBox);
    _loadingText->setAlignment(Qt::AlignCenter);
    column->addWidget(_loadingText, 0, Qt::AlignHCenter);

    _tapLayer = new TapLayer(this);
    connect(_tapLayer, &QAbstractButton::clicked, this, [this] { _page->toggleControlsByTap(); });

    _bufferSpinner = new CircularProgressIndicator(Qt::white, 3, this);
    _bufferSpinner->setFixedSize(36, 36);
    // The spinner lies above the tap layer, so it must let clicks pass through to it.
    _bufferSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);

    _centrePlay = new GlyphButton(Glyph::play, 40, Qt::white, this);
    _centrePlay->setDisc(QColor(0, 0, 0, 128));
    _centrePlay->setLabel(QStringLiteral("播放"));
    // relayout centres this button with a fixed offset of 32, half of this size. The buffer
    // spinner's 36 and 18 are paired the same way.
    _centrePlay->setFixedSize(64, 64);
    connect(_centrePlay, &QAbstractButton::clicked, this, [this] { startDetached(_page->_togglePlayPause()); });

    // Both bars exist all the time and occupy the same strip. sync shows the inline one outside
    // full screen and the other in full screen, so they do not appear together.
    _inlineBar = new ControlBar(page, false, this);
    _fullBar = new ControlBar(page, true, this);
}

// Puts the picture under the existing layers. Changing the parent hides a widget, hence the
// explicit show(). A null view clears _view, and relayout then has no picture to place.
void VideoArea::setView(QWidget *view) {
    _view = view;
    if (view) {
        view->setParent(this);
        view->lower();
        view->show();
    }
    relayout();
}

void VideoArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void VideoArea::relayout() {
    const QRect all = rect();
    IVideoPlayerController *controller = _page->videoController();
    if (_view) {
        // Until the controller is initialized 16:9 is assumed. The width is tried first: an area
        // of 400 by 300 gives a picture of 400 by 225, placed at y = 37. In an area of 800 by 300
        // the height would be 450, which is too tall, so the height decides and the picture
        // becomes 533 by 300 at x = 133.
        const double ratio =
            controller && controller->value().isInitialized ? controller->value().aspectRatio : 16.0 / 9.0;
        QSize size(all.width(), int(all.width() / ratio));
        if (size.height() > all.height())
            size = QSize(int(all.height() * ratio), all.height());
        _view->setGeometry(QRect(QPoint((all.width() - size.width()) / 2, (all.height() - size.height()) / 2), size));
    }
    _loadingBox->setGeometry(all);
    _tapLayer->setGeometry(all);
    _bufferSpinner->move(all.center() - QPoint(18, 18));
    _centrePlay->move(all.center() - QPoint(32, 32));
    const int barHeight = _inlineBar->height();
    _inlineBar->setGeometry(0, all.height() - barHeight, all.width(), barHeight);
    _fullBar->setGeometry(0, all.height() - barHeight, all.width(), barHeight);
}

// Chooses the layers for the current state. Full screen counts only once the video is initialized,
// so until then the loading box shows and both bars stay hidden. The centre play button needs a
// video that is neither playing nor buffering, so it does not overlap the buffer spinner.
void VideoArea::sync() {
    IVideoPlayerController *controller = _page->videoController();
    const VideoPlayerValue value = controller ? controller->value() : VideoPlayerValue{};
    const bool initialized = _page->isInitialized();
    const bool fullScreen = _page->isFullScreen() && initialized;
    if (_view)
        _view->setVisible(true);
    _loadingBox->setVisible(!initialized);
    if (!initialized)
        _loadingText->setText(_page->loadingText());
    _bufferSpinner->setVisible(initialized && value.isBuffering);
    _centrePlay->setVisible(initialized && !fullScreen && !value.isPlaying && !value.isBuffering);
    _tapLayer->setVisible(fullScreen);
    _tapLayer->setAccessibleName(_page->showControls() ? QStringLiteral("隐藏播放控制")
                                                       : QStringLiteral("显示播放控制"));
    _inlineBar->setVisible(initialized && !fullScreen);
    _fullBar->setVisible(fullScreen && _page->showControls());
    // isVisible is also false while a parent is hidden, so a bar is refreshed only by a sync that
    // runs with the area on screen.
    if (_inlineBar->isVisible())
        _inlineBar->sync();
    if (_fullBar->isVisible())
        _fullBar->sync();
    // Runs on every sync because the aspect ratio can change without a resize, as when
    // initialization replaces the assumed 16:9.
    relayout();
    // Each raise puts its widget on top of those before it, so this order is the stacking order.
    // The bars come after the tap layer; under it their buttons would get no clicks.
    _loadingBox->raise();
    _tapLayer->raise();
    _bufferSpinner->raise();
    _centrePlay->raise();
    _inlineBar->raise();
    _fullBar->raise();
}

// ---- TitleBand ----

TitleBand::TitleBand(QWidget *parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFixedHeight(70);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(15, 12, 15, 10);
    column->setSpacing(5);
    _title = makePlainLabel(this);
    QFont bold = _title->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    _title->setFont(bold);
    column->addWidget(_title);
    _artist = makePlainLabel(this);
    QFont small = _artist->font();
    small.setPixelSize(13);
    _artist->setFont(small);
    QPalette grey = _artist->palette();
    grey.setColor(QPalette::WindowText, QColor(0x99, 0x99, 0x99));
    _artist->setPalette(grey);
    column->addWidget(_artist);
    column->addStretch();
}

void TitleBand::sync(const QString &title, const QString &artist) {
    // The label holds only the shortened text, so the full title is kept here for resizeEvent to
    // shorten afresh. The accessible name keeps it whole too.
    _fullTitle = title;
    _title->setAccessibleName(title);
    _artist->setText(artist);
    // The title gets the band's width less 100, so 275 pixels in a band of 375. The lower bound of
    // 0 covers a band narrower than 100.
    _title->setText(_title->fontMetrics().elidedText(_fullTitle, Qt::ElideRight, std::max(0, width() - 100)));
}

void TitleBand::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _title->setText(_title->fontMetrics().elidedText(_fullTitle, Qt::ElideRight, std::max(0, width() - 100)));
}

// ---- AuthorBand ----

AuthorBand::AuthorBand(VideoPlayingViewModel *model, QWidget *parent) : QWidget(parent), _model(model) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFixedHeight(80);
    _row = new QWidget(this);
    auto *row = new QHBoxLayout(_row);
    row->setContentsMargins(15, 0, 15, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    _name = makePlainLabel(_row);
    _name->setObjectName(QStringLiteral("authorName"));
    QFont bold = _name->font();
    bold.setPixelSize(15);
    bold.setBold(true);
    _name->setFont(bold);
    _listeners = makePlainLabel(_row);
    QPalette grey = _listeners->palette();
    grey.setColor(QPalette::WindowText, QColor(0x99, 0x99, 0x99));
    _listeners->setPalette(grey);
    texts->addStretch();
    texts->addWidget(_name);
    texts->addWidget(_listeners);
    texts->addStretch();
    // Room for the picture, which sync() places over it, and the audio page's gap between picture and name (a
    // spacer item takes no layout spacing of its own).
    row->addSpacing(kAuthorPictureSize + kAuthorPictureGap);
    row->addLayout(texts, 1);
    _pill = new QPushButton(_row);
    _pill->setFixedSize(84, 32);
    _pill->setCursor(Qt::PointingHandCursor);
    row->addWidget(_pill);
    _pillSpinner = new CircularProgressIndicator(Qt::white, 2, _pill);
    _pillSpinner->setFixedSize(16, 16);
    // Centres the spinner in the pill: (84 - 16) / 2 = 34 and (32 - 16) / 2 = 8. These numbers
    // must follow a change of either size.
    _pillSpinner->move(34, 8);
    connect(_pill, &QPushButton::clicked, this, [this] { startDetached(_model->changeSubscriptionValue()); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_row);
}

// While details load, the row is hidden and paintEvent draws grey shapes instead. The early return
// leaves the texts and picture as they were until a sync with loadingDetails false fills them from
// the bound media item.
void AuthorBand::sync(bool loadingDetails) {
    _skeleton = loadingDetails;
    _row->setVisible(!loadingDetails);
    update();
    if (loadingDetails)
        return;
    const std::optional<MediaItem> &item = _model->boundMediaItem;
    const QString icon = item ? item->extras.value(QStringLiteral("playingAuthorIcon")).toString() : QString();
    // The picture is rebuilt only when its address changes, so repeated syncs keep the widget. The
    // test of _picture covers a first sync without an icon, when the new and the stored address
    // are both empty.
    if (!_picture || icon != _pictureUrl) {
        delete _picture;
        _pictureUrl = icon;
        _picture = ImageUtils::getInstance().normalImageWidget(icon, kAuthorPictureSize, kAuthorPictureSize,
                                                               kAuthorPictureSize);
        _picture->setObjectName(QStringLiteral("authorPicture"));
        _picture->setParent(_row);
        // Sits on the room reserved in the layout: x equals the row's left margin, and y = (80 -
        // 48) / 2 = 16 centres it in the band. A child given to a parent that is already visible
        // stays hidden until show() is called.
        _picture->setGeometry(15, 16, kAuthorPictureSize, kAuthorPictureSize);
        _picture->show();
    }
    _name->setText(item ? item->artist : QString());
    // A missing item, a missing or null entry and an empty text all end up as "0".
    const QVariant count = item ? item->extras.value(QStringLiteral("playingPlayCountStr")) : QVariant();
    const QString countText =
        count.isValid() && !count.isNull() && !count.toString().isEmpty() ? count.toString() : QStringLiteral("0");
    _listeners->setText(countText + QStringLiteral(" 人收听"));
    const bool busy = _model->isSubscribing || _model->isSubscribeLoading;
    const QColor primary = primaryColour();
    const bool subscribed = _model->isSubscribed;
    // While busy the caption gives way to the spinner, but the accessible name keeps its words, so
    // the pill is not nameless to a screen reader.
    _pill->setText(busy ? QString() : subscribed ? subscribedText() : addSubscriptionText());
    _pill->setAccessibleName(subscribed ? subscribedText() : addSubscriptionText());
    // A single arg() fills both %1 places of the second style. The radius of 16 is half the pill's
    // fixed height, which makes its ends round.
    _pill->setStyleSheet(subscribed
                             ? QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:16px;}")
                                   .arg(primary.name())
                             : QStringLiteral("QPushButton{background:white;color:%1;border:1px solid %1;"
                                              "border-radius:16px;}")
                                   .arg(primary.name()));
    // The spinner must contrast with the pill's background: white on the filled pill, the primary
    // colour on the white one.
    _pillSpinner->setColor(subscribed ? QColor(Qt::white) : primary);
    _pillSpinner->setVisible(busy);
}

// The placeholder circle covers the same place as the author picture, and the two bars stand for
// the name and the listener count.
void AuthorBand::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    if (!_skeleton)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE6, 0xE6, 0xE6));
    p.drawEllipse(QRectF(15, 16, 48, 48));
    p.drawRoundedRect(QRectF(73, 20, 120, 16), 4, 4);
    p.drawRoundedRect(QRectF(73, 44, 80, 14), 4, 4);
}

// ---- BottomBar ----

BottomBar::BottomBar(VideoPlayingPage *page, VideoPlayingViewModel *model, QWidget *parent)
    : QWidget(parent), _page(page), _model(model) {
    setFixedHeight(80);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(15, 15, 15, 15);
    _row->setSpacing(12);
    _box = new CommentInputBox(&model->comments(), this);
    _row->addWidget(_box, 3);
    _group = new QWidget(this);
    auto *buttons = new QHBoxLayout(_group);
    buttons->setContentsMargins(0, 0, 0, 0);
    const QColor dark(0x33, 0x33, 0x33);
    _comment = new GlyphButton(Glyph::comment, 24, dark, _group);
    _comment->setLabel(QStringLiteral("评论"));
    _favourite = new GlyphButton(Glyph::star, 24, dark, _group);
    _favouriteSpinner = new CircularProgressIndicator(primaryColour(), 2, _group);
    _favouriteSpinner->setFixedSize(20, 20);
    // The spinner is laid over the favourite button, so clicks have to pass through it.
    _favouriteSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    _share = new GlyphButton(Glyph::share, 24, dark, _group);
    _share->setLabel(QStringLiteral("分享"));
    buttons->addStretch();
    buttons->addWidget(_comment);
    buttons->addStretch();
    buttons->addWidget(_favourite);
    buttons->addStretch();
    buttons->addWidget(_share);
    buttons->addStretch();
    _row->addWidget(_group, 2);
    connect(_favourite, &QAbstractButton::clicked, this,
            [this] { startDetached(_model->addOrCancelCollectEpisode()); });
    connect(_share, &QAbstractButton::clicked, this, [this] { _page->share(_page); });
    // Comes last because sync touches every widget created above.
    sync();
}

bool BottomBar::favouriteBusy() const {
    return _model->isCollecting || _model->isCollectLoading;
}

// Shows or hides the comment controls and refreshes the favourite button from the model. The badge
// is the number of entries in the thread's comment list, and an empty list leaves the button
// without one.
void BottomBar::sync() {
    const bool comments = _model->commentsEnabled();
    _box->setVisible(comments);
    _box->setCommentsEnabled(comments);
    _comment->setVisible(comments);
    _comment->setBadge(int(_model->comments().commentList().size()));
    const bool busy = favouriteBusy();
    _favourite->setLabel(busy                ? QStringLiteral("收藏中")
                         : _model->isCollect ? QStringLiteral("已收藏，点击取消")
                                             : QStringLiteral("收藏"));
    _favourite->setGlyph(_model->isCollect ? Glyph::starFilled : Glyph::star);
    _favourite->setColour(_model->isCollect ? primaryColour() : QColor(0x33, 0x33, 0x33));
    _favourite->setProperty("busy", busy);
    _favouriteSpinner->setVisible(busy);
    // Spinner and button share the parent _group, so the button's geometry applies without
    // conversion. The 10 is half the spinner's size of 20.
    _favouriteSpinner->move(_favourite->geometry().center() - QPoint(10, 10));
    _favouriteSpinner->raise();
    // Beside the input box the group has 2 of 5 shares of the row. Without comments the box is
    // hidden, and the group is the only item left to fill the width.
    _row->setStretchFactor(_group, comments ? 2 : 1);
}

void BottomBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // A soft shadow along the top edge, then the white bar.
    for (int i = 0; i < 5; ++i)
        p.fillRect(QRect(0, i, width(), 1), QColor(128, 128, 128, 6 * (i + 1)));
    // The white begins at y = 5, below the five shadow lines, whose alpha rises from 6 to 30
    // towards the bar.
    p.fillRect(rect().adjusted(0, 5, 0, 0), Qt::white);
}

} // namespace video_page
