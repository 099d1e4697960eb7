/*
 * Shows one livestream under a collapsing picture header, with a source selector and a play
 * button, and starts playback by itself once the first load brings a source. Loading waits for the
 * first paint; after that each change signal of the view model runs _render, which picks one of
 * three stacked views and fills it. Playing changes the route first and then hands copies of the
 * data to a task that never touches the page, since the route change may destroy it. A single
 * header overlays all views, and _placeHeader derives its geometry from the current view and the
 * scroll offset.
 */
#include "screen/livestream/livestream_detail_page.h"

#include "after_first_paint.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "interfaces/toast.h"
#include "plugin_registry.h"
#include "route/app_router.h"
#include "route/router.h"
#include "service/playback_engine.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "vm/livestream/livestream_detail_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"
#include "widget/rounded_picture.h"
#include "widget/text_label.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

const QString LivestreamDetailPage::playerNotReadyText = QStringLiteral("Player not ready");
const QString LivestreamDetailPage::playFailedPrefix = QStringLiteral("Play failed: ");

namespace {
const QString kAudioPlayerLocation = QStringLiteral("/play/audio");
constexpr int kDetailPadding = 16;
constexpr int kLeadingSide = 40;
constexpr int kPlayIconSide = 60;

// The two English toasts of the page are the platform's plain toast, in its default look.
void platformToast(const QString &text) {
    // Without a registry, or without a toast plugin in it, the message is dropped silently, so
    // callers need no check of their own.
    if (!PluginRegistry::hasGlobal())
        return;
    if (auto *toast = PluginRegistry::global().find<IToast>())
        toast->showToast(text, ToastStyle{});
}

Router *detailRouterOf(const QWidget *context) {
    // The router found from the widget wins over the app-wide one. The result can still be null,
    // which is why the callers test it.
    if (Router *router = Router::of(context))
        return router;
    return AppRouter::router();
}

// Runs on its own: the page may be gone (replaced by the player) before the engine answers.
QCoro::Task<> playLivestreamReportingFailure(PlaybackEngine *engine, LivestreamBean livestream,
                                             LivestreamSourceBean source) {
    // Keeps the exception beyond the catch block, so the toast is raised after the handler has
    // ended. It stays null on success.
    std::exception_ptr failure;
    try {
        // Making the call and awaiting it both sit inside the try, so a failure at either point
        // ends in the same toast. The beans are by-value parameters and live in this coroutine's
        // frame, independent of the page.
        QCoro::Task<> playing = engine->playLivestream(std::move(livestream), std::move(source));
        co_await std::move(playing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        platformToast(LivestreamDetailPage::playFailedPrefix + LogUtils::errorText(failure));
}

// A house: roof and walls, drawn on the 24-unit grid of the line icons.
QPixmap livestreamHomeIcon(int side, const QColor &color) {
    // The pixmap has twice the side in device pixels, so a side of 22 gives 44 by 44. The ratio
    // has to be set before the painter opens, because it makes the painter count in the 22 logical
    // units.
    const qreal ratio = 2;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are grid units, and the pen scales along: its width of 2 comes out
    // at about 1.8 for a side of 22.
    painter.scale(side / 24.0, side / 24.0);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(12, 3.5), QPointF(21, 11)}));
    painter.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(5.5, 20), QPointF(18.5, 20), QPointF(18.5, 9.5)}));
    painter.drawPolyline(QPolygonF({QPointF(10, 20), QPointF(10, 14), QPointF(14, 14), QPointF(14, 20)}));
    return pixmap;
}

