/*
 * Builds the mini player bar and keeps it in step with the playback engine. bind connects the
 * engine's signals to small refresh methods, which read the engine's current state instead of
 * signal arguments, and then runs them once to fill the bar. contentWidget passes a change on to
 * the texts, the cover and the play button; progress and the skips refresh on their own. The cover
 * turns by RotationController, whose tick asks for a repaint and whose value gives the angle.
 * Button presses only start engine calls, and their effect comes back through the signals.
 */
#include "widget/bot_play_widget.h"

#include "design/my_theme.h"
#include "dialog/chapter_list_dialog.h"
#include "navigate/navigate_utils.h"
#include "service/audio_player_service.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "widget/line_icons.h"
#include "widget/mini_play_pause_button.h"
#include "widget/network_image.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kSideInset = 15;
constexpr int kIconSide = 48;
constexpr int kBotPlayProgressHeight = 2;
// A frame every 50 ms makes 600 frames in a turn of 30 seconds, or 0.6 degrees a step.
constexpr int kBotPlayFrameMs = 50;

const ThemeData &themeOf(const QWidget *widget) {
    return MyTheme::getInstance().themeOf(widget);
}

// A round tap target with a line icon, in the body text colour unless given another.
class RoundIconButton : public QAbstractButton {
public:
    RoundIconButton(LineIcons::Shape shape, int iconSize, int side, const QString &label, QWidget *parent)
        : QAbstractButton(parent), _shape(shape), _iconSize(iconSize) {
        setFixedSize(side, side);
        // The text is never painted, since paintEvent draws only the icon; it serves as the
        // button's name.
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, isDown() ? 24 : 12));
            painter.drawEllipse(rect());
        }
        const QRect icon((width() - _iconSize) / 2, (height() - _iconSize) / 2, _iconSize, _iconSize);
        painter.drawPixmap(
            icon, LineIcons::pixmap(_shape, _iconSize, themeOf(this).color(ColorRole::onSurface), devicePixelRatioF()));
    }
    // The hover circle depends on underMouse(), so entering and leaving each have to ask for a
    // repaint.
    void enterEvent(QEnterEvent *event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }
    bool hitButton(const QPoint &pos) const override {
        // Only the circle counts as the button. With a side of 40 the corner (0, 0) lies 20 and 20
        // from the centre, and 800 is more than 400, so a press there isn't taken by this button.
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= (width() / 2.0) * (width() / 2.0);
    }

private:
    LineIcons::Shape _shape;
    int _iconSize;
};

// The album picture, round, turned by the rotation controller. The picture comes through the app's image
// loader; it is drawn from a copy taken whenever the loader's view changes.
class RotatingCover : public QWidget {
public:
    RotatingCover(RotationController *rotation, QWidget *parent) : QWidget(parent), _rotation(rotation) {
        setFixedSize(kIconSide, kIconSide);
        // Lets a press on the picture reach the bar beneath, which opens the player page.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(rotation, &RotationController::tick, this, qOverload<>(&QWidget::update));
    }

    void setUrl(const QString &url) {
        // contentWidget ends up here on every change of item or player state. Returning early for
        // the same address keeps the loaded picture instead of starting the loader again; if no
        // loader widget was made, the same address is tried once more.
        if (_image && url == _url)
            return;
        _url = url;
        delete _image;
        _image = qobject_cast<NetworkImage *>(
            ImageUtils::getInstance().normalImageWidget(url, kIconSide, kIconSide, kIconSide));
        if (!_image)
            return;
        // The loader's widget is never shown itself. It stays a hidden child that serves as the
        // source of the copy, and becoming a child ties its lifetime to the cover.
        _image->setParent(this);
        _image->hide();
        connect(_image, &NetworkImage::stateChanged, this, [this] { refreshFace(); });
        // The connection reports later changes only, so this call covers the state the loader is
        // already in.
        refreshFace();
    }
    QString url() const { return _url; }

protected:
    void paintEvent(QPaintEvent *) override {
        if (_faceStale)
            takeFace();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        // The clip is set before the rotation, so the round outline stays still while the picture
        // turns inside it.
        painter.setClipPath(circle);
        // Moves the origin to the centre, turns, and moves it back, so that the picture turns
        // about its middle and not its top left corner. A value of 0.25 gives 90 degrees.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(360.0 * _rotation->value());
        painter.translate(-width() / 2.0, -height() / 2.0);
        if (_face.isNull())
            painter.fillRect(rect(), QColor(NetworkImage::kFallbackBackground));
        else
            painter.drawPixmap(rect(), _face);
    }

private:
    // The copy is taken when the cover is next painted: a bar that is not shown never takes one.
    void refreshFace() {
        _faceStale = true;
        update();
    }

