/*
 * Lays all pages side by side on one wide child and slides that child, so the scroll position is a
 * single number, _offset, in pixels. The repeating timer, a mouse drag and a horizontal wheel turn
 * end in _animateTo, and the current index changes only when its animation finishes.
 * _userInteracting and _autoScrolling keep the two kinds of movement apart: a user move drops the
 * timer and starts it again after a delay, an automatic one leaves it running. Losing the
 * foreground also drops the timer. The indicator row reads the options and index straight from the
 * banner.
 */
#include "cw/banner_widget.h"

#include "interfaces/app_lifecycle.h"
#include "plugin_registry.h"
#include "utils/app_clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr std::chrono::milliseconds kSwipeSettle{300};
constexpr double kFlickSpeed = 0.5;      // px per ms
constexpr double kOverscrollShare = 0.2; // how far past the ends a drag may pull, as a share of a page
} // namespace

// The dots over the bottom of the pages: the current page's filled white, the fill fading over the page
// animation's length.
class BannerIndicatorRow : public QWidget {
public:
    // It covers nearly the whole banner, so it lets mouse events through to the banner and paints
    // no background over the pages.
    explicit BannerIndicatorRow(BannerWidget *banner) : QWidget(banner), _banner(banner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        _fade = new QVariantAnimation(this);
        _fade->setStartValue(0.0);
        _fade->setEndValue(1.0);
        connect(_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void pageChanged(int from, int to) {
        // The two indexes are set before the fade starts, because its first value may already
        // cause a repaint that reads them. Stopping first makes a page change during a fade start
        // again from zero.
        _from = from;
        _to = to;
        _fade->stop();
        _fade->setDuration(int(AppClock::instance().realDuration(_banner->_options.pageAnimationDuration).count()));
        _fade->start();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const BannerWidget::Options &o = _banner->_options;
        const int n = _banner->pageCount();
        if (n == 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Each page takes its width plus one spacing. With three pages at the default sizes that
        // is 3 * (16 + 4) = 60, so in a 300 px wide row the first box starts at 120.
        const double rowWidth = n * (o.indicatorWidth + o.indicatorSpacing);
        double x = (width() - rowWidth) / 2.0;
        const double progress = _fade->state() == QAbstractAnimation::Running ? _fade->currentValue().toDouble() : 1.0;
        for (int i = 0; i < n; ++i) {
            // With no fade running, only the current index is filled. During a fade the new dot
            // takes progress and the old one the rest: at 0.25 they get alpha 64 and 191.
            double fill = i == _banner->_currentIndex ? 1.0 : 0.0;
            if (_fade->state() == QAbstractAnimation::Running) {
                if (i == _to)
                    fill = progress;
                else if (i == _from)
                    fill = 1.0 - progress;
            }
            const QRectF box(x, height() - o.indicatorHeight, o.indicatorWidth, o.indicatorHeight);
            p.setPen(QPen(Qt::white, 0.5));
            p.setBrush(QColor(255, 255, 255, int(std::lround(255 * fill))));
            p.drawRoundedRect(box, 4, 4);
            x += o.indicatorWidth + o.indicatorSpacing;
        }
    }

private:
    BannerWidget *_banner;
    QVariantAnimation *_fade;
    int _from = 0;
    int _to = 0;
};

BannerWidget::BannerWidget(QSize size, QList<QWidget *> pages, std::function<void(int)> onTap, Options options,
                           QWidget *parent)
    : QWidget(parent), _size(size), _pages(std::move(pages)), _onTap(std::move(onTap)), _options(options) {
    setFixedSize(size);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    // The track and the pages let the mouse through, so presses reach the banner even where a page
    // has buttons. That is why mouseReleaseEvent has to look for a button under the pointer
    // itself.
    _track = new QWidget(this);
    _track->setAttribute(Qt::WA_NoSystemBackground);
    _track->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget *page : std::as_const(_pages)) {
        page->setParent(_track);
        page->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _pageAnimation = new QVariantAnimation(this);
    connect(_pageAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { _setOffset(value.toDouble()); });
    if (_options.showIndicator) {
        _indicators = new BannerIndicatorRow(this);
        _indicators->raise();
    }
    // A hidden widget gets its resize event only when it is about to be shown, so the first layout
    // is done here. It needs the track and the indicators to exist.
    _layoutPages();
    if (PluginRegistry::hasGlobal()) {
        if (IAppLifecycle *lifecycle = PluginRegistry::global().find<IAppLifecycle>())
            connect(lifecycle, &IAppLifecycle::stateChanged, this,
                    [this](AppLifecycleState state) { _onLifecycle(int(state)); });
    }
    // After the first frame.
    QTimer::singleShot(0, this, [this] { _startTimer(); });
}

BannerWidget::~BannerWidget() {
    _releaseTimer();
}

bool BannerWidget::isTimerRunning() const {
    return _timer && _timer->isActive();
}

void BannerWidget::_layoutPages() {
    const int w = width();
    const int h = height();
    // At least one page wide, even without pages. This also puts the track back at x = 0, so the
    // move below has to restore the scroll position.
    _track->setGeometry(0, 0, std::max(1, int(_pages.size())) * w, h);
    for (qsizetype i = 0; i < _pages.size(); ++i)
        _pages.at(i)->setGeometry(int(i) * w, 0, w, h);
    _track->move(int(std::lround(-_offset)), 0);
    if (_indicators)
        _indicators->setGeometry(0, 0, w, h - 6);
}

void BannerWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The offset is in pixels of the old width, so it is worked out again from the index. Page 2
    // at a new width of 400 lies at 800.
    _offset = _currentIndex * double(width());
    _layoutPages();
}

void BannerWidget::_setOffset(double offset) {
    // The exact value is kept and only the widget's position is rounded, so rounding does not add
    // up over a drag or an animation.
    _offset = offset;
    _track->move(int(std::lround(-_offset)), 0);
}

void BannerWidget::_startTimer() {
    if (_options.intervalSeconds <= 0 || _pages.isEmpty())
        return;
    // Dropping the old timer first keeps it to one timer however often this is called, and each
    // call begins a full interval.
    _releaseTimer();
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &BannerWidget::_tick);
    AppClock::instance().start(*_timer, std::chrono::seconds(_options.intervalSeconds));
}

void BannerWidget::_releaseTimer() {
    if (!_timer)
        return;
    _timer->stop();
    // Deleted later rather than at once, so this may also run from inside the timer's own timeout
    // signal.
    _timer->deleteLater();
    _timer = nullptr;
}

void BannerWidget::_tick() {
    if (_userInteracting || !isVisible() || _pages.isEmpty())
        return;
    _autoScrolling = true;
    // The last page wraps to the first: of three pages, (2 + 1) % 3 = 0, and the track slides back
    // over all of them. A single page targets itself, and _onPageChanged then reports nothing.
    _animateTo((_currentIndex + 1) % int(_pages.size()), _options.pageAnimationDuration, false);
}

void BannerWidget::_animateTo(int index, std::chrono::milliseconds duration, bool byUser) {
    _pageAnimation->stop();
    // Every move connects a handler holding its own index, so the previous one must go or it would
    // run as well. A move stopped halfway emits no finished signal, so its target never becomes
    // the current page.
    disconnect(_pageAnimation, &QVariantAnimation::finished, this, nullptr);
    // Starting from the present offset lets a move begin anywhere, such as where a drag let go,
    // without a jump.
    _pageAnimation->setStartValue(_offset);
    _pageAnimation->setEndValue(index * double(width()));
    _pageAnimation->setDuration(std::max(1, int(AppClock::instance().realDuration(duration).count())));
    _pageAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_pageAnimation, &QVariantAnimation::finished, this, [this, index, byUser] {
        _onPageChanged(index);
        if (byUser)
            _onUserInteractionEnd();
        else
            _autoScrolling = false;
    });
    _pageAnimation->start();
}

