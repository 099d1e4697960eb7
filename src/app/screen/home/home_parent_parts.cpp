/*
 * Draws the parts of the home screen's bottom bar: the tab buttons, the bar's background with its
 * hairline, and the play disc in the middle. The disc binds to the playback engine, and each
 * engine signal leads to a follow method that stores what is needed and asks for a repaint or
 * updates the button; paintEvent reads only those stored values, the rotation and the picture
 * cache. The rotation controller comes from outside, and the disc starts and stops it with
 * playback. Binding happens once in the disc's constructor and again when the wait for the engine
 * ends, so the disc works whether or not the engine exists first.
 */
#include "screen/home/home_parent_parts.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "service/audio_player_service.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/log_utils.h"
#include "vm/home/home_parent_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/bot_play_widget.h"
#include "widget/circular_progress_indicator.h"
#include "widget/network_image.h"

#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {
constexpr int kTabInsetX = 12;
constexpr int kTabInsetY = 4;
constexpr int kTabHighlightRadius = 8;
constexpr int kTabHighlightFadeMs = 200;
constexpr int kDiscLoadingBox = 44;
constexpr int kDiscSpinnerSide = 24;
constexpr int kDiscButtonIcon = 24;

const ThemeData &homeTheme(const QWidget *widget) {
    return MyTheme::getInstance().themeOf(widget);
}

// Our drawings read at the size shown stay sharp at any pixel ratio; each size is drawn once.
QImage homeAssetAt(const QString &path, QSize pixels) {
    // Kept until the program ends and never trimmed. The key joins path and pixel size, such as
    // "a.webp@48x48", so a move to a screen with another pixel ratio adds an entry. A failed read
    // is stored as a null image too and is not tried again.
    static QHash<QString, QImage> drawn;
    const QString key =
        path + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x') + QString::number(pixels.height());
    auto it = drawn.find(key);
    if (it == drawn.end()) {
        QImageReader reader(path);
        // The size must be set before read(). Images in other formats are read at their own size
        // and scaled when painted.
        if (reader.format() == "svg")
            reader.setScaledSize(pixels);
        it = drawn.insert(key, reader.read());
    }
    return *it;
}

// A filled circle in the 24-unit icon grid with the play triangle or the two pause bars cut out of it, all
// corners rounded.
QPainterPath playCirclePath(bool pause) {
    QPainterPath circle;
    circle.addEllipse(QPointF(12, 12), 10, 10);
    QPainterPath cut;
    if (pause) {
        // The bars span 8.6 to 11 and 13 to 15.4, which is symmetric about the centre at 12. The
        // corner radius of 1.2 is half the bar width, so the ends are full half circles.
        cut.addRoundedRect(QRectF(8.6, 8, 2.4, 8), 1.2, 1.2);
        cut.addRoundedRect(QRectF(13, 8, 2.4, 8), 1.2, 1.2);
    } else {
        QPainterPath triangle;
        triangle.moveTo(10.4, 9.2);
        triangle.lineTo(10.4, 14.8);
        triangle.lineTo(14.9, 12);
        triangle.closeSubpath();
        // Uniting the triangle with its own round-joined outline rounds the corners. The outline
        // adds half its width, 0.8, on each side, so the shape reaches from 9.6 to 15.7 across and
        // from 8.4 to 15.6 down.
        QPainterPathStroker rounding;
        rounding.setWidth(1.6);
        rounding.setJoinStyle(Qt::RoundJoin);
        cut = triangle.united(rounding.createStroke(triangle));
    }
    // The symbol is a real hole: the turning album picture shows through it.
    return circle.subtracted(cut);
}