    void takeFace() {
        // Cleared before rendering, so a state change reported during the rendering marks the copy
        // as stale again.
        _faceStale = false;
        _face = QPixmap();
        if (!_image)
            return;
        // The copy is taken in device pixels: 48 logical pixels at a ratio of 2 make 96, which
        // keeps the picture sharp.
        QPixmap face(_image->size() * devicePixelRatioF());
        face.setDevicePixelRatio(devicePixelRatioF());
        face.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background that render would draw by default,
        // so the transparent parts of the picture stay transparent.
        _image->render(&face, QPoint(), QRegion(), QWidget::DrawChildren);
        _face = face;
    }

    RotationController *_rotation;
    QString _url;
    QPointer<NetworkImage> _image;
    QPixmap _face;
    bool _faceStale = false;
};
} // namespace

RotationController::RotationController(std::chrono::milliseconds period, QObject *parent)
    : QObject(parent), _period(period) {
    connect(&_frames, &QTimer::timeout, this, &RotationController::tick);
}

double RotationController::value() const {
    if (!_runningSinceMs)
        return _base;
    // The angle comes from the elapsed time and not from counted frames, so late or dropped frames
    // don't slow the turn. From a base of 0.25, 45 seconds at a period of 30 give 1.75, and fmod
    // leaves 0.75.
    const double turned = double(AppClock::instance().monotonicMs() - *_runningSinceMs) / double(_period.count());
    return std::fmod(_base + turned, 1.0);
}

void RotationController::repeat() {
    // A second start must not reset the start time: the turn made since the first one isn't in
    // _base yet, and the picture would jump back.
    if (_runningSinceMs)
        return;
    _runningSinceMs = AppClock::instance().monotonicMs();
    // Frames are drawn in real time; the angle itself is read from the app clock.
    _frames.start(kBotPlayFrameMs);
}

void RotationController::stop() {
    if (!_runningSinceMs)
        return;
    // Has to come before the reset, because value() returns the old _base once no start time is
    // set.
    _base = value();
    _runningSinceMs.reset();
    _frames.stop();
    // The timer has stopped, so this last tick gets the cover painted at exactly the angle where
    // it was frozen.
    emit tick();
}

BotPlayWidget::BotPlayWidget(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BotPlayWidget"));
    // The shadow fades to full transparency at its top, so no background is filled in behind it.
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kBarHeight + kShadowHeight);
    // The inner bar holds all the content and takes the lower 90 of the 96 pixels; the upper 6 are
    // left to the shadow painted here.
    _state = new StateBotPlayWidget(this);
    _state->setGeometry(0, kShadowHeight, width(), kBarHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, kShadowHeight, 0, 0);
    column->setSpacing(0);
    column->addWidget(_state);
}

BotPlayWidget::~BotPlayWidget() = default;

void BotPlayWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QLinearGradient shadow(0, 0, 0, kShadowHeight);
    shadow.setColorAt(0, QColor(0, 0, 0, 0));
    shadow.setColorAt(1, QColor(0, 0, 0, 22));
    painter.fillRect(QRect(0, 0, width(), kShadowHeight), shadow);
}

QSize BotPlayWidget::sizeHint() const {
    return {360, kBarHeight + kShadowHeight};
}

QSize BotPlayWidget::minimumSizeHint() const {
    return {200, kBarHeight + kShadowHeight};
}