void BannerWidget::_onUserInteractionStart() {
    if (_autoScrolling)
        return;
    _userInteracting = true;
    _releaseTimer();
}

void BannerWidget::_onUserInteractionEnd() {
    if (_autoScrolling)
        return;
    _userInteracting = false;
    const QPointer<BannerWidget> self(this);
    // The flags are checked again when the delay is over, since another drag or turn may have
    // begun meanwhile. Using this as context cancels the call if the banner is destroyed first.
    AppClock::instance().singleShot(restartDelay, this, [this] {
        if (isVisible() && !_userInteracting && !_autoScrolling)
            _startTimer();
    });
}

void BannerWidget::_onPageChanged(int index) {
    // A drag that falls back to its own page also ends here, and must neither restart the fade nor
    // emit the signal.
    if (index == _currentIndex)
        return;
    const int from = _currentIndex;
    _currentIndex = index;
    if (auto *row = static_cast<BannerIndicatorRow *>(_indicators))
        row->pageChanged(from, index);
    emit currentIndexChanged(index);
}

void BannerWidget::_onPageClicked() {
    if (_onTap)
        _onTap(_currentIndex);
}

void BannerWidget::_onLifecycle(int state) {
    if (AppLifecycleState(state) == AppLifecycleState::resumed) {
        if (!_userInteracting && isVisible())
            _startTimer();
    } else {
        _releaseTimer();
    }
}

void BannerWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _dragging = false;
    _pressAt = event->globalPosition().toPoint();
    _offsetAtPress = _offset;
    _lastMoveX = event->globalPosition().x();
    _velocity = 0;
    _sinceLastMove.start();
    event->accept();
}

void BannerWidget::mouseMoveEvent(QMouseEvent *event) {
    if (!_pressed || _pages.isEmpty())
        return;
    const double x = event->globalPosition().x();
    const double dx = x - _pressAt.x();
    if (!_dragging && std::abs(dx) >= QApplication::startDragDistance()) {
        _dragging = true;
        // Ignored while an automatic turn runs: such a drag does not pause the timer. The turn is cut short.
        _onUserInteractionStart();
        if (_pageAnimation->state() == QAbstractAnimation::Running) {
            _pageAnimation->stop();
            _autoScrolling = false;
        }
        // Taken again because an automatic turn may have moved the pages since the press. The
        // distance still counts from the press point, so the first step includes the travel that
        // made it a drag.
        _offsetAtPress = _offset;
    }
    if (!_dragging)
        return;
    // At least 1 ms, so two moves within the same millisecond do not divide by zero. The speed is
    // that of the latest step only.
    const qint64 elapsed = std::max<qint64>(1, _sinceLastMove.restart());
    _velocity = (x - _lastMoveX) / double(elapsed);
    _lastMoveX = x;
    const double w = width();
    // Three pages of 300 px can be dragged from -60 to 660, a fifth of a page past either end; the
    // settling animation brings them back.
    const double lowest = -w * kOverscrollShare;
    const double highest = (int(_pages.size()) - 1) * w + w * kOverscrollShare;
    _setOffset(std::clamp(_offsetAtPress - dx, lowest, highest));
}

void BannerWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !_pressed)
        return;
    _pressed = false;
    if (!_dragging) {
        // A button drawn on the page (one banner of a row) takes its own click; elsewhere the carousel's.
        if (_currentIndex >= 0 && _currentIndex < _pages.size()) {
            QWidget *page = _pages.at(_currentIndex);
            // Only descendants of the page shown are searched, with the release point mapped into
            // each button. The first visible hit gets the click and the banner's own tap callback
            // is not called.
            for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
                const QPoint at = button->mapFrom(this, event->position().toPoint());
                if (button->isVisible() && button->rect().contains(at)) {
                    button->click();
                    return;
                }
            }
        }
        _onPageClicked();
        return;
    }
    _dragging = false;
    const double w = width();
    const double moved = _offset - _currentIndex * w; // positive: towards later pages
    int target = _currentIndex;
    // The pointer moves left to reach later pages, so the speed is negated. At 300 px a drag of
    // 160 turns the page by distance, and one of 40 does so only if the last step was faster than
    // 0.5 px per ms.
    if (moved > w / 2 || (moved > 0 && -_velocity > kFlickSpeed))
        target = _currentIndex + 1;
    else if (moved < -w / 2 || (moved < 0 && _velocity > kFlickSpeed))
        target = _currentIndex - 1;
    // Keeps a pull past either end on the end page. The list cannot be empty here, because
    // mouseMoveEvent starts no drag without pages.
    target = std::clamp(target, 0, int(_pages.size()) - 1);
    _animateTo(target, kSwipeSettle, true);
}

void BannerWidget::wheelEvent(QWheelEvent *event) {
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    const int dx = !pixels.isNull() ? pixels.x() : angle.x();
    if (dx == 0 || _pages.isEmpty() || _pageAnimation->state() == QAbstractAnimation::Running) {
        event->ignore();
        return;
    }
    const int target = std::clamp(_currentIndex + (dx < 0 ? 1 : -1), 0, int(_pages.size()) - 1);
    // Accepted even at an end page, so the turn does not go on to scroll a parent. While an
    // animation runs it is ignored above, which limits a stream of wheel events to one page per
    // animation.
    event->accept();
    if (target == _currentIndex)
        return;
    _onUserInteractionStart();
    _animateTo(target, kSwipeSettle, true);
}
