#include "cw/web_scroll_refresher.h"

#include "design/my_theme.h"
#include "utils/app_clock.h"
#include "widget/circular_progress_indicator.h"
#include "widget/text_label.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <utility>

namespace {
const QString kLoadingText = QStringLiteral("正在加载...");
const QColor kLoadingTextColor(0x75, 0x75, 0x75);
const QColor kRowTextColor(0x9E, 0x9E, 0x9E);

QFont refresherFont(int pixelSize) {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    return font;
}

QAbstractScrollArea *areaOf(QScrollBar *bar) {
    for (QWidget *widget = bar ? bar->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
            return area;
    }
    return nullptr;
}
} // namespace

WebScrollRefresher::WebScrollRefresher(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("webScrollRefresher"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, kIndicatorPadding, 0, kIndicatorPadding);
    row->setSpacing(0);
    row->addStretch(1);
    _spinner = new CircularProgressIndicator(lightPrimary(), 2, this);
    _spinner->setFixedSize(kSpinnerSide, kSpinnerSide);
    row->addWidget(_spinner);
    row->addSpacing(kSpinnerGap);
    _label = makePlainLabel(this);
    _label->setObjectName(QStringLiteral("indicatorText"));
    // Its colour is its window text also inside a scroll view's viewport, whose base role would otherwise give
    // the label the theme's text colour.
    _label->setForegroundRole(QPalette::WindowText);
    _label->setAlignment(Qt::AlignCenter);
    row->addWidget(_label);
    row->addStretch(1);

    _loadMoreTimer.setSingleShot(true);
    connect(&_loadMoreTimer, &QTimer::timeout, this, [this] {
        if (!_isLoadingMore)
            return;
        _isLoadingMore = false;
        _buildIndicatorWidget();
        _scheduleFillCheck();
    });
    _buildIndicatorWidget();
}

WebScrollRefresher::~WebScrollRefresher() {
    _loadMoreTimer.stop();
    _detach();
}

QScrollBar *WebScrollRefresher::scrollController() const {
    return _scrollController;
}

void WebScrollRefresher::_attach(QScrollBar *bar) {
    _scrollController = bar;
    // A range that shrinks under the position pulls it back to the new end (the loading row going away, rows
    // removed): that is the content moving, not the user reaching the end, and asks for nothing. The range is
    // announced before the position follows it.
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        _positionFollowsRange = _scrollController && _scrollController->value() > maximum;
        if (maximum == 0)
            _scheduleFillCheck();
    });
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (std::exchange(_positionFollowsRange, false))
            return;
        _onScroll();
    });
    bar->installEventFilter(this);
    QAbstractScrollArea *area = areaOf(bar);
    _area = area;
    if (area) {
        area->installEventFilter(this);
        _viewport = area->viewport();
        _viewport->installEventFilter(this);
    }
}

void WebScrollRefresher::_detach() {
    if (_scrollController) {
        disconnect(_scrollController, nullptr, this, nullptr);
        _scrollController->removeEventFilter(this);
    }
    if (_area)
        _area->removeEventFilter(this);
    if (_viewport)
        _viewport->removeEventFilter(this);
}

void WebScrollRefresher::setFields(Fields fields) {
    const Fields old = std::exchange(_fields, std::move(fields));
    if (!_scrollController && _fields.scrollController)
        _attach(_fields.scrollController);
    if (_isLoadingMore) {
        const bool reopened = (_fields.enableLoadMore && !old.enableLoadMore) || !_fields.hasMore;
        if (_fields.contentToken != old.contentToken || reopened) {
            _loadMoreTimer.stop();
            _clearLoadingNextTurn();
        }
    }
    _buildIndicatorWidget();
    // After the flag has cleared: the check is queued behind the clearing.
    _scheduleFillCheck();
}

void WebScrollRefresher::_scheduleFillCheck() {
    if (!_fields.fillViewport || _fillCheckPending)
        return;
    _fillCheckPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _fillCheckPending = false;
            _fillViewportIfShort();
        },
        Qt::QueuedConnection);
}

std::optional<int> WebScrollRefresher::_knownRowCount() const {
    int rows = 0;
    for (const std::optional<int> &section : _fields.rowSections) {
        if (!section)
            return std::nullopt;
        rows += *section;
    }
    return rows;
}

void WebScrollRefresher::_fillViewportIfShort() {
    if (!_fields.fillViewport || !_fields.enableLoadMore || !_fields.hasMore || _isLoadingMore || !_fields.onLoadMore ||
        !_scrollController)
        return;
    const auto *area = qobject_cast<const QWidget *>(_area.data());
    if (!area || !area->isVisible() || _scrollController->maximum() > 0)
        return;
    const std::optional<int> rows = _knownRowCount();
    // No rows: nothing to fill yet. The same rows as at the last fill: that load brought nothing (it failed, or
    // is still out), and asking again at once would only repeat it.
    if (!rows || *rows == 0 || rows == _filledAtRows)
        return;
    _filledAtRows = rows;
    _handleLoadMore();
}