// The order of the steps matters. The rotation controller must exist before the cover, which
// connects to it, and bind comes last because its first refresh writes to the labels, the cover
// and the buttons created above it.
StateBotPlayWidget::StateBotPlayWidget(BotPlayWidget *owner)
    : QAbstractButton(owner), _rotationController(new RotationController(BotPlayWidget::kTurn, this)) {
    setObjectName(QStringLiteral("botPlayBar"));
    setFixedHeight(BotPlayWidget::kBarHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);

    // Title and subtitle beside the picture.
    _icon = new RotatingCover(_rotationController, this);
    _icon->setObjectName(QStringLiteral("botPlayIcon"));
    _title = makePlainLabel(this);
    _title->setObjectName(QStringLiteral("botPlayTitle"));
    QFont titleFont = font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    _title->setFont(titleFont);
    _title->setWordWrap(true);
    _title->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * 2 + 2);
    // The labels let presses through, so the title and subtitle act as part of the bar's own click
    // area.
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    _subtitle = makePlainLabel(this);
    _subtitle->setObjectName(QStringLiteral("botPlaySubtitle"));
    QFont subtitleFont = font();
    subtitleFont.setPixelSize(13);
    _subtitle->setFont(subtitleFont);
    _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette grey = _subtitle->palette();
    grey.setColor(QPalette::WindowText, themeOf(this).dark ? QColor(0xBD, 0xBD, 0xBD) : QColor(0x75, 0x75, 0x75));
    _subtitle->setPalette(grey);
    // The texts are read through the bar's own label, not on their own.
    for (QLabel *label : {_title, _subtitle})
        label->setAccessibleName(QString());

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    // Equal stretches above and below keep the texts centred, also when the subtitle is hidden and
    // the title stands alone.
    texts->addStretch();
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    texts->addStretch();

    _playPause = new MiniPlayPauseButton({}, this);
    // Both skip buttons sit in one container, so that hiding it removes them together and the
    // layout closes the gap.
    _skip10s = new QWidget(this);
    _skip10s->setObjectName(QStringLiteral("botPlaySkip10s"));
    _skipBack = new RoundIconButton(LineIcons::Shape::replay10, 24, 40, QStringLiteral("快退10秒"), _skip10s);
    _skipBack->setObjectName(QStringLiteral("skipBack10sButton"));
    _skipForward = new RoundIconButton(LineIcons::Shape::forward10, 24, 40, QStringLiteral("快进10秒"), _skip10s);
    _skipForward->setObjectName(QStringLiteral("skipForward10sButton"));
    auto *skips = new QHBoxLayout(_skip10s);
    skips->setContentsMargins(0, 0, 0, 0);
    skips->setSpacing(4);
    skips->addWidget(_skipBack);
    skips->addWidget(_skipForward);
    skips->addSpacing(0); // the gap after the forward button comes from the spacing
    _playList = new RoundIconButton(LineIcons::Shape::playlist, 24, 40, QStringLiteral("播放列表"), this);
    _playList->setObjectName(QStringLiteral("playListButton"));

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(0);
    controls->addWidget(_playPause);
    controls->addSpacing(4);
    controls->addWidget(_skip10s);
    controls->addWidget(_playList);

    auto *row = new QHBoxLayout;
    // Of the bar's 90 pixels, the progress line takes 2 and these margins 20, which leaves 68 for
    // the row with its 48 pixel cover.
    row->setContentsMargins(kSideInset, 10, kSideInset, 10);
    row->setSpacing(0);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    row->addSpacing(15);
    // The texts alone have a stretch factor, so they take the width that the cover and the
    // controls leave over.
    row->addLayout(texts, 1);
    row->addSpacing(15);
    row->addLayout(controls);

    auto *column = new QVBoxLayout(this);
    // The top margin keeps the child widgets off the progress line, which the bar paints itself.
    column->setContentsMargins(0, kBotPlayProgressHeight, 0, 0);
    column->setSpacing(0);
    column->addLayout(row, 1);

    connect(this, &QAbstractButton::clicked, this,
            [] { startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/play/audio"))); });
    connect(_skipBack, &QAbstractButton::clicked, this, [this] {
        // _engine is a QPointer and turns null when the engine is destroyed, so a later press does
        // nothing.
        if (_engine)
            startDetached(_engine->skipBack10s());
    });
    connect(_skipForward, &QAbstractButton::clicked, this, [this] {
        if (_engine)
            startDetached(_engine->skipForward10s());
    });
    connect(_playList, &QAbstractButton::clicked, this, &StateBotPlayWidget::showPlayListDialog);

    // The cast gives null when there is no service or it is of another type; the bar then shows
    // its empty state.
    bind(dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService));
}