// The disc's top control: the play-circle or pause-circle icon at the default icon size, over the whole disc.
class HomeDiscButton : public QAbstractButton {
public:
    explicit HomeDiscButton(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("homePlayDiscButton"));
        makeAccessibleLeafButton(this);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(HomePlayDisc::kSide, HomePlayDisc::kSide);
        setPlaying(false);
    }

    void setPlaying(bool playing) {
        const QString label = playing ? HomePlayDisc::playingLabel() : HomePlayDisc::pausedLabel();
        // The label is compared as well as the state, so the first call gets through while the
        // text is still empty. Repeated player states then cost neither a new accessible name nor
        // a repaint.
        if (_playing == playing && text() == label)
            return;
        _playing = playing;
        setText(label);
        setAccessibleName(label);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemeData &theme = homeTheme(this);
        // Black at alpha 30 of 255 while pressed, about 12 %, and at 14, about 5 %, under the
        // mouse or with focus.
        if (isDown() || underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, isDown() ? 30 : 14));
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        const double scale = kDiscButtonIcon / 24.0;
        // Moved first and scaled second, so the centring offset stays in widget pixels. With the
        // icon at 24 the scale is 1; another kDiscButtonIcon resizes the 24-unit path and keeps it
        // centred.
        painter.translate((width() - kDiscButtonIcon) / 2.0, (height() - kDiscButtonIcon) / 2.0);
        painter.scale(scale, scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color(ColorRole::onSurface));
        painter.drawPath(playCirclePath(_playing));
    }
    void enterEvent(QEnterEvent *event) override {
        QAbstractButton::enterEvent(event);
        // The tint depends on underMouse(), so entering and leaving each need a repaint.
        update();
    }
    void leaveEvent(QEvent *event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }
    void keyPressEvent(QKeyEvent *event) override {
        // Return and Enter click at once; other keys, Space among them, keep the base class's
        // handling.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    // Only the inscribed circle counts as the button. A corner of the square lies about 0.71
    // widths from the centre, beyond the limit of 0.5, so a press there is not a hit.
    bool hitButton(const QPoint &pos) const override {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return std::hypot(d.x(), d.y()) <= width() / 2.0;
    }

private:
    bool _playing = true;
};
} // namespace

// ---- HomeBottomTab

HomeBottomTab::HomeBottomTab(QString plainIcon, QString selectedIcon, int index, const QString &label, QWidget *parent)
    : QAbstractButton(parent), _plainIcon(std::move(plainIcon)), _selectedIcon(std::move(selectedIcon)), _index(index) {
    setObjectName(QStringLiteral("homeBottomTab%1").arg(index));
    // The node's kind is fixed when it is first asked for, which naming it does: make it a leaf first.
    makeAccessibleLeafButton(this);
    setAccessibleSelected(this, false);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Maximum lets the layout shrink the tab below its size hint but not stretch it; spare width
    // goes to the stretches between the entries.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    _fade.setDuration(kTabHighlightFadeMs);
    _fade.setStartValue(1.0);
    _fade.setEndValue(0.0);
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _highlight = value.toDouble();
        update();
    });
    // A fade still running from the last release has to stop, or its next step would overwrite the
    // full highlight. click() emits pressed and released too, so the Enter key gives the same
    // flash as a tap.
    connect(this, &QAbstractButton::pressed, this, [this] {
        _fade.stop();
        _highlight = 1;
        update();
    });
    connect(this, &QAbstractButton::released, this, [this] { _fade.start(); });
}

// The accessible state is written on every call, the repaint asked for only on a real change. The
// shell calls this for all its tabs at each view model notification.
void HomeBottomTab::setSelected(bool selected) {
    setAccessibleSelected(this, selected);
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

QFont HomeBottomTab::labelFont() const {
    return homeTheme(this).font(TextRole::bodyMedium);
}

QSize HomeBottomTab::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    // The wider of icon and label sets the width: a label of 60 pixels that is wider than the icon
    // asks for 60 + 2 * 12 = 84.
    const int content = std::max(kIconSide, metrics.horizontalAdvance(text()));
    return {content + 2 * kTabInsetX, kIconSide + metrics.height() + 2 * kTabInsetY};
}

// The label's width is left out on purpose of the minimum: a tight row may squeeze the tab to its
// icon, and paintEvent then shrinks the label to fit.
QSize HomeBottomTab::minimumSizeHint() const {
    const QFontMetrics metrics(labelFont());
    return {kIconSide + 2 * kTabInsetX, kIconSide + metrics.height() + 2 * kTabInsetY};
}

