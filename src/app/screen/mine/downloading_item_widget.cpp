/*
 * Paints one download task as a row and turns holds, keys, context menu requests and assistive
 * actions into signals; it changes no download itself. Two records feed it: _row, and the optional
 * _live, which wins for status, downloaded size and progress while it is set. setRow() repaints
 * only for changed texts or logo and setLive() not at all, so refresh() must follow them to bring
 * the status button and the lower strip up to date. paintEvent() lays everything out from the
 * row's bottom edge and reads the same getters.
 */
#include "screen/mine/downloading_item_widget.h"

#include "design/my_theme.h"
#include "screen/mine/download_row_painting.h"
#include "utils/app_utils.h"
#include "utils/image_utils.h"
#include "widget/accessible_factory.h"
#include "widget/accessible_widget_list.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace DownloadRowPainting;

const QString DownloadingItemWidget::deleteActionName = QStringLiteral("删除");

namespace {
constexpr int kButtonSide = 36;
constexpr int kBarHeight = 4;
constexpr QRgb kTrack = 0xFFDDEBFF;

// The row is one node: its label, the delete action, and the status button as its child.
class DownloadingRowAccessible : public AccessibleWidgetList {
public:
    explicit DownloadingRowAccessible(DownloadingItemWidget *row) : AccessibleWidgetList(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return row()->accessibleLabel();
        return AccessibleWidgetList::text(t);
    }
    QStringList actionNames() const override { return {DownloadingItemWidget::deleteActionName}; }
    QString localizedActionName(const QString &name) const override { return name; }
    // Gives assistive tools the same longPressed signal as a mouse hold; other action names are
    // ignored.
    void doAction(const QString &name) override {
        if (name == DownloadingItemWidget::deleteActionName)
            emit row()->longPressed();
    }

protected:
    QList<QWidget *> childWidgets() const override { return {row()->statusButton()}; }

private:
    // The cast holds because the constructor accepts only a DownloadingItemWidget.
    DownloadingItemWidget *row() const { return static_cast<DownloadingItemWidget *>(widget()); }
};
} // namespace

DownloadingItemWidget::DownloadingItemWidget(QWidget *parent) : QWidget(parent) {
    installAccessibleNode<DownloadingItemWidget, DownloadingRowAccessible>();
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::StrongFocus);
    auto *button = new AssetButton(QSize(24, 24), this);
    button->setObjectName(QStringLiteral("statusButton"));
    button->setFixedSize(kButtonSide, kButtonSide);
    connect(button, &QAbstractButton::clicked, this, &DownloadingItemWidget::statusTapped);
    _statusButton = button;
    // Single shot, so one hold gives one longPressed, sent while the mouse button is still down.
    _hold.setSingleShot(true);
    connect(&_hold, &QTimer::timeout, this, &DownloadingItemWidget::longPressed);
    ImageUtils &images = ImageUtils::getInstance();
    // ImageUtils is shared, so a row also hears about other rows' pictures; the url test keeps
    // those from repainting it. _row is read when the signal comes, so a logo changed by setRow()
    // is followed.
    auto onPicture = [this](const QString &url, QSize) {
        if (url == _row.logoFullUrl.value_or(QString()))
            update();
    };
    connect(&images, &ImageUtils::pictureReady, this, onPicture);
    connect(&images, &ImageUtils::pictureFailed, this, onPicture);
    // Comes last because it needs the fixed height and the button, which gets its first label and
    // icon here.
    refresh();
}

QAbstractButton *DownloadingItemWidget::statusButton() const {
    return _statusButton;
}

void DownloadingItemWidget::setRow(const LocalAudioBean &row) {
    // Must be compared before _row is overwritten. A changed size or status alone does not
    // repaint; that waits for refresh().
    const bool textChanged =
        row.name != _row.name || row.podcastName != _row.podcastName || row.logoFullUrl != _row.logoFullUrl;
    _row = row;
    if (textChanged)
        update();
}

// Several readings can arrive between two refresh() calls; the last one is shown. An empty value
// sends the getters back to _row.
void DownloadingItemWidget::setLive(const std::optional<LocalAudioBean> &live) {
    _live = live;
}