// Expects that no engine was bound before, as it adds connections and removes none. The refreshes
// at the end also run without an engine, which is how the empty texts and label get set.
void StateBotPlayWidget::bind(AudioPlayerService *engine) {
    _engine = engine;
    if (engine) {
        connect(engine, &BaseAudioHandler::mediaItemChanged, this, [this] { contentWidget(); });
        connect(engine, &AudioPlayerService::playerStateChanged, this, [this] { contentWidget(); });
        connect(engine, &AudioPlayerService::positionChanged, this, [this] { progressWidget(); });
        connect(engine, &AudioPlayerService::durationChanged, this, [this] { progressWidget(); });
        connect(engine, &AudioPlayerService::isLiveStreamChanged, this, [this] { skip10sWidget(); });
        connect(engine, &AudioPlayerService::userPausedLivestreamChanged, this, [this] { playPauseWidget(); });
    }
    contentWidget();
    progressWidget();
    skip10sWidget();
}

QString StateBotPlayWidget::titleOf(const std::optional<MediaItem> &item) {
    return item ? item->title : QString();
}

QString StateBotPlayWidget::subtitleOf(const std::optional<MediaItem> &item) {
    if (!item)
        return {};
    if (!item->artist.isEmpty())
        return item->artist;
    return item->album.value_or(QString());
}

QString StateBotPlayWidget::barLabel(const QString &title, const QString &subtitle, bool playing) {
    QStringList parts;
    if (!title.isEmpty() || !subtitle.isEmpty()) {
        // A paused item with the title "A" and no subtitle gives "已暂停，A，点击打开播放页". Either text
        // alone is enough for the bar to count as having an item.
        parts << (playing ? QStringLiteral("正在播放") : QStringLiteral("已暂停"));
        if (!title.isEmpty())
            parts << title;
        if (!subtitle.isEmpty())
            parts << subtitle;
    } else {
        parts << QStringLiteral("暂无播放");
    }
    parts << QStringLiteral("点击打开播放页");
    return parts.join(QStringLiteral("，"));
}

double StateBotPlayWidget::progressValue(std::chrono::milliseconds position,
                                         std::optional<std::chrono::milliseconds> duration) {
    // Whole seconds keep the value still within a second, so progressWidget can skip most
    // repaints. A position of 61900 ms in 180500 ms gives 61 / 180, about 0.34. A position past
    // the end gives more than 1, which paintEvent clamps.
    const qint64 total = duration ? duration->count() / 1000 : 0;
    if (total < 1)
        return 0;
    return double(position.count() / 1000) / double(total);
}

void StateBotPlayWidget::contentWidget() {
    const std::optional<MediaItem> item = _engine ? _engine->mediaItem() : std::nullopt;
    const bool playing = _engine && _engine->playerState().playing;
    const QString title = titleOf(item);
    const QString subtitle = subtitleOf(item);
    // The label is made from the uncut texts, so assistive technology gets the whole title even
    // where the bar shows an ellipsis.
    const QString label = barLabel(title, subtitle, playing);
    setText(label);
    setAccessibleName(label);
    otherWidget();
    iconWidget();
    playPauseWidget();
}

// Starts from the engine's full texts on each run, also after a resize, so cuts never build on
// earlier cuts and a wider bar shows more again.
void StateBotPlayWidget::otherWidget() {
    const std::optional<MediaItem> item = _engine ? _engine->mediaItem() : std::nullopt;
    const QString title = titleOf(item);
    const QString subtitle = subtitleOf(item);
    if (_title->text() != title)
        _title->setText(title);
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
    // One line, cut with an ellipsis at the width it has.
    if (!subtitle.isEmpty() && _subtitle->width() > 0)
        _subtitle->setText(_subtitle->fontMetrics().elidedText(subtitle, Qt::ElideRight, _subtitle->width()));
    if (!title.isEmpty() && _title->width() > 0) {
        // At most two lines: cut the text so that its wrapped form fits two lines.
        const QFontMetrics metrics(_title->font());
        const QRect two(0, 0, _title->width(), metrics.lineSpacing() * 2);
        QString shown = title;
        // The rectangle is far taller than needed so that the measured height is that of the whole
        // wrapped text. With a line spacing of 18 the limit is 36, and a title of three lines
        // measures more and gets cut. Wrapping anywhere covers long runs without spaces.
        if (metrics.boundingRect(QRect(0, 0, _title->width(), 10000), Qt::TextWordWrap | Qt::TextWrapAnywhere, title)
                .height() > two.height()) {
            // Drops one character at a time and measures with the ellipsis attached, since the
            // ellipsis could itself spill onto a third line. The loop ends at 0 at the latest,
            // which leaves the ellipsis alone.
            int keep = int(title.size());
            while (keep > 0 &&
                   metrics.boundingRect(QRect(0, 0, _title->width(), 10000), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                                        title.left(keep) + QStringLiteral("…"))
                           .height() > two.height())
                --keep;
            shown = title.left(keep) + QStringLiteral("…");
        }
        if (_title->text() != shown)
            _title->setText(shown);
    }
}