QImage HomeBottomTab::iconImage(const QString &path) const {
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels and rounded up, so a fractional pixel ratio never asks for an image
    // smaller than the area it covers.
    return homeAssetAt(path, QSize(int(std::ceil(kIconSide * dpr)), int(std::ceil(kIconSide * dpr))));
}

void HomeBottomTab::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ThemeData &theme = homeTheme(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (_highlight > 0) {
        QColor ink = theme.color(ColorRole::onSurface);
        // The ink is at most 12 % opaque, and halfway through the fade it is down to 6 %.
        ink.setAlphaF(0.12 * _highlight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(box, kTabHighlightRadius, kTabHighlightRadius);
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QColor ring = theme.color(ColorRole::primary);
        ring.setAlphaF(0.45);
        painter.setPen(QPen(ring, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), kTabHighlightRadius, kTabHighlightRadius);
    }

    // The icon and the label form one column centred in the tab.
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const double columnHeight = kIconSide + metrics.height();
    const double top = (height() - columnHeight) / 2;
    const QRectF icon((width() - kIconSide) / 2.0, top, kIconSide, kIconSide);
    painter.drawImage(icon, iconImage(iconPath()));

    painter.setFont(font);
    painter.setPen(_selected ? theme.color(ColorRole::primary) : QColor::fromRgba(kPlainColor));
    // The floor of 1 keeps the scale above zero in a very narrow tab. A tab 70 wide leaves 46 for
    // the label, so a label of 92 is drawn at half size.
    const double room = std::max(1.0, double(width() - 2 * kTabInsetX));
    const double natural = metrics.horizontalAdvance(text());
    // One line: a label wider than the tab is drawn smaller, never wrapped or cut.
    const double scale = natural > room ? room / natural : 1.0;
    painter.save();
    // The origin moves to the label's centre before scaling, and the text box is laid out around
    // that origin, so a shrunken label stays centred under the icon.
    painter.translate(width() / 2.0, top + kIconSide + metrics.height() / 2);
    painter.scale(scale, scale);
    painter.drawText(QRectF(-natural / 2, -metrics.height() / 2, natural, metrics.height()), Qt::AlignCenter, text());
    painter.restore();
}

void HomeBottomTab::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void HomeBottomTab::focusInEvent(QFocusEvent *event) {
    QAbstractButton::focusInEvent(event);
    update();
}

void HomeBottomTab::focusOutEvent(QFocusEvent *event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

// ---- HomeBottomBar

HomeBottomBar::HomeBottomBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homeBottomBar"));
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HomeBottomBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const ThemeData &theme = homeTheme(this);
    painter.fillRect(rect(), theme.color(ColorRole::surface));
    // A tenth of a pixel: drawn smoothed, it shows as a faint grey line.
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted after the background, which would otherwise cover it.
    painter.fillRect(QRectF(0, 0, width(), kHairline), QColor(Qt::gray));
}

// ---- HomePlayDisc

QString HomePlayDisc::playingLabel() {
    return QStringLiteral("正在播放，点击打开播放页");
}

QString HomePlayDisc::pausedLabel() {
    return QStringLiteral("已暂停，点击打开播放页");
}

QString HomePlayDisc::loadingLabel() {
    return QStringLiteral("正在加载播放记录");
}

HomePlayDisc::HomePlayDisc(RotationController *rotation, HomeParentViewModel *parentViewModel, QWidget *parent)
    : QWidget(parent), _rotation(rotation), _parentViewModel(parentViewModel) {
    setObjectName(QStringLiteral("homePlayDisc"));
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TranslucentBackground);

    // The button and the loading box share the disc's area; followLoading() shows one and hides
    // the other.
    _button = new HomeDiscButton(this);
    _button->move(0, 0);
    connect(_button, &QAbstractButton::clicked, this,
            [] { startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/play/audio"))); });

    _loadingBox = new QWidget(this);
    _loadingBox->setObjectName(QStringLiteral("homePlayDiscLoading"));
    _loadingBox->setAccessibleName(loadingLabel());
    _loadingBox->setFixedSize(kDiscLoadingBox, kDiscLoadingBox);
    _loadingBox->move((kSide - kDiscLoadingBox) / 2, (kSide - kDiscLoadingBox) / 2);
    _spinner = new CircularProgressIndicator(homeTheme(this).color(ColorRole::primary), 2, _loadingBox);
    _spinner->setFixedSize(kDiscSpinnerSide, kDiscSpinnerSide);
    _spinner->move((kDiscLoadingBox - kDiscSpinnerSide) / 2, (kDiscLoadingBox - kDiscSpinnerSide) / 2);

    // Each step of the rotation repaints the disc, as the angle is read only while painting.
    connect(rotation, &RotationController::tick, this, qOverload<>(&QWidget::update));
    // The image utility reports every finished picture; only the one now on the disc matters here.
    connect(&ImageUtils::getInstance(), &ImageUtils::pictureReady, this, [this](const QString &url, QSize) {
        if (url == _iconUrl)
            update();
    });
    if (_parentViewModel)
        connect(_parentViewModel, &HomeParentViewModel::changed, this, &HomePlayDisc::followLoading);
    followLoading();

    // This shows the engine's present state at once if there is one. With none, the cast gives
    // null and bind() sets the idle look; the coroutine below tries again later.
    bind(dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService));
    startDetached(bindWhenEngineReady());
}

QCoro::Task<> HomePlayDisc::bindWhenEngineReady() {
    // Start-up has normally made the engine before the home shows; whatever this wait gives, the disc follows
    // the engine that AppUtils holds.
    const QPointer<HomePlayDisc> self(this);
    // A failure is logged and not passed on, since the caller starts this detached and nobody
    // awaits its result.
    try {
        QCoro::Task<AudioPlayerService *> creating = AudioPlayerService::getInstance();
        co_await std::move(creating);
    } catch (...) {
        debugPrint(QStringLiteral("HomePlayDisc: no playback engine: ") +
                   LogUtils::errorText(std::current_exception()));
    }
    // The disc may have been destroyed during the wait, so its members are reached only through
    // the guarded pointer.
    if (self)
        self->bind(dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService));
}

