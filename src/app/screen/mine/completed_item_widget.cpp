/*
 * Paints a finished download as one fixed-height row and lays a single child button, the check
 * box, over it. Setters store what the owner hands in and ask for a repaint; paintEvent() then
 * works out the whole layout from that state, each line placed under the height of the one above.
 * The finished flag is pulled from the finished-episodes service in setRow() and again on its
 * revision signal. The row decides nothing about opening or selecting: it emits tapped() or
 * checkTapped(), and the owner answers through the setters.
 */
#include "screen/mine/completed_item_widget.h"

#include "screen/mine/download_row_painting.h"
#include "service/finished_episodes_service.h"
#include "utils/app_utils.h"
#include "utils/image_utils.h"
#include "widget/accessible_factory.h"
#include "widget/accessible_widget_list.h"
#include "widget/finished_badge_widget.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace DownloadRowPainting;

namespace {
constexpr int kCheckSide = 20;
constexpr int kCheckButtonSide = 32;
const QMarginsF kBadgePadding(6, 2, 6, 2);
} // namespace

CompletedItemWidget::CompletedItemWidget(QWidget *parent) : QWidget(parent) {
    installAccessibleNode<CompletedItemWidget, AccessiblePressableRow<CompletedItemWidget>>();
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *check = new AssetButton(QSize(kCheckSide, kCheckSide), this);
    check->setObjectName(QStringLiteral("checkBox"));
    check->setCheckable(true);
    check->setFixedSize(kCheckButtonSide, kCheckButtonSide);
    check->setPicture(QStringLiteral(":/images/mine/ic_mine_download_check.webp"),
                      QStringLiteral(":/images/mine/ic_mine_download_checked.webp"));
    // The check state follows the view model: a click only asks for the change.
    connect(check, &QAbstractButton::clicked, this, [this, check] {
        // Qt has toggled a checkable button before clicked() arrives, so this puts the old state
        // back. setChecked() does not emit clicked(), so it cannot loop.
        check->setChecked(!check->isChecked());
        emit checkTapped();
    });
    check->hide();
    _checkBox = check;
    // A new revision rebuilds the row, which registers its episode again: after a change of listener the
    // service has forgotten every state and asks afresh.
    connect(&FinishedEpisodesService::instance(), &FinishedEpisodesService::revisionChanged, this, [this] {
        FinishedEpisodesService::instance().register_(episodeId());
        _updateFinished();
    });
    ImageUtils &images = ImageUtils::getInstance();
    // The signals carry the URL of the picture they are about, so only the row whose logo it is
    // repaints. They stay connected for the life of the row and compare with the current _row,
    // which keeps them right after setRow() puts another episode in it.
    auto onPicture = [this](const QString &url, QSize) {
        if (url == _row.logoFullUrl.value_or(QString()))
            update();
    };
    connect(&images, &ImageUtils::pictureReady, this, onPicture);
    connect(&images, &ImageUtils::pictureFailed, this, onPicture);
}

void CompletedItemWidget::setRow(const LocalAudioBean &row) {
    _row = row;
    _checkBox->setAccessibleName(QStringLiteral("选择 ") + _row.name.value_or(QString()));
    // Registration comes before the query in _updateFinished(), and both read the id from _row, so
    // _row has to be assigned first.
    FinishedEpisodesService::instance().register_(episodeId());
    _updateFinished();
    update();
}

void CompletedItemWidget::_updateFinished() {
    const QString id = episodeId();
    // A row without an episode id counts as unfinished and the service is not asked.
    const bool finished = !id.isEmpty() && FinishedEpisodesService::instance().isFinished(id);
    if (finished != _finished) {
        _finished = finished;
        update();
    }
}

void CompletedItemWidget::setEditing(bool editing) {
    if (editing == _editing)
        return;
    _editing = editing;
    _checkBox->setVisible(editing);
    update();
}

void CompletedItemWidget::setChecked(bool checked) {
    _checkBox->setChecked(checked);
}

void CompletedItemWidget::setPlaying(bool playing) {
    if (playing == _playing)
        return;
    _playing = playing;
    update();
}

QString CompletedItemWidget::accessibleLabel() const {
    QString label = QStringLiteral("已下载,") + _row.name.value_or(QString()) + QLatin1Char(',') +
                    _row.podcastName.value_or(QString());
    if (_finished)
        label += QStringLiteral(",已听完");
    return label;
}

QList<QWidget *> CompletedItemWidget::shownButtons() const {
    // isVisible() is also false while an ancestor is hidden, so a row on a tab that is not showing
    // reports no buttons.
    if (_checkBox->isVisible())
        return {_checkBox};
    return {};
}

QString CompletedItemWidget::dateText() const {
    return AppUtils::convertTimeStrWithT(_row.publishDate.value_or(QString()));
}

void CompletedItemWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The 32 px button is pushed (32 - 20) / 2 = 6 px into the right padding, so that a 20 px
    // picture centred in it ends on the same right edge as the text.
    _checkBox->move(width() - kHorizontalPadding - kCheckButtonSide + (kCheckButtonSide - kCheckSide) / 2, 6);
}

void CompletedItemWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double left = kHorizontalPadding;
    const double right = width() - kHorizontalPadding;
    const QColor grey = QColor::fromRgba(kGrey);
    const QFont small = smallFont();
    const QFontMetricsF smallMetrics(small);
    const double smallLine = std::ceil(smallMetrics.lineSpacing());
    if (_pressed)
        painter.fillRect(rect(), QColor(0, 0, 0, 10));

    const QFont title = titleFont();
    // In edit mode the title gives up 36 px on the right. The check button starts 26 px left of
    // that edge, which leaves 10 px between them; the lines below keep the full width.
    const double titleRight = _editing ? right - kCheckButtonSide - 4 : right;
    const QStringList lines = elidedLines(_row.name.value_or(QString()), title, titleRight - left, 2);
    const double titleHeight =
        drawLines(painter, QRectF(left, 12, titleRight - left, 60), lines, title, AppUtils::textColor(this, _playing));

    const QSizeF badge = FinishedBadgeWidget::badgeSize(kBadgeFontSize, kBadgeIconSize, kBadgePadding);
    // The row is as tall as its tallest part, and the badge counts only when it is drawn. Logo,
    // text and badge are each centred in this height.
    const double podcastRowHeight = std::max({double(kLogoSide), smallLine, _finished ? badge.height() : 0.0});
    // A title lower than 20 px still takes 20, so an empty name does not pull the rest up: the
    // podcast line starts at 12 + 20 + 8 = 40 at the least, and at 64 under a title 44 px high.
    const double podcastTop = 12 + std::max(titleHeight, 20.0) + 8;
    drawLogo(painter, QRectF(left, podcastTop + (podcastRowHeight - kLogoSide) / 2, kLogoSide, kLogoSide),
             _row.logoFullUrl.value_or(QString()));
    const double podcastLeft = left + kLogoSide + 6;
    // The badge follows the text directly, so its width and the gap are taken off before eliding.
    // With 200 px of room and a 50 px badge the name gets at most 142, the badge starts at 150 and
    // ends at 200.
    const double badgeRoom = _finished ? badge.width() + 8 : 0;
    const QString podcast =
        smallMetrics.elidedText(_row.podcastName.value_or(QString()), Qt::ElideRight, right - podcastLeft - badgeRoom);
    painter.setFont(small);
    painter.setPen(grey);
    painter.drawText(QRectF(podcastLeft, podcastTop, right - podcastLeft, podcastRowHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, podcast);
    if (_finished) {
        const double badgeLeft = podcastLeft + smallMetrics.horizontalAdvance(podcast) + 8;
        FinishedBadgeWidget::paint(
            painter, QRectF(QPointF(badgeLeft, podcastTop + (podcastRowHeight - badge.height()) / 2), badge),
            kBadgeFontSize, kBadgeIconSize, kBadgePadding);
    }

    const double infoTop = podcastTop + podcastRowHeight + 6;
    double x = left;
    const double iconTop = infoTop + (smallLine - kSmallIconSide) / 2;
    drawAsset(painter, QRectF(x, iconTop, kSmallIconSide, kSmallIconSide),
              QStringLiteral(":/images/recommend/ic_home_save.webp"));
    x += kSmallIconSide + 4;
    const QString size = AppUtils::convertBytesToMB(_row.totalSize);
    painter.setFont(small);
    painter.setPen(grey);
    // The two extra pixels only widen the drawing box; x moves on by the bare text width plus 16.
    painter.drawText(QRectF(x, infoTop, smallMetrics.horizontalAdvance(size) + 2, smallLine),
                     Qt::AlignLeft | Qt::AlignVCenter, size);
    x += smallMetrics.horizontalAdvance(size) + 16;
    drawAsset(painter, QRectF(x, iconTop, kSmallIconSide, kSmallIconSide),
              QStringLiteral(":/images/recommend/ic_home_timer.webp"));
    x += kSmallIconSide + 4;
    // A long size text can push x past the right edge; the clamp keeps the width from going
    // negative.
    painter.drawText(QRectF(x, infoTop, std::max(0.0, right - x), smallLine), Qt::AlignLeft | Qt::AlignVCenter,
                     dateText());

    // Without antialiasing the 1 px divider stays a sharp line. The focus ring below needs it on
    // again for its round corners.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), QColor::fromRgba(kDivider));
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
}

void CompletedItemWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// A tap needs the left button pressed here and released inside the row; dragging out before the
// release cancels it. Any release clears the pressed tint, so letting go of another button
// meanwhile also ends the press.
void CompletedItemWidget::mouseReleaseEvent(QMouseEvent *event) {
    const bool wasPressed = _pressed;
    _pressed = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CompletedItemWidget::keyPressEvent(QKeyEvent *event) {
    // These keys emit the same signal as a click, so the owner needs no separate path for the
    // keyboard.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}