void StateBotPlayWidget::iconWidget() {
    const bool playing = _engine && _engine->playerState().playing;
    // The turn is started or stopped only when it differs from the playing state, because this
    // method also runs for changes that leave playback as it was.
    if (playing && !_rotationController->isAnimating())
        _rotationController->repeat();
    else if (!playing && _rotationController->isAnimating())
        _rotationController->stop();
    const std::optional<MediaItem> item = _engine ? _engine->mediaItem() : std::nullopt;
    QString url;
    if (item) {
        const QVariant icon = item->extras.value(QStringLiteral("playingAlbumIcon"));
        // An absent entry or one that isn't a string becomes an empty address, which is handed to
        // the cover like any other.
        url = icon.typeId() == QMetaType::QString ? icon.toString() : QString();
    }
    // The cast holds because the constructor stores a RotatingCover here; that class is local to
    // this file, so the header knows it only as a QWidget.
    static_cast<RotatingCover *>(_icon)->setUrl(url);
}

void StateBotPlayWidget::progressWidget() {
    const std::chrono::milliseconds position = _engine ? _engine->currentPosition() : std::chrono::milliseconds(0);
    const std::optional<std::chrono::milliseconds> duration = _engine ? _engine->duration() : std::nullopt;
    const double value = progressValue(position, duration);
    // Equal whole seconds give exactly the same quotient, so comparing the doubles directly works.
    // Only the thin strip at the top is repainted, not the whole bar.
    if (value != _progress) {
        _progress = value;
        update(0, 0, width(), kBotPlayProgressHeight);
    }
    if (duration != _lastDuration)
        _lastDuration = duration;
}

void StateBotPlayWidget::playPauseWidget() {
    MiniPlayPauseButton::Values values;
    // The callbacks below capture this guarded pointer and not the bar, so one that is called
    // after the engine is gone does nothing.
    QPointer<AudioPlayerService> engine = _engine;
    values.isLiveStream = engine && engine->isLivestreamMode();
    if (engine) {
        const PlayerState state = engine->playerState();
        values.playing = state.playing;
        values.processingState = state.processingState;
    }
    // Passed as a function, so the button gets the flag as it is at the moment of asking, whereas
    // playing and processingState are copies taken now.
    values.userPausedLivestream = [engine] { return engine && engine->userPausedLivestream(); };
    values.onPlay = [engine] {
        if (engine)
            startDetached(engine->play());
    };
    values.onPause = [engine] {
        if (engine)
            startDetached(engine->pause());
    };
    _playPause->setValues(std::move(values));
}

void StateBotPlayWidget::skip10sWidget() {
    // Without an engine this is false, so the skip buttons stay visible.
    const bool live = _engine && _engine->isLivestreamMode();
    _skip10s->setVisible(!live);
}

void StateBotPlayWidget::showPlayListDialog() {
    startDetached(ChapterListDialog::open(this));
}

void StateBotPlayWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const ThemeData &theme = themeOf(this);
    painter.fillRect(rect(), theme.dark ? Qt::black : Qt::white);
    if (hasFocus())
        painter.fillRect(rect(), QColor(0, 0, 0, 8));
    // The progress line across the top, on white.
    painter.fillRect(QRect(0, 0, width(), kBotPlayProgressHeight), Qt::white);
    // At a width of 360 a progress of 0.5 fills 180 pixels. The clamp keeps the fill within the
    // bar when the position runs past the duration.
    painter.fillRect(QRectF(0, 0, width() * std::clamp(_progress, 0.0, 1.0), kBotPlayProgressHeight),
                     theme.color(ColorRole::primary));
}

void StateBotPlayWidget::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // The cuts depend on the labels' widths, so both texts are fitted anew whenever the bar
    // changes size.
    otherWidget();
}

bool StateBotPlayWidget::hitButton(const QPoint &pos) const {
    // The whole rectangle counts, including the gaps between the parts; a press that a child
    // button takes doesn't get here.
    return rect().contains(pos);
}

AudioPlayerService *StateBotPlayWidget::engine() const {
    return _engine;
}