// The round play button: the primary colour with a white play triangle; grey while it cannot play.
class LivestreamPlayButton : public QAbstractButton {
public:
    explicit LivestreamPlayButton(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("livestreamPlayButton"));
        setFixedSize(LivestreamDetailPage::kPlayButtonSide, LivestreamDetailPage::kPlayButtonSide);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        makeAccessibleLeafButton(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Follows the enabled state that _bindDetail sets from whether there are sources; pressing
        // darkens whichever colour applies.
        QColor fill = isEnabled() ? lightPrimary() : QColor(0xBD, 0xBD, 0xBD);
        if (isDown())
            fill = fill.darker(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // Drawn one pixel inside the widget, so the smoothed edge is not cut off at the border.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // The ring is 2 wide on an ellipse inset by 2, so it covers 1 to 3 pixels from the edge
        // and stays within the disc.
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        // A play triangle within a 60-pixel icon box, slightly right of centre as the glyph is drawn.
        const QPointF c = QRectF(rect()).center();
        // With h at 34.8 the left edge stands about 13.2 left of the centre and the tip 17.4 right
        // of it, which puts the middle of the shape about 2 pixels to the right.
        const double h = kPlayIconSide * 0.58;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygonF({QPointF(c.x() - h * 0.38, c.y() - h / 2),
                                       QPointF(c.x() - h * 0.38, c.y() + h / 2), QPointF(c.x() + h * 0.5, c.y())}));
    }
};
} // namespace

// Header

LivestreamHeader::LivestreamHeader(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("livestreamHeader"));
    auto *leading = new QToolButton(this);
    leading->setObjectName(QStringLiteral("livestreamLeading"));
    leading->setFixedSize(kLeadingSide, kLeadingSide);
    leading->setIconSize(QSize(22, 22));
    leading->setCursor(Qt::PointingHandCursor);
    leading->setAutoRaise(true);
    // The radius of 20 is half of kLeadingSide, which makes the background a circle; the two must
    // change together.
    leading->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,110); border: none; border-radius: "
                                          "20px; } QToolButton:hover { background: rgba(0,0,0,150); }"));
    _leading = leading;
    // Needs _leading to be set already, because it writes the icon, tooltip and accessible name
    // straight to that button.
    setLeadsBack(true);
    // The picture signals come from a shared object and may concern other widgets' pictures, so
    // only the address shown here triggers a repaint. The empty test keeps a header without a
    // picture from matching an empty address. Failure repaints too, letting paintEvent draw
    // whatever applies then.
    const auto arrived = [this](const QString &url, QSize) {
        if (!url.isEmpty() && url == _pictureUrl)
            update();
    };
    connect(&ImageUtils::getInstance(), &ImageUtils::pictureReady, this, arrived);
    connect(&ImageUtils::getInstance(), &ImageUtils::pictureFailed, this, arrived);
}

void LivestreamHeader::setLivestream(const LivestreamBean &livestream) {
    const QString banner = livestream.bannerFullUrl.value_or(QString());
    // An empty banner counts as a missing one and falls back to the logo. If both are missing the
    // address is empty, and paintEvent leaves the dark background and the shade.
    _pictureUrl = banner.isEmpty() ? livestream.logoFullUrl.value_or(QString()) : banner;
    _title = livestream.name.value_or(QString());
    setAccessibleName(_title);
    update();
}

void LivestreamHeader::setLeadsBack(bool back) {
    _leadsBack = back;
    // The cast holds because the constructor is where _leading gets its value, and it stores a
    // QToolButton; another button type there would break this.
    auto *button = static_cast<QToolButton *>(_leading);
    const QString tip = back ? QStringLiteral("返回") : QStringLiteral("首页");
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(back ? LineIcons::icon(LineIcons::Shape::backArrow, 22, Qt::white)
                         : QIcon(livestreamHomeIcon(22, Qt::white)));
}

void LivestreamHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Centred on the collapsed height and not on the current one, so the button stays put while
    // the header shrinks.
    _leading->move(8, (LivestreamDetailPage::kHeaderCollapsed - kLeadingSide) / 2);
}

