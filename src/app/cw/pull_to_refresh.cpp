/*
 * Adds pull-to-refresh at the top and load-more at the end of a scroll area by filtering its wheel
 * and key events. Wheel travel past an edge adds up in _overscroll: at the top a full distance
 * refreshes at once, at the end the load waits until the wheel has paused. Room for the header and
 * footer is made by widening the viewport's margins, in _setRooms, and _placeRooms lays the two
 * boxes into it. After _onRefresh or _onLoad has been called, the owner must report back through
 * finishRefresh or finishLoad, or that edge stays blocked.
 */
#include "cw/pull_to_refresh.h"

#include "design/my_theme.h"
#include "utils/app_clock.h"
#include "widget/circular_progress_indicator.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {
// Room outside the content can only come from the viewport's margins, which Qt lets subclasses read and set.
// Pointers to the protected members, formed in a subclass, reach them on any scroll area.
struct ViewportMarginsAccess : QAbstractScrollArea {
    static QMargins get(const QAbstractScrollArea *area) {
        QMargins (QAbstractScrollArea::*getter)() const = &ViewportMarginsAccess::viewportMargins;
        return (area->*getter)();
    }
    static void set(QAbstractScrollArea *area, const QMargins &margins) {
        void (QAbstractScrollArea::*setter)(const QMargins &) = &ViewportMarginsAccess::setViewportMargins;
        (area->*setter)(margins);
    }
};

constexpr int kHeaderSpinnerSide = 24;
constexpr qreal kHeaderStroke = 2.5;

// Wheel travel of one event: pixels where the device reports them (touchpads), else the wheel's angle. Positive
// is towards the top of the content.
int wheelTravel(const QWheelEvent *event) {
    const int pixels = event->pixelDelta().y();
    // A device that reports only sideways pixels gives zero here and falls back to the angle.
    return pixels != 0 ? pixels : event->angleDelta().y();
}
} // namespace