void DownloadingItemWidget::refresh() {
    const DownloadStatus status = shownStatus();
    // _statusSet lets the first call through even when the status equals the initial _statusShown.
    // After that the button is touched only when the status changes, not at each progress step.
    if (!_statusSet || status != _statusShown) {
        _statusSet = true;
        _statusShown = status;
        _statusButton->setAccessibleName(statusLabel(status));
        _statusButton->setToolTip(statusLabel(status));
        static_cast<AssetButton *>(_statusButton)->setPicture(statusIcon(status));
    }
    // The name and the podcast stay; the lower part holds what progress changes.
    const int lowerTop = height() - 10 - 4 - 5 - int(std::ceil(QFontMetricsF(smallFont()).lineSpacing())) - 2;
    // The height repeats paintEvent()'s bottom margin, bar, gap and text line, so a layout change
    // there must be made here too. With a 15 pixel line the strip is 10 + 4 + 5 + 15 + 2 = 36
    // pixels high.
    update(QRect(0, lowerTop, width(), height() - lowerTop));
}

DownloadStatus DownloadingItemWidget::shownStatus() const {
    return _live ? _live->status : _row.status;
}

qint64 DownloadingItemWidget::shownDownloadedSize() const {
    return _live ? _live->downloadedSize : _row.downloadedSize;
}

double DownloadingItemWidget::shownProgress() const {
    const LocalAudioBean &source = _live ? *_live : _row;
    // A zero or negative total shows an empty bar and avoids dividing by zero. Otherwise 30 of 120
    // gives 0.25, and 130 of 120 is held at 1.0.
    if (source.totalSize < 1)
        return 0;
    // The counters can run past the total (a server that sends more than it announced).
    return std::clamp(double(source.downloadedSize) / double(source.totalSize), 0.0, 1.0);
}

QString DownloadingItemWidget::sizeText() const {
    return AppUtils::convertBytesToMB(shownDownloadedSize()) + QLatin1Char('/') +
           AppUtils::convertBytesToMB(_row.totalSize);
}

// Speed is taken only from a live reading; when it is empty, paintEvent() gives its room to the
// sizes.
QString DownloadingItemWidget::speedText() const {
    return _live ? _live->speed : QString();
}

// A missing name keeps its comma: name A without a podcast reads "下载任务,A,,长按删除".
QString DownloadingItemWidget::accessibleLabel() const {
    return QStringLiteral("下载任务,") + _row.name.value_or(QString()) + QLatin1Char(',') +
           _row.podcastName.value_or(QString()) + QStringLiteral(",长按删除");
}

// Names the action on offer, not the present state: a running task reads as pause. Statuses other
// than downloading and failed share the start label. statusIcon() makes the same choice, so a new
// case belongs in both.
QString DownloadingItemWidget::statusLabel(DownloadStatus status) {
    switch (status) {
    case DownloadStatus::downloading:
        return QStringLiteral("暂停下载");
    case DownloadStatus::failed:
        return QStringLiteral("重试下载");
    default:
        return QStringLiteral("开始下载");
    }
}

QString DownloadingItemWidget::statusIcon(DownloadStatus status) {
    switch (status) {
    case DownloadStatus::downloading:
        return QStringLiteral(":/images/mine/ic_mine_download_pause.webp");
    case DownloadStatus::failed:
        return QStringLiteral(":/images/mine/ic_mine_recover_downloading.webp");
    default:
        return QStringLiteral(":/images/mine/ic_mine_loading_start.webp");
    }
}

void DownloadingItemWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _placeButton();
}

void DownloadingItemWidget::_placeButton() {
    // The extra 6 cancels the empty border around the 24 pixel picture, so the picture, not the
    // button, ends at the right padding. At width 375 the button starts at 329 and its picture
    // spans 335 to 359.
    _statusButton->move(width() - kHorizontalPadding - kButtonSide + 6, 6);
}