// The owner has answered: the flag goes on the next turn of the event loop, once the owner's rebuild is
// through; not at all once the refresher is gone.
void WebScrollRefresher::_clearLoadingNextTurn() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!_isLoadingMore)
                return;
            _isLoadingMore = false;
            _buildIndicatorWidget();
            _scheduleFillCheck();
        },
        Qt::QueuedConnection);
}

bool WebScrollRefresher::eventFilter(QObject *watched, QEvent *event) {
    // Input that pushes on down at the very end is a scroll change too: a list already at its end asks again
    // once the flag has cleared.
    bool pushesDown = false;
    if (event->type() == QEvent::Wheel && (watched == _viewport || watched == _scrollController)) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        pushesDown = (wheel->pixelDelta().y() != 0 ? wheel->pixelDelta().y() : wheel->angleDelta().y()) < 0;
    } else if (event->type() == QEvent::KeyPress && watched == _area) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        pushesDown = key == Qt::Key_Down || key == Qt::Key_PageDown || key == Qt::Key_End;
    }
    if (pushesDown && _scrollController && _scrollController->value() >= _scrollController->maximum())
        _onScroll();
    // A view that grew, or came into sight, may now be taller than its rows.
    if ((watched == _viewport && event->type() == QEvent::Resize) ||
        (watched == _area && event->type() == QEvent::Show))
        _scheduleFillCheck();
    return QWidget::eventFilter(watched, event);
}

void WebScrollRefresher::_onScroll() {
    if (!_fields.enableLoadMore || !_fields.hasMore || _isLoadingMore || !_fields.onLoadMore || !_scrollController)
        return;
    const int maximum = _scrollController->maximum();
    // No prefetch distance: only the very end asks, and a list shorter than its view never does.
    if (maximum > 0 && _scrollController->value() >= maximum)
        _handleLoadMore();
}

void WebScrollRefresher::_handleLoadMore() {
    if (_isLoadingMore || !_fields.hasMore || !_fields.onLoadMore)
        return;
    _isLoadingMore = true;
    _buildIndicatorWidget();
    AppClock::instance().start(_loadMoreTimer, kSafetyTimeout);
    // A copy: the owner may hand over new fields while it runs.
    const std::function<void()> loadMore = _fields.onLoadMore;
    loadMore();
}

bool WebScrollRefresher::isContentEmpty() const {
    for (const std::optional<int> &rows : _fields.rowSections) {
        if (!rows || *rows > 0)
            return false;
    }
    return true;
}

WebScrollRefresher::Indicator WebScrollRefresher::indicator() const {
    if (!_fields.showIndicator)
        return Indicator::none;
    if (_isLoadingMore)
        return Indicator::loading;
    if (isContentEmpty())
        return _fields.emptyText ? Indicator::empty : Indicator::none;
    return !_fields.hasMore && _fields.noMoreText ? Indicator::noMore : Indicator::none;
}

QString WebScrollRefresher::indicatorText() const {
    switch (indicator()) {
    case Indicator::loading:
        return kLoadingText;
    case Indicator::empty:
        return *_fields.emptyText;
    case Indicator::noMore:
        return *_fields.noMoreText;
    case Indicator::none:
        break;
    }
    return {};
}

void WebScrollRefresher::_buildIndicatorWidget() {
    const Indicator shown = indicator();
    const QString text = indicatorText();
    const bool changed = shown != _shownIndicator || text != _shownText;
    _shownIndicator = shown;
    _shownText = text;
    if (shown == Indicator::none) {
        hide();
        if (changed)
            emit indicatorChanged();
        return;
    }
    const bool loading = shown == Indicator::loading;
    _spinner->setVisible(loading);
    if (auto *row = qobject_cast<QHBoxLayout *>(layout()))
        row->itemAt(2)->spacerItem()->changeSize(loading ? kSpinnerGap : 0, 0);
    _label->setFont(refresherFont(loading ? 13 : 14));
    QPalette palette = _label->palette();
    palette.setColor(QPalette::WindowText, loading ? kLoadingTextColor : kRowTextColor);
    _label->setPalette(palette);
    _label->setText(indicatorText());
    setAccessibleName(indicatorText());
    layout()->invalidate();
    // A refresher without a parent yet is no window of its own; it shows once placed.
    if (parentWidget())
        show();
    if (changed)
        emit indicatorChanged();
}

bool WebScrollRefresher::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        _buildIndicatorWidget();
    return QWidget::event(event);
}