QString toString(LoadStatus status) {
    switch (status) {
    case LoadStatus::idle:
        return QStringLiteral("idle");
    case LoadStatus::canLoad:
        return QStringLiteral("canLoad");
    case LoadStatus::loading:
        return QStringLiteral("loading");
    case LoadStatus::noMore:
        return QStringLiteral("noMore");
    case LoadStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The header over the top of the content: while pulled, a ring that closes as the pull nears the distance that
// refreshes; while refreshing, a spinner. No text.
class PullToRefreshHeader : public QWidget {
public:
    explicit PullToRefreshHeader(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _spinner = new CircularProgressIndicator(lightPrimary(), kHeaderStroke, this);
        _spinner->setFixedSize(kHeaderSpinnerSide, kHeaderSpinnerSide);
        _spinner->hide();
    }
    void setProgress(double progress) {
        _progress = std::clamp(progress, 0.0, 1.0);
        update();
    }
    void setSpinning(bool spinning) {
        _spinner->setVisible(spinning);
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        _spinner->move((width() - kHeaderSpinnerSide) / 2, (height() - kHeaderSpinnerSide) / 2);
    }
    void paintEvent(QPaintEvent *) override {
        if (_spinner->isVisible() || _progress <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the arc, so the ring is one stroke smaller than the spinner: 24 -
        // 2.5 = 21.5. Its outer edge then fills the same square.
        const qreal side = kHeaderSpinnerSide - kHeaderStroke;
        const QRectF ring((width() - side) / 2, (height() - side) / 2, side, side);
        QPen pen(lightPrimary(), kHeaderStroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts in sixteenths of a degree, and a negative span runs clockwise. The arc starts
        // at twelve o'clock and reaches 300 degrees at full progress, so half a pull draws 150.
        painter.drawArc(ring, 90 * 16, -int(_progress * 300 * 16));
    }

private:
    CircularProgressIndicator *_spinner;
    double _progress = 0;
};

PullToRefresh::PullToRefresh(QAbstractScrollArea *area)
    : QObject(area), _area(area), _viewport(area->viewport()), _bar(area->verticalScrollBar()) {
    // Both boxes are children of the area, not of its viewport, so they lie outside the scrolled
    // content and can fill the margins.
    _headerBox = new QWidget(area);
    _headerBox->setObjectName(QStringLiteral("pullToRefreshHeader"));
    _headerBox->hide();
    _header = new PullToRefreshHeader(_headerBox);
    _footerBox = new QWidget(area);
    _footerBox->setObjectName(QStringLiteral("loadFooterRoom"));
    _footerBox->hide();

    _releaseTimer.setSingleShot(true);
    connect(&_releaseTimer, &QTimer::timeout, this, &PullToRefresh::_release);
    _completionTimer.setSingleShot(true);
    connect(&_completionTimer, &QTimer::timeout, this, &PullToRefresh::_giveFooterRoomBack);

    // Both are watched because keys are handled on the area, while the wheel, resizes and moves
    // are handled on the viewport.
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    setShortcutScope(area);
}

PullToRefresh::~PullToRefresh() {
    // The key may live on a wider scope than the list.
    delete _refreshKey.data();
}

PullToRefresh *PullToRefresh::reloading(QAbstractScrollArea *area, QWidget *shortcutScope,
                                        std::function<void()> reload) {
    auto *control = new PullToRefresh(area);
    control->setShortcutScope(shortcutScope);
    // Meant for reloads that are done when the call returns: the header's room opens and closes
    // within one refresh. The lambda is kept by the control it captures, so the pointer lives as
    // long as the lambda does.
    control->setOnRefresh([control, reload = std::move(reload)] {
        reload();
        control->finishRefresh();
    });
    return control;
}

void PullToRefresh::setOnRefresh(std::function<void()> action) {
    _onRefresh = std::move(action);
    _updateRefreshKey();
}

void PullToRefresh::setRefreshEnabled(bool enabled) {
    _refreshEnabled = enabled;
    _updateRefreshKey();
    // Only a pull in progress is undone. A refresh already running goes on until finishRefresh.
    if (!enabled && _edge == Edge::top)
        _springBack();
}

void PullToRefresh::setOnLoad(std::function<void()> action) {
    _onLoad = std::move(action);
}

void PullToRefresh::setLoadEnabled(bool enabled) {
    // Going from disabled to enabled forgets that the end was reached, so the list can load again.
    // Enabling it twice changes nothing.
    if (enabled && !_loadEnabled)
        _noMore = false;
    _loadEnabled = enabled;
    if (!enabled && _edge == Edge::end)
        _springBack();
}

void PullToRefresh::setFooter(LoadFooter *footer) {
    if (_footer == footer)
        return;
    // The old footer is deleted and the new one becomes a child of the footer's box. It receives
    // the present status at once, since _setStatus would otherwise reach it only at the next call.
    // Null leaves no footer, and the end then gets no room.
    delete _footer.data();
    _footer = footer;
    if (footer) {
        footer->setParent(_footerBox);
        footer->setStatus(_status);
        footer->show();
    }
    _placeRooms();
}

void PullToRefresh::setShortcutScope(QWidget *scope) {
    delete _refreshKey.data();
    // The shortcut is a child of the scope and works while the focus is in it or below it. Calling
    // this again replaces the key, so there is one per control.
    _refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), scope);
    _refreshKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(_refreshKey, &QShortcut::activated, this, [this] {
        // The scope may hold more than this list, so a hidden list does not react to the key.
        if (_area->isVisible())
            refresh();
    });
    _updateRefreshKey();
}

// F5 stays free for others where this list cannot refresh.
void PullToRefresh::_updateRefreshKey() {
    if (_refreshKey)
        _refreshKey->setEnabled(bool(_onRefresh) && _refreshEnabled);
}

QWidget *PullToRefresh::header() const {
    return _headerBox;
}

bool PullToRefresh::_canPullDown() const {
    return _onRefresh && _refreshEnabled && !_refreshing;
}

bool PullToRefresh::_canPullUp() const {
    // Reaching the end of the data does not block a pull: _noMore is left out here so that the
    // footer can still open and say so.
    return _onLoad && _loadEnabled && !_loading && !_completing;
}

void PullToRefresh::refresh() {
    if (_canPullDown())
        _beginRefresh();
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event) {
    // Compared by address only: events still come while the area is being destroyed (it gives up its focus),
    // when it is no longer a scroll area to ask for its viewport.
    if (watched == _viewport) {
        switch (event->type()) {
        case QEvent::Wheel:
            // A true result swallows the event, so a pull does not scroll the list as well.
            return _onWheel(static_cast<QWheelEvent *>(event));
        case QEvent::Resize:
        case QEvent::Move:
            _placeRooms();
            break;
        default:
            break;
        }
    } else if (watched == _area && event->type() == QEvent::KeyPress) {
        return _onKey(static_cast<QKeyEvent *>(event));
    }
    return QObject::eventFilter(watched, event);
}

bool PullToRefresh::_onWheel(const QWheelEvent *event) {
    // A sideways turn is the horizontal bar's.
    if (std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y()))
        return false;
    const int travel = wheelTravel(event);
    if (travel == 0)
        return false;
    // The pull starts only when the bar is already at its edge. Content shorter than the viewport
    // is at both edges at once, and the direction of the turn then decides.
    if (travel > 0 && _bar->value() <= _bar->minimum() && _canPullDown()) {
        _pull(Edge::top, travel);
        return true;
    }
    if (travel < 0 && _bar->value() >= _bar->maximum() && _canPullUp()) {
        _pull(Edge::end, -travel);
        return true;
    }
    // A turn the other way, or one that moves the content, ends a pull.
    if (_edge != Edge::none)
        _springBack();
    return false;
}

bool PullToRefresh::_onKey(const QKeyEvent *event) {
    // The keypad flag is masked out so that keypad keys act like the others. Home and End also
    // work with Ctrl, while Page Down and Down must be plain.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool toEnd = plain || modifiers == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Home:
        if (!toEnd)
            return false;
        _bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return true;
    case Qt::Key_End:
        if (!toEnd)
            return false;
        _bar->triggerAction(QAbstractSlider::SliderToMaximum);
        if (_canPullUp())
            _beginLoad();
        return true;
    case Qt::Key_PageDown:
        // Only a page step that lands on the end is taken over; others are the list's own.
        if (!plain || !_canPullUp() || _bar->value() + _bar->pageStep() < _bar->maximum())
            return false;
        _bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        _beginLoad();
        return true;
    case Qt::Key_Down:
        if (!plain || !_canPullUp() || _bar->value() < _bar->maximum())
            return false;
        _beginLoad();
        return true;
    default:
        return false;
    }
}