void HomePlayDisc::bind(AudioPlayerService *engine) {
    // _bound tells "not bound yet" from "bound to no engine". Without it, the first bind with a
    // null engine could return here before the follow calls below set the starting look.
    if (_bound && engine == _engine)
        return;
    _bound = true;
    // The former engine must not go on driving the disc once another takes its place.
    if (_engine)
        disconnect(_engine, nullptr, this, nullptr);
    _engine = engine;
    if (engine) {
        connect(engine, &BaseAudioHandler::mediaItemChanged, this, &HomePlayDisc::followMediaItem);
        connect(engine, &AudioPlayerService::playerStateChanged, this, &HomePlayDisc::followPlayerState);
        connect(engine, &AudioPlayerService::positionChanged, this, &HomePlayDisc::followPosition);
        connect(engine, &AudioPlayerService::durationChanged, this, &HomePlayDisc::followPosition);
    }
    // The signals bring only later changes, and the engine may already be playing, so everything
    // is read once now. With a null engine the same calls clear the picture, stop the turning and
    // empty the ring.
    followMediaItem();
    followPlayerState();
    followPosition();
}

double HomePlayDisc::angle() const {
    // In degrees: a controller value of 0.25 gives 90 times kTurnsPerCycle.
    return _rotation->value() * kTurnsPerCycle * 360.0;
}

void HomePlayDisc::followMediaItem() {
    // The address stays empty when there is no engine, no item or no string under the key, which
    // removes the previous episode's picture and brings back the placeholder.
    QString url;
    if (_engine) {
        if (const std::optional<MediaItem> &item = _engine->mediaItem()) {
            const QVariant icon = item->extras.value(QStringLiteral("playingAlbumIcon"));
            if (icon.typeId() == QMetaType::QString)
                url = icon.toString();
        }
    }
    if (url != _iconUrl) {
        _iconUrl = url;
        update();
    }
}