void LivestreamHeader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillRect(area, QColor(0, 0, 0, 222)); // black at 87 %
    // The picture keeps its expanded size and slides up under the bar as the header collapses.
    const double expanded = LivestreamDetailPage::kHeaderExpanded;
    // The top is 0 at full height and negative below it, so the picture's bottom edge stays on the
    // header's bottom edge and the part above is clipped by the widget.
    const QRectF picture(0, area.height() - expanded, area.width(), expanded);
    if (!ImageUtils::isBlank(_pictureUrl))
        RoundedPicture::drawInto(painter, picture, 0, _pictureUrl, ImageUtils::kBannerBounds, devicePixelRatioF(),
                                 QColor(0, 0, 0, 222));
    // Painted over the picture and under the title: darker at the top behind the leading button,
    // clear at 40 % of the height, darker again at the bottom where the title stands.
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 89)); // 35 %
    shade.setColorAt(0.4, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 115)); // 45 %
    painter.fillRect(area, shade);

    // The title: at the bottom left while expanded, beside the leading button once collapsed.
    const double collapsed = LivestreamDetailPage::kHeaderCollapsed;
    // Runs from 1 at full height to 0 when collapsed, and every measure of the title below is
    // blended from it. The bounds keep it valid for heights outside that range.
    const double t = qBound(0.0, (area.height() - collapsed) / (expanded - collapsed), 1.0);
    QFont font = lightTheme().font(TextRole::titleLarge);
    // The size goes from 18 pixels collapsed to 22 expanded, cut to whole pixels: t = 0.5 gives
    // 20.
    font.setPixelSize(int(18 + 4 * t));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // Expanded, the title starts at 16. Collapsed, it starts at 16 + 48 = 64, clear of the button,
    // which ends at 8 + 40 = 48.
    const double left = 16 + (1 - t) * (kLeadingSide + 8);
    // Above t = 0 the box is one text line high and its bottom lies 16 * t above the header's
    // bottom, so 8 pixels at t = 0.5. At t = 0 the box is the whole bar, and the vertical centring
    // lines the title up with the button.
    const double baselineBox = area.height() - (t > 0 ? 16 * t : 0);
    const double boxHeight = t > 0 ? metrics.height() : collapsed;
    const QRectF box(left, t > 0 ? baselineBox - boxHeight : 0, qMax(0.0, area.width() - left - 16), boxHeight);
    // Shortened to the box, whose width leaves 16 free on the right and is held at 0 or more for
    // very narrow headers.
    const QString text = metrics.elidedText(_title, Qt::ElideRight, box.width());
    // A dark copy one pixel down and to the right acts as a shadow, keeping the white text
    // readable on bright pictures.
    painter.setPen(QColor(0, 0, 0, 110));
    painter.drawText(box.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Page

LivestreamDetailPage::LivestreamDetailPage(QString livestreamId, QWidget *parent)
    : QWidget(parent), _livestreamId(std::move(livestreamId)), _vm(new LivestreamDetailViewModel(this)) {
    setObjectName(QStringLiteral("LivestreamDetailPage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    _views = new QStackedWidget(this);
    _loadingView = new QWidget(_views);
    _loadingView->setObjectName(QStringLiteral("livestreamDetailLoading"));
    auto *spinner = new CircularProgressIndicator(lightPrimary(), 3, _loadingView);
    spinner->setFixedSize(36, 36);
    auto *loadingColumn = new QVBoxLayout(_loadingView);
    // The header lies over the top as a collapsed bar: what the state shows is centred below it.
    loadingColumn->setContentsMargins(0, kHeaderCollapsed, 0, 0);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _views->addWidget(_loadingView);

    _errorView = new QWidget(_views);
    _errorView->setObjectName(QStringLiteral("livestreamDetailError"));
    auto *errorColumn = new QVBoxLayout(_errorView);
    errorColumn->setContentsMargins(0, kHeaderCollapsed, 0, 0);
    errorColumn->addStretch(1);
    _errorMessage = makePlainLabel(_errorView);
    _errorMessage->setObjectName(QStringLiteral("livestreamDetailErrorText"));
    _errorMessage->setAlignment(Qt::AlignCenter);
    _errorMessage->setWordWrap(true);
    errorColumn->addWidget(_errorMessage);
    errorColumn->addSpacing(12);
    auto *retry = new QPushButton(texts->livestreamRetry(), _errorView);
    retry->setObjectName(QStringLiteral("livestreamRetry"));
    retry->setMinimumSize(88, 40);
    // Retrying only loads again, and the result reaches the screen through the changed signal. It
    // does not start playback by itself: that belongs to _startAfterFirstFrame, so after a retry
    // the user presses play.
    connect(retry, &QPushButton::clicked, this, [this] { startDetached(_vm->load(_livestreamId)); });
    _retryButton = retry;
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    _views->addWidget(_errorView);

    // Runs before the header exists; _placeHeader returns early until then, so an early event from
    // the scroll area does no harm.
    _buildDetail();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_views);

    // One header for every state: while loading or after a failure it is the collapsed bar, so its leading button
    // leads away from the page whatever the page shows.
    _header = new LivestreamHeader(this);
    // The router and its history are looked up at the click, not when the page is built. With no
    // page to go back to, the button leads to the root route instead. The page may be gone after
    // either call, so nothing follows them.
    connect(_header->leadingButton(), &QAbstractButton::clicked, this, [this] {
        Router *router = detailRouterOf(this);
        if (!router)
            return;
        if (router->canPop())
            router->pop();
        else
            router->go(QStringLiteral("/"));
    });
    connect(_vm, &LivestreamDetailViewModel::changed, this, &LivestreamDetailPage::_render);
    // No signal has arrived yet, so the first state is drawn by hand; with _loadStarted still
    // false and no livestream this is the loading view.
    _render();
    AfterFirstPaint::schedule(this, [this] { startDetached(_startAfterFirstFrame()); });
}

QString LivestreamDetailPage::_qualityLabel(qint64 qualityType) {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    // Covers types 1 to 3. Any other type gives an empty text, so a source with neither a name nor
    // a known type has a blank label.
    switch (qualityType) {
    case 1:
        return texts->livestreamQualityLow();
    case 2:
        return texts->livestreamQualityNormal();
    case 3:
        return texts->livestreamQualityHigh();
    default:
        return QString();
    }
}

QString LivestreamDetailPage::sourceLabel(const LivestreamSourceBean &source) {
    // The source's own name comes first; the quality text stands in when the name is missing or
    // empty.
    const QString name = source.name.value_or(QString());
    return name.isEmpty() ? _qualityLabel(source.qualityType) : name;
}

LivestreamDetailPage::View LivestreamDetailPage::view() const {
    // Until the first load starts (after the first frame) there is nothing to call a failure yet.
    if ((_vm->isLoading || !_loadStarted) && !_vm->livestream)
        return View::loading;
    // A livestream that is present wins over both loading and failure, so a reload keeps the
    // details on screen for as long as the model holds one. The error view therefore means no
    // livestream and no load running, even if the model gave no error text.
    if (!_vm->livestream)
        return View::error;
    return View::detail;
}

QCoro::Task<> LivestreamDetailPage::_startAfterFirstFrame() {
    // The page can be destroyed while the load is awaited, and this pointer then turns null. It
    // has to be the first test after the await, before any member is read.
    const QPointer<LivestreamDetailPage> self(this);
    // Set before the load begins, so a change signal sent during it is already judged by the
    // model's own state in view().
    _loadStarted = true;
    QCoro::Task<> loading = _vm->load(_livestreamId);
    co_await std::move(loading);
    if (!self || _autoStarted || !_vm->livestream || _vm->livestream->sources.isEmpty())
        co_return;
    // Marks the automatic start as used. It replaces this page with the player, whereas the play
    // button pushes the player on top and leaves this page underneath.
    _autoStarted = true;
    QCoro::Task<> playing = _onPlay(*_vm->livestream, true);
    co_await std::move(playing);
}

QCoro::Task<> LivestreamDetailPage::_onPlay(LivestreamBean livestream, bool replace) {
    if (livestream.sources.isEmpty())
        co_return;
    // The empty check above keeps the upper bound at 0 or more. With three sources a selected
    // index of 5 becomes 2, and a negative one becomes 0.
    const int index = qBound(0, _vm->selectedSourceIndex, int(livestream.sources.size()) - 1);
    // A copy, not a reference: the livestream that holds the list is moved away at the end.
    const LivestreamSourceBean source = livestream.sources.at(index);
    PlaybackEngine *engine = AppUtils::instance().playerService;
    // Checked before the route changes, so without an engine the user stays here with a toast
    // instead of landing on an idle player.
    if (!engine) {
        platformToast(playerNotReadyText);
        co_return;
    }
    // Without a router playback still starts, just with no change of page.
    if (Router *router = detailRouterOf(this)) {
        // Replacing disposes of this page: nothing below may touch it.
        if (replace)
            router->replace(kAudioPlayerLocation);
        else
            startDetached(router->push(kAudioPlayerLocation));
    }
    // Uses only locals and a free function, since this page may no longer exist. It is not
    // awaited, so this task ends at once and a playback failure shows up as a toast from the other
    // one.
    startDetached(playLivestreamReportingFailure(engine, std::move(livestream), source));
}

void LivestreamDetailPage::_buildDetail() {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    _detailView = new QWidget(_views);
    _detailView->setObjectName(QStringLiteral("livestreamDetailBody"));
    _scroll = new QScrollArea(_detailView);
    _scroll->setObjectName(QStringLiteral("livestreamDetailScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, while the minimum height set in _placeHeader
    // decides how far it can scroll.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content = new QWidget(_scroll);
    _content->setObjectName(QStringLiteral("livestreamDetailContent"));
    auto *column = new QVBoxLayout(_content);
    // The header lies over the top of the content: the column starts below its expanded height.
    column->setContentsMargins(kDetailPadding, kHeaderExpanded + kDetailPadding, kDetailPadding, kDetailPadding);
    column->setSpacing(0);
    _name = makePlainLabel(_content);
    _name->setObjectName(QStringLiteral("livestreamName"));
    _name->setWordWrap(true);
    QFont headline = lightTheme().font(TextRole::titleLarge);
    headline.setPixelSize(24);
    headline.setWeight(QFont::DemiBold);
    _name->setFont(headline);
    column->addWidget(_name);
    column->addSpacing(12);
    _description = makePlainLabel(_content);
    _description->setObjectName(QStringLiteral("livestreamDescription"));
    _description->setWordWrap(true);
    QFont body = lightTheme().font(TextRole::bodyLarge);
    _description->setFont(body);
    column->addWidget(_description);
    column->addSpacing(24);

    _selectorRow = new QWidget(_content);
    _selectorRow->setObjectName(QStringLiteral("livestreamQualityRow"));
    auto *selectorLine = new QHBoxLayout(_selectorRow);
    selectorLine->setContentsMargins(0, 0, 0, 24);
    selectorLine->setSpacing(0);
    auto *qualityText = makePlainLabel(texts->livestreamSourceQuality() + QStringLiteral(": "), _selectorRow);
    qualityText->setObjectName(QStringLiteral("livestreamQualityText"));
    selectorLine->addWidget(qualityText);
    _selector = new QComboBox(_selectorRow);
    _selector->setObjectName(QStringLiteral("livestreamQualitySelector"));
    _selector->setAccessibleName(texts->livestreamSourceQuality());
    _selector->setMinimumWidth(120);
    // The activated signal comes from a user's choice and not from code, so clearing and refilling
    // the box in _bindDetail does not write a selection back to the model.
    connect(_selector, &QComboBox::activated, this, [this](int row) {
        const QVariant value = _selector->itemData(row);
        if (value.isValid())
            _vm->selectSource(value.toInt());
    });
    selectorLine->addWidget(_selector);
    selectorLine->addStretch(1);
    column->addWidget(_selectorRow);

    auto *play = new LivestreamPlayButton(_content);
    play->setAccessibleName(texts->livestreamDetailPlay());
    play->setToolTip(texts->livestreamDetailPlay());
    // The bean is copied into the task, so a later change in the model cannot alter what is being
    // started.
    connect(play, &QAbstractButton::clicked, this, [this] {
        if (_vm->livestream)
            startDetached(_onPlay(*_vm->livestream, false));
    });
    _playButton = play;
    column->addWidget(play, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    _playCaption = makePlainLabel(_content);
    // Hidden before its text is set: assistive technology may ask for its node as soon as the text changes.
    hideFromAccessibility(_playCaption);
    _playCaption->setText(texts->livestreamDetailPlay());
    _playCaption->setObjectName(QStringLiteral("livestreamPlayCaption"));
    _playCaption->setAlignment(Qt::AlignCenter);
    column->addWidget(_playCaption);
    column->addStretch(1);
    _scroll->setWidget(_content);

    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _placeHeader(); });
    // The viewport can change size while the page keeps its own, for example when the vertical
    // scroll bar appears, so its resize events are watched as well.
    _scroll->viewport()->installEventFilter(this);
    auto *detailLayout = new QVBoxLayout(_detailView);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->addWidget(_scroll);
    _views->addWidget(_detailView);
}

void LivestreamDetailPage::_bindDetail() {
    // Requires a loaded livestream; _render calls this for the detail view alone, which view()
    // returns only when one is present. It runs again on each change signal, so everything here
    // must be repeatable.
    const LivestreamBean &livestream = *_vm->livestream;
    _header->setLivestream(livestream);
    _name->setText(livestream.name.value_or(QString()));
    _description->setText(livestream.description.value_or(QString()));
    // With no source or a single one there is nothing to choose, and the row is hidden together
    // with its bottom margin.
    const bool selects = livestream.sources.size() >= 2;
    _selectorRow->setVisible(selects);
    _selector->clear();
    if (selects) {
        // Each row carries its source index as data, which the activated handler passes to
        // selectSource. A source named A followed by an unnamed one of type 3 gives the rows "A"
        // and the high quality text, with data 0 and 1.
        for (qsizetype i = 0; i < livestream.sources.size(); ++i)
            _selector->addItem(sourceLabel(livestream.sources.at(i)), int(i));
        // Finds the row by the stored index. An index without a row gives -1, which leaves the box
        // with nothing selected.
        _selector->setCurrentIndex(_selector->findData(_vm->selectedSourceIndex));
    }
    // Matches _onPlay, which returns without doing anything when the list is empty.
    _playButton->setEnabled(!livestream.sources.isEmpty());
    _placeHeader();
}

void LivestreamDetailPage::_updateLeading() {
    // Asked again on each render and show, because the answer depends on the router's history and
    // on where this widget sits. Without a router the home icon is shown.
    Router *router = detailRouterOf(this);
    _header->setLeadsBack(router && router->canPop());
}

void LivestreamDetailPage::_render() {
    _updateLeading();
    switch (view()) {
    case View::loading:
        _views->setCurrentWidget(_loadingView);
        break;
    case View::error:
        // The model's own message comes first; the general text covers a load that ended with
        // neither a livestream nor an error.
        _errorMessage->setText(_vm->error ? *_vm->error : IntlUtils::localizations()->livestreamListError());
        _views->setCurrentWidget(_errorView);
        break;
    case View::detail:
        _bindDetail();
        _views->setCurrentWidget(_detailView);
        break;
    }
    // Has to follow the switch above, because the header's height depends on which view is
    // current.
    _placeHeader();
}

void LivestreamDetailPage::_placeHeader() {
    // Either can still be null while the constructor is building the page.
    if (!_scroll || !_header)
        return;
    if (_views->currentWidget() != _detailView) {
        _header->setGeometry(0, 0, width(), kHeaderCollapsed);
        _header->raise();
        return;
    }
    // Always scrollable: the content is at least tall enough to collapse the header fully.
    const int viewport = _scroll->viewport()->height();
    // The scroll range becomes at least the distance the header has to shrink. If that distance
    // were 200 and the viewport 600 high, the content would be at least 800 high and could scroll
    // by 200, even with a short description.
    _content->setMinimumHeight(viewport + kHeaderExpanded - kHeaderCollapsed);
    const int offset = _scroll->verticalScrollBar()->value();
    // Each pixel scrolled takes one pixel off the header until the collapsed height is reached;
    // from there the content slides on beneath it.
    const int height = qBound(kHeaderCollapsed, kHeaderExpanded - offset, kHeaderExpanded);
    // Takes the viewport's position and width rather than the page's, so the header does not cover
    // a scroll bar beside it.
    _header->setGeometry(
        QRect(_scroll->viewport()->mapTo(this, QPoint(0, 0)), QSize(_scroll->viewport()->width(), height)));
    // The header and the stack are siblings, so it is raised to stay above the content and receive
    // clicks on its button.
    _header->raise();
}

bool LivestreamDetailPage::eventFilter(QObject *watched, QEvent *event) {
    if (_scroll && watched == _scroll->viewport() && event->type() == QEvent::Resize)
        _placeHeader();
    // The event is only observed and passed on, so the scroll area still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void LivestreamDetailPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Keeps the collapsed bar as wide as the page in the loading and error views too, where the
    // scroll area is hidden and cannot be relied on to report a new size.
    _placeHeader();
}

void LivestreamDetailPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Built before it was placed on the stack: only now can the page tell whether there is a page to go back to.
    _updateLeading();
}