void PullToRefresh::_pull(Edge edge, int amount) {
    // Changing edges closes the other side's room and clears its travel, so the two never add up.
    if (_edge != edge) {
        _springBack();
        _edge = edge;
    }
    _overscroll += amount;
    const double progress = double(_overscroll) / kPullDistance;
    if (edge == Edge::top) {
        // The pull is cleared before the refresh begins, so the release timer cannot later close
        // the room the refresh is using.
        if (_overscroll >= kPullDistance) {
            _releaseTimer.stop();
            _edge = Edge::none;
            _overscroll = 0;
            _beginRefresh();
            return;
        }
        _header->setProgress(progress);
        _setRooms(std::min(kHeaderExtent, int(kHeaderExtent * progress)), _footerRoom);
    } else {
        const int extent = _footer ? _footer->extent() : 0;
        _setStatus(_noMore ? LoadStatus::noMore : (progress >= 1 ? LoadStatus::canLoad : LoadStatus::idle));
        // The room grows with the pull up to the footer's extent: half the distance opens 30 px of
        // an extent of 60.
        _setRooms(_headerRoom, std::min(extent, int(extent * progress)));
    }
    // A wheel has no release event, so a pause of this length after the last pull counts as
    // letting go.
    AppClock::instance().start(_releaseTimer, kReleaseDelay);
}

void PullToRefresh::_release() {
    // Checked again because the action or the state may have changed during the delay. A pull that
    // is too short, or one with nothing more to load, closes instead.
    if (_edge == Edge::end && !_noMore && _overscroll >= kPullDistance && _canPullUp()) {
        _edge = Edge::none;
        _overscroll = 0;
        _beginLoad();
        return;
    }
    _springBack();
}

void PullToRefresh::_springBack() {
    // The edge is remembered before it is cleared, as it tells which room to close. A room in use
    // by a refresh, a load or its closing message stays open.
    const Edge edge = _edge;
    _edge = Edge::none;
    _overscroll = 0;
    _releaseTimer.stop();
    if (edge == Edge::top && !_refreshing) {
        _header->setProgress(0);
        _setRooms(0, _footerRoom);
    } else if (edge == Edge::end && !_loading && !_completing) {
        // The room closes before the status goes back, so the text does not change while it can
        // still be seen.
        _setRooms(_headerRoom, 0);
        _setStatus(_noMore ? LoadStatus::noMore : LoadStatus::idle);
    }
}

void PullToRefresh::_beginRefresh() {
    // Set before the action is called: one that calls finishRefresh straight away would otherwise
    // be turned back there, and the header would keep spinning.
    _refreshing = true;
    _header->setProgress(1);
    _header->setSpinning(true);
    _setRooms(kHeaderExtent, _footerRoom);
    // Scrolls to the top because a refresh can also come from the key or a call while the list is
    // elsewhere.
    _bar->setValue(_bar->minimum());
    emit refreshingChanged(true);
    if (_onRefresh)
        _onRefresh();
}