void DownloadingItemWidget::paintEvent(QPaintEvent *event) {
    ++_paintCount;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double left = kHorizontalPadding;
    const double right = width() - kHorizontalPadding;
    const QColor grey = QColor::fromRgba(kGrey);
    const QFont small = smallFont();
    const double smallLine = std::ceil(QFontMetricsF(small).lineSpacing());

    // From the bottom up: divider, bar, sizes, podcast; the name takes the room above.
    const double barTop = height() - 10 - kBarHeight;
    const double infoTop = barTop - 5 - smallLine;
    // As an example, a height of 100 and a 15 pixel line give barTop 86, infoTop 66 and podcastTop
    // 47, which leaves the name 8 to 45.
    const double podcastTop = infoTop - 3 - std::max<double>(kLogoSide, smallLine);

    // Progress repaints only the lower part: the name and the podcast are not drawn again then.
    const bool upperDirty = event->rect().top() < infoTop;
    // Stops short of the status button: at width 375 the name runs from 16 to 319 and the button
    // starts at 329.
    const QRectF titleRect(left, 8, right - left - kButtonSide - 4, podcastTop - 10);
    const QFont title = titleFont();
    if (upperDirty) {
        // The name is broken into lines again only when the width or the name changes. The font is
        // not in the key, so a title font that could vary would have to be added.
        const QString key = QString::number(titleRect.width()) + QLatin1Char('|') + _row.name.value_or(QString());
        if (key != _titleKey) {
            _titleKey = key;
            _titleLines = elidedLines(_row.name.value_or(QString()), title, titleRect.width(), 2);
        }
        drawLines(painter, titleRect, _titleLines, title, AppUtils::textColor(this));

        const double podcastRowHeight = std::max<double>(kLogoSide, smallLine);
        drawLogo(painter, QRectF(left, podcastTop + (podcastRowHeight - kLogoSide) / 2, kLogoSide, kLogoSide),
                 _row.logoFullUrl.value_or(QString()));
        const double podcastLeft = left + kLogoSide + 6;
        painter.setFont(small);
        painter.setPen(grey);
        painter.drawText(
            QRectF(podcastLeft, podcastTop, right - podcastLeft, podcastRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(small).elidedText(_row.podcastName.value_or(QString()), Qt::ElideRight, right - podcastLeft));
    }

    drawAsset(painter, QRectF(left, infoTop + (smallLine - kSmallIconSide) / 2, kSmallIconSide, kSmallIconSide),
              QStringLiteral(":/images/recommend/ic_home_save.webp"));
    const QString speed = speedText();
    // Measured before the sizes are drawn, because they get what is left: their rectangle ends 8
    // pixels before the speed.
    const double speedWidth = speed.isEmpty() ? 0 : QFontMetricsF(small).horizontalAdvance(speed) + 2;
    const double sizeLeft = left + kSmallIconSide + 4;
    painter.setPen(grey);
    painter.drawText(QRectF(sizeLeft, infoTop, right - sizeLeft - speedWidth - 8, smallLine),
                     Qt::AlignLeft | Qt::AlignVCenter, sizeText());
    if (!speed.isEmpty()) {
        painter.setPen(lightPrimary());
        painter.drawText(QRectF(right - speedWidth, infoTop, speedWidth, smallLine), Qt::AlignRight | Qt::AlignVCenter,
                         speed);
    }

    const QRectF track(left, barTop, right - left, kBarHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kTrack));
    painter.drawRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
    // At width 375 the track is 343 wide, so a progress of 0.25 fills 85.75 of it; at zero only
    // the track shows.
    const double value = shownProgress();
    if (value > 0) {
        painter.setBrush(lightPrimary());
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * value, kBarHeight), kBarHeight / 2.0,
                                kBarHeight / 2.0);
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), QColor::fromRgba(kDivider));
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        // The bar's brush is still set here and would fill the whole row without this.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
}

void DownloadingItemWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressedAt = event->position().toPoint();
    _hold.start(kHoldMs);
    // Accepting keeps the press on this row, so the move and release that can cancel the hold
    // arrive here too.
    event->accept();
}

// The distance adds both axes: with a drag distance of 10, moving 6 across and 4 down cancels the
// hold until the next press.
void DownloadingItemWidget::mouseMoveEvent(QMouseEvent *event) {
    // A press that wanders is a drag, not a hold.
    if (_hold.isActive() &&
        (event->position().toPoint() - _pressedAt).manhattanLength() >= QApplication::startDragDistance())
        _hold.stop();
    QWidget::mouseMoveEvent(event);
}

void DownloadingItemWidget::mouseReleaseEvent(QMouseEvent *event) {
    // Releasing before kHoldMs cancels the hold; once longPressed has been sent, this has no
    // effect.
    _hold.stop();
    QWidget::mouseReleaseEvent(event);
}

// A right click or the keyboard's menu key gets here without the hold delay. Accepting keeps the
// event from passing to the parent.
void DownloadingItemWidget::contextMenuEvent(QContextMenuEvent *event) {
    event->accept();
    emit longPressed();
}

// Keys the focused status button leaves unhandled arrive here as well, so Delete works from there
// too. Other keys go to QWidget, which lets them pass on to the parent.
void DownloadingItemWidget::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        emit longPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}