void HomePlayDisc::followPlayerState() {
    _playing = _engine && _engine->playerState().playing;
    // The controller is touched only when its state differs from the player's, so repeated playing
    // states do not restart a turn in progress. No engine counts as not playing.
    if (_playing && !_rotation->isAnimating())
        _rotation->repeat();
    else if (!_playing && _rotation->isAnimating())
        _rotation->stop();
    // The cast relies on the constructor having made _button a HomeDiscButton.
    static_cast<HomeDiscButton *>(_button)->setPlaying(_playing);
}

// Serves both the position and the duration signal, because the share played changes with either.
void HomePlayDisc::followPosition() {
    const std::chrono::milliseconds position = _engine ? _engine->currentPosition() : std::chrono::milliseconds(0);
    const std::optional<std::chrono::milliseconds> duration = _engine ? _engine->duration() : std::nullopt;
    // Clamped so that a position past the duration cannot draw more than one full ring.
    const double value = std::clamp(StateBotPlayWidget::progressValue(position, duration), 0.0, 1.0);
    if (value != _progress) {
        _progress = value;
        update();
    }
}

void HomePlayDisc::followLoading() {
    // Without a parent view model nothing counts as loading, so the button shows.
    const bool loading = _parentViewModel && _parentViewModel->isLoadingPlayHistory;
    _loadingBox->setVisible(loading);
    _button->setVisible(!loading);
}

void HomePlayDisc::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const ThemeData &theme = homeTheme(this);
    const QPointF centre = QRectF(rect()).center();

    // The ring: white track, the progress in the primary colour from the top, clockwise, with flat ends.
    const QRectF ring(centre.x() - kRingRadius, centre.y() - kRingRadius, 2 * kRingRadius, 2 * kRingRadius);
    QPen track(Qt::white, kRingWidth);
    track.setCapStyle(Qt::FlatCap);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (_progress > 0) {
        QPen progress(theme.color(ColorRole::primary), kRingWidth);
        progress.setCapStyle(Qt::FlatCap);
        painter.setPen(progress);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16 is
        // therefore the top, and the minus sign makes the arc run clockwise: a progress of 0.25
        // spans -1440, a quarter turn.
        painter.drawArc(ring, 90 * 16, -int(std::lround(_progress * 360 * 16)));
    }

    // The album picture, round, turned, at 70 % opacity; the grey placeholder while there is none.
    const QRectF icon(centre.x() - kIconSide / 2.0, centre.y() - kIconSide / 2.0, kIconSide, kIconSide);
    painter.save();
    painter.setOpacity(kIconOpacity);
    QPainterPath circle;
    circle.addEllipse(icon);
    // The clip is set before the painter turns. Moving to the centre, rotating and moving back
    // then makes the picture spin about its own middle inside that circle.
    painter.setClipPath(circle);
    painter.translate(centre);
    painter.rotate(angle());
    painter.translate(-centre);
    const QImage picture = ImageUtils::isBlank(_iconUrl)
                               ? QImage()
                               : ImageUtils::getInstance().cachedPicture(_iconUrl, ImageUtils::kNormalBounds);
    if (picture.isNull()) {
        // What the image utility shows for a round picture it does not have: grey, with its failure picture.
        painter.fillRect(icon, QColor::fromRgb(NetworkImage::kFallbackBackground));
        const QImage failure(QString::fromLatin1(ImageUtils::kImageFailed));
        if (!failure.isNull()) {
            // Contained, not cropped: in a square of 50, a picture of 200 by 100 becomes 50 by 25.
            const QSizeF fitted = QSizeF(failure.size()).scaled(icon.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(),
                                     fitted.height()),
                              failure);
        }
    } else {
        // Cover: the picture fills the circle, cut to it.
        const QSizeF covered = QSizeF(picture.size()).scaled(icon.size(), Qt::KeepAspectRatioByExpanding);
        // Centred, so the overhang is cut equally on both sides: in a circle 50 across, a picture
        // of 200 by 100 is drawn at 100 by 50 and loses 25 left and right.
        painter.drawImage(QRectF(centre.x() - covered.width() / 2, centre.y() - covered.height() / 2, covered.width(),
                                 covered.height()),
                          picture);
    }
    painter.restore();
}