void PullToRefresh::finishRefresh() {
    if (!_refreshing)
        return;
    _refreshing = false;
    _header->setSpinning(false);
    _header->setProgress(0);
    _setRooms(0, _footerRoom);
    emit refreshingChanged(false);
}

void PullToRefresh::_beginLoad() {
    _edge = Edge::none;
    _overscroll = 0;
    _releaseTimer.stop();
    const int extent = _footer ? _footer->extent() : 0;
    if (_noMore) {
        // Nothing to load: the footer says so for a moment.
        _completing = true;
        _setStatus(LoadStatus::noMore);
        _setRooms(_headerRoom, extent);
        // No action runs on this path, so the timer alone ends it through _giveFooterRoomBack.
        // Until then _completing blocks another load.
        AppClock::instance().start(_completionTimer, kCompletionDelay);
        return;
    }
    // Set before the action, so that finishLoad also works when called from inside it.
    _loading = true;
    _setStatus(LoadStatus::loading);
    _setRooms(_headerRoom, extent);
    if (_onLoad)
        _onLoad();
}

void PullToRefresh::finishLoad(LoadStatus outcome) {
    if (!_loading)
        return;
    // Any outcome but the two end states means success, so canLoad or loading passed by mistake
    // turns into idle.
    if (outcome != LoadStatus::noMore && outcome != LoadStatus::failed)
        outcome = LoadStatus::idle;
    _loading = false;
    // The footer stays open with the outcome until the timer ends, and no new load can start
    // meanwhile. A failure leaves _noMore unset, so a later pull tries again.
    _completing = true;
    _noMore = outcome == LoadStatus::noMore;
    _setStatus(outcome);
    AppClock::instance().start(_completionTimer, kCompletionDelay);
}

void PullToRefresh::_giveFooterRoomBack() {
    _completing = false;
    _setRooms(_headerRoom, 0);
    _setStatus(_noMore ? LoadStatus::noMore : LoadStatus::idle);
}

void PullToRefresh::_setStatus(LoadStatus status) {
    // The footer and the control are compared separately, because a footer may hold another status
    // than the control. The signal is sent only when the control's own status changes.
    if (_footer && _footer->status() != status)
        _footer->setStatus(status);
    if (_status == status)
        return;
    _status = status;
    emit loadStatusChanged(status);
}

void PullToRefresh::_setRooms(int header, int footer) {
    if (header == _headerRoom && footer == _footerRoom)
        return;
    const bool endGrew = footer > _footerRoom;
    // Stored before the margins change, since resizing the viewport comes back through eventFilter
    // to _placeRooms, which reads both values.
    _headerRoom = header;
    _footerRoom = footer;
    QMargins margins = ViewportMarginsAccess::get(_area);
    // Only this control's own share is replaced, so margins set by others survive. With 24 already
    // there, a room of 30 gives 54, and closing it gives 54 - 30 + 0 = 24 again.
    margins.setTop(margins.top() - _applied.top() + header);
    margins.setBottom(margins.bottom() - _applied.bottom() + footer);
    _applied = QMargins(0, header, 0, footer);
    ViewportMarginsAccess::set(_area, margins);
    // The content moves up with the footer's room, as if pushed by the pull.
    if (endGrew)
        _bar->setValue(_bar->maximum());
    _placeRooms();
}

void PullToRefresh::_placeRooms() {
    const QRect viewport = _area->viewport()->geometry();
    // The rooms wear the list's background; a part-open room shows the middle of its header or footer, so the
    // spinner or the text shows whole as soon as there is room for it.
    for (QWidget *box : {_headerBox, _footerBox}) {
        box->setBackgroundRole(_area->viewport()->backgroundRole());
        box->setAutoFillBackground(true);
    }
    _headerBox->setGeometry(viewport.x(), viewport.y() - _headerRoom, viewport.width(), _headerRoom);
    // With an extent of 60 and a room of 30 the header sits at -15, which shows its middle half.
    // The footer is placed the same way.
    _header->setGeometry(0, std::min(0, (_headerRoom - kHeaderExtent) / 2), viewport.width(), kHeaderExtent);
    _headerBox->setVisible(_headerRoom > 0);
    // QRect::bottom() is the last row inside the viewport, so the box starts one below it.
    _footerBox->setGeometry(viewport.x(), viewport.bottom() + 1, viewport.width(), _footerRoom);
    if (_footer) {
        const int extent = _footer->extent();
        _footer->setGeometry(0, std::min(0, (_footerRoom - extent) / 2), viewport.width(), extent);
    }
    _footerBox->setVisible(_footerRoom > 0);
    if (_headerRoom > 0)
        _headerBox->raise();
    if (_footerRoom > 0)
        _footerBox->raise();
}
