/*
 * Draws the message rows and turns mouse, keyboard and accessibility input into two signals,
 * tapped to open and longPressed to delete. The base class paints the whole card and handles the
 * input, while the two subclasses supply texts, picture, header and reply line through virtual
 * methods. A row first gets its message through bind, which stores it and asks for a repaint;
 * painting then reads the stored message anew. Heights are computed twice, by the static rowHeight
 * for the caller and by headerHeight while painting, and both must give the same result for the
 * same message and width.
 */
#include "screen/mine/my_msg_rows.h"

#include "design/my_theme.h"
#include "utils/app_utils.h"
#include "utils/image_utils.h"
#include "widget/accessible_widget_list.h"
#include "widget/text_highlight.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

const QString MsgRowWidget::deleteActionName = QStringLiteral("删除");
const QString CommentReplyRow::headerLabel = QStringLiteral("评论回复");
const QString CommentReplyRow::keyword = QStringLiteral("回复");

namespace {
// Space kept free on each side of the card while the row is too narrow for the card's maximum
// width.
constexpr int kMsgOuterMargin = 16;
constexpr int kMsgIconSide = 20;
const QColor kMsgDateGrey(0x99, 0x99, 0x99);
const QColor kMsgTextGrey(0x88, 0x88, 0x88);
const QColor kMsgDivider(0xEE, 0xEE, 0xEE);
const QColor kMsgPlaceholder(0xF6, 0xF6, 0xF6);

// The row's one accessibility node: a button that opens the notification, with the delete action.
class MsgRowAccessible : public AccessiblePressableRow<MsgRowWidget> {
public:
    using AccessiblePressableRow<MsgRowWidget>::AccessiblePressableRow;

    // The base class already knows the press action; the delete action is added under its Chinese
    // name, which localizedActionName returns unchanged.
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::pressAction(), MsgRowWidget::deleteActionName};
    }
    QString localizedActionName(const QString &name) const override { return name; }
    // Delete goes out through longPressed, the same signal as a held press, so whoever listens to
    // that signal serves both. Other names fall through to the base class.
    void doAction(const QString &name) override {
        if (name == MsgRowWidget::deleteActionName)
            emit row()->longPressed();
        else
            AccessiblePressableRow<MsgRowWidget>::doAction(name);
    }
};

// Qt asks a factory by class name, so a further direct subclass of MsgRowWidget must be added here
// to get this interface. The static_cast relies on both names belonging to MsgRowWidget
// subclasses.
QAccessibleInterface *msgRowAccessibleFactory(const QString &className, QObject *object) {
    if ((className == QLatin1String("CommentReplyRow") || className == QLatin1String("FeedbackReplyRow")) && object &&
        object->isWidgetType())
        return new MsgRowAccessible(static_cast<MsgRowWidget *>(object));
    // Null tells Qt that this factory does not handle the class, so other factories and the
    // built-in interfaces get their turn.
    return nullptr;
}

// Sizes are in pixels, not points, so the text fits the fixed pixel heights of the card.
QFont msgFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// A resource picture drawn into a rectangle, read once per size at twice that size so it stays sharp.
void paintAsset(QPainter &painter, const QString &path, const QRectF &target) {
    // Shared by all rows and never emptied, which suits a small fixed set of paths and sizes.
    // Called from paint events, so it is used on the GUI thread without a lock.
    static QHash<QString, QImage> read;
    const QSize size = (target.size() * 2).toSize();
    // Path and pixel size together make the key: a 16 by 16 target is stored under the path
    // followed by "@32x32", apart from other sizes of the same picture.
    const QString key =
        path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
    auto it = read.find(key);
    if (it == read.end()) {
        QImageReader reader(path);
        reader.setScaledSize(size);
        // A failed read is stored too, as a null image: it draws nothing and is not tried again.
        it = read.insert(key, reader.read());
    }
    painter.drawImage(target, *it);
}

// A 16 px round picture from the network, or the grey placeholder while it is not in memory.
void paintRoundPicture(QPainter &painter, const QString &url, const QRect &target) {
    QPainterPath circle;
    circle.addEllipse(QRectF(target));
    // The clip set below must not leak into what the caller paints next, hence the save here and
    // the restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(circle);
    const QImage picture =
        ImageUtils::isBlank(url) ? QImage() : ImageUtils::getInstance().cachedPicture(url, ImageUtils::kNormalBounds);
    if (picture.isNull()) {
        painter.fillRect(target, kMsgPlaceholder);
        paintAsset(painter, QString::fromLatin1(ImageUtils::kImageFailed), QRectF(target).adjusted(3, 3, -3, -3));
    } else {
        // Cover: the middle of the picture fills the circle.
        const QSizeF size = picture.size();
        // The shorter side gives a centred square: a 200 by 100 picture has side 100 and is read
        // from x 50 to 150, so it is cropped and not squeezed.
        const double side = qMin(size.width(), size.height());
        const QRectF source((size.width() - side) / 2, (size.height() - side) / 2, side, side);
        painter.drawImage(QRectF(target), picture, source);
    }
    painter.restore();
}

// Joins the parts for a screen reader and drops empty ones, so a missing date or name leaves no
// doubled comma: "A", "", "B" becomes "A，B".
QString joinedLabel(const QStringList &parts) {
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(QStringLiteral("，"));
}
} // namespace

MsgRowWidget::MsgRowWidget(QWidget *parent) : LongPressArea(parent) {
    // The static initialiser runs once, with the first row, so the factory is not installed again
    // for each further row.
    static const bool installed = [] {
        QAccessible::installFactory(msgRowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setHoldInterval(kHoldMs);
    // Remembers that the current press has become a delete request; mouseReleaseEvent reads the
    // flag to keep the same press from opening the message as well.
    connect(this, &LongPressArea::longPressed, this, [this] { _held = true; });
    ImageUtils &images = ImageUtils::getInstance();
    // Signals arrive for pictures of other rows too, so the address is compared with the one bound
    // at that moment. Binding another message therefore needs no new connection, and
    // footerPicture, which is pure virtual here, is not called during construction.
    auto onPicture = [this](const QString &url, QSize) {
        if (url == footerPicture())
            update();
    };
    // Success and failure both just repaint; paintRoundPicture decides between picture and
    // placeholder from the cache.
    connect(&images, &ImageUtils::pictureReady, this, onPicture);
    connect(&images, &ImageUtils::pictureFailed, this, onPicture);
}

// The unread state is spoken as a word because on screen it is just a picture. Both subclasses
// override this to add what their header shows.
QString MsgRowWidget::accessibleLabel() const {
    return joinedLabel(
        {dateText(), showsUnreadBadge() ? QStringLiteral("未读") : QString(), replyLineText(), footerText()});
}

// The row's height is not adjusted here. When another message can change it, the caller has to
// take the new height from rowHeight.
void MsgRowWidget::bindMessage(const FeedbackBean &message) {
    _message = message;
    update();
}

// Lists the same parts from top to bottom as paintEvent; change both together. With a header of 24
// it gives 14 + 24 + 10 + 1 + 10 + 20 + 10 + 16 + 14 = 119.
int MsgRowWidget::cardHeightFor(int header) {
    return kCardPadding + header + kGap + 1 + kGap + kLineHeight + kGap + kFooterHeight + kCardPadding;
}

// The card is centred and its width capped: a row of 400 gives a card of 368 at x 16, a row of
// 1000 gives one of 760 at x 120. The strip above the card, kCardTop high, holds the date.
QRect MsgRowWidget::cardRect(int width, int rowHeight) {
    const int cardWidth = qMin(width - 2 * kMsgOuterMargin, kMaxCardWidth);
    return {(width - cardWidth) / 2, kCardTop, cardWidth, rowHeight - kCardTop};
}

void MsgRowWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(width(), height());
    // The date, above the card.
    painter.setFont(msgFont(12));
    painter.setPen(kMsgDateGrey);
    painter.drawText(QRect(card.left() + 4, 12, card.width() - 8, 18), Qt::AlignLeft | Qt::AlignVCenter, dateText());
    // The card.
    painter.setPen(Qt::NoPen);
    // Pressed wins over hovered, since the pointer is normally over the row during a press.
    painter.setBrush(_pressed ? QColor(0xF2, 0xF2, 0xF2) : (_hovered ? QColor(0xFB, 0xFB, 0xFB) : QColor(Qt::white)));
    painter.drawRoundedRect(QRectF(card), 10, 10);
    if (hasFocus()) {
        // The outline is moved in by one pixel so that the 1.5 px pen stays inside the card's
        // edge.
        painter.setPen(QPen(lightPrimary(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 10, 10);
    }
    // From here on the painter's pen, brush and font are whatever the last step left, so
    // paintHeader and paintReplyLine must set what they need themselves.
    const QRect inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    const int header = headerHeight();
    // The header: its own part, then the unread badge and the arrow at the right.
    paintHeader(painter, QRect(inner.left(), inner.top(), inner.width() - kTrailWidth - 8, header));
    const int middle = inner.top() + header / 2;
    // QRect::right() is the last pixel inside, so one is added to make the 16 px arrow end flush
    // with the inner edge.
    const QRect arrow(inner.right() + 1 - 16, middle - 8, 16, 16);
    paintAsset(painter, QStringLiteral(":/images/mine/ic_arrow_right.webp"), arrow);
    if (showsUnreadBadge())
        paintAsset(painter, QStringLiteral(":/images/mine/ic_msg_new.webp"),
                   QRectF(arrow.left() - 6 - 32, middle - 8, 32, 16));
    // Walks down the card in the steps of cardHeightFor. With a header of 24 the divider is at 84,
    // the reply line at 95 and the footer at 125 to 141, which leaves the 14 of padding in a row
    // of 155.
    int y = inner.top() + header + kGap;
    painter.fillRect(QRect(inner.left(), y, inner.width(), 1), kMsgDivider);
    y += 1 + kGap;
    paintReplyLine(painter, QRect(inner.left(), y, inner.width(), kLineHeight));
    y += kLineHeight + kGap;
    paintRoundPicture(painter, footerPicture(), QRect(inner.left(), y, kFooterHeight, kFooterHeight));
    painter.setFont(msgFont(12));
    painter.setPen(kMsgTextGrey);
    // Two pixels taller than the picture at top and bottom, so the name stays centred on it and
    // has room for its ascenders and descenders.
    const QRect name(inner.left() + kFooterHeight + 6, y - 2, inner.width() - kFooterHeight - 6, kFooterHeight + 4);
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(footerText(), Qt::ElideRight, name.width()));
}

// Each press starts with a clear hold flag, which also drops one left by the Delete key or the
// accessibility action. Other buttons leave _pressed false, so they cannot lead to tapped.
void MsgRowWidget::mousePressEvent(QMouseEvent *event) {
    _held = false;
    _pressed = event->button() == Qt::LeftButton;
    update();
    LongPressArea::mousePressEvent(event);
}

void MsgRowWidget::mouseReleaseEvent(QMouseEvent *event) {
    const bool wasPressed = _pressed;
    _pressed = false;
    update();
    // The base class runs before the test below, so a longPressed it might emit during the release
    // is already recorded in _held.
    LongPressArea::mouseReleaseEvent(event);
    // A press that became a hold asked to delete; only a plain click opens.
    if (wasPressed && !_held && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
    // Written after tapped has been emitted, so a slot must not delete the row directly;
    // deleteLater is fine.
    _held = false;
}

// The handled keys return without reaching the base class, so the event stays accepted and does
// not travel on to the parent widget.
void MsgRowWidget::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit tapped();
        return;
    case Qt::Key_Delete:
        emit longPressed();
        return;
    default:
        LongPressArea::keyPressEvent(event);
    }
}

void MsgRowWidget::enterEvent(QEnterEvent *event) {
    LongPressArea::enterEvent(event);
    _hovered = true;
    update();
}

void MsgRowWidget::leaveEvent(QEvent *event) {
    LongPressArea::leaveEvent(event);
    _hovered = false;
    update();
}

// ---------------------------------------------------------------------------------------------------------------

CommentReplyRow::CommentReplyRow(QWidget *parent) : MsgRowWidget(parent) {
    setObjectName(QStringLiteral("commentReplyRow"));
}

// Name and picture are stored per row, not read from the message, so a change of either shows only
// after another bind.
void CommentReplyRow::bind(const FeedbackBean &message, const QString &userDisplayId, const QString &userAvatar) {
    _userDisplayId = userDisplayId;
    _userAvatar = userAvatar;
    bindMessage(message);
}

QString CommentReplyRow::dateText() const {
    return AppUtils::convertTimeStrWithT(_message.creationTime.value_or(QString()));
}

// A missing comment, commenter or name counts as empty text, so the line always keeps its middle
// part with the keyword that paintReplyLine colours.
QString CommentReplyRow::replyLineText() const {
    const std::optional<CommentBean> &comment = _message.relatedComment;
    const QString commenter = comment && comment->commenter ? comment->commenter->name.value_or(QString()) : QString();
    const QString text = comment ? comment->text.value_or(QString()) : QString();
    return commenter + QStringLiteral(" 回复: ") + text;
}

QString CommentReplyRow::accessibleLabel() const {
    return joinedLabel({dateText(), headerLabel, showsUnreadBadge() ? QStringLiteral("未读") : QString(),
                        replyLineText(), footerText()});
}

// Must equal the 24 used in rowHeight, or the painted parts no longer fill the card.
int CommentReplyRow::headerHeight() const {
    return 24;
}

// The same for every message and width, because the line is cut and not wrapped: 36 above the card
// plus 119 for the card is 155.
int CommentReplyRow::rowHeight(const FeedbackBean &, int) {
    return kCardTop + cardHeightFor(24);
}

void CommentReplyRow::paintHeader(QPainter &painter, const QRect &area) {
    const int middle = area.top() + area.height() / 2;
    paintAsset(painter, QStringLiteral(":/images/mine/ic_mine_msg.webp"),
               QRectF(area.left(), middle - kMsgIconSide / 2, kMsgIconSide, kMsgIconSide));
    painter.setFont(msgFont(15, QFont::Bold));
    painter.setPen(lightTheme().color(ColorRole::onSurface));
    painter.drawText(area.adjusted(kMsgIconSide + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, headerLabel);
}

void CommentReplyRow::paintReplyLine(QPainter &painter, const QRect &area) {
    // Every "回复" in the primary colour, the rest grey, on one line cut with an ellipsis.
    const QFont font = msgFont(14);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString full = replyLineText();
    const QString shown = metrics.elidedText(full, Qt::ElideRight, area.width());
    // Eliding returns the text unchanged when it fits, so any difference means that an ellipsis
    // was added.
    const bool cut = shown != full;
    // The final character is set aside to be drawn grey after the loop. "小明 回复: 很…" is split into
    // "小明 ", "回复" and ": 很", then "…". A keyword broken by the cut, as in "回…", is not coloured.
    const QString kept = cut ? shown.left(shown.size() - 1) : shown;
    int x = area.left();
    for (const TextSpan &span : TextHighlight::spans(kept, keyword)) {
        painter.setPen(span.highlighted ? lightPrimary() : kMsgTextGrey);
        painter.drawText(QRect(x, area.top(), area.right() + 1 - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         span.text);
        // Each span starts where the one before ended. The metrics must come from the painter's
        // own font, or the pieces would overlap or drift apart.
        x += metrics.horizontalAdvance(span.text);
    }
    if (cut) {
        painter.setPen(kMsgTextGrey);
        painter.drawText(QRect(x, area.top(), area.right() + 1 - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shown.right(1));
    }
}

// ---------------------------------------------------------------------------------------------------------------

FeedbackReplyRow::FeedbackReplyRow(QWidget *parent) : MsgRowWidget(parent) {
    setObjectName(QStringLiteral("feedbackReplyRow"));
}

// The tags are worked out once per bind and reused for painting, height and label. They come from
// the same function that rowHeight calls, which keeps both heights equal.
void FeedbackReplyRow::bind(const FeedbackBean &message) {
    _tags = FeedbackTagChips::notificationTags(message.relatedComment);
    bindMessage(message);
}

// Without a creation time the date is empty: nothing is drawn above the card and the label skips
// it.
QString FeedbackReplyRow::dateText() const {
    if (!_message.creationTime)
        return {};
    return AppUtils::timeWithTToYMDHS(*_message.creationTime);
}

QString FeedbackReplyRow::replyLineText() const {
    const std::optional<CommentBean> &comment = _message.relatedComment;
    const QString commenter = comment && comment->commenter ? comment->commenter->name.value_or(QString()) : QString();
    const QString text = comment ? comment->text.value_or(QString()) : QString();
    return commenter + QStringLiteral(": ") + text;
}

QString FeedbackReplyRow::footerText() const {
    const std::optional<CommentBean> &comment = _message.relatedComment;
    return comment && comment->podcast ? comment->podcast->name.value_or(QString()) : QString();
}

// Without a comment, podcast or logo the address is empty, and paintRoundPicture then shows its
// placeholder.
QString FeedbackReplyRow::footerPicture() const {
    const std::optional<CommentBean> &comment = _message.relatedComment;
    return comment && comment->podcast ? comment->podcast->logoFullUrl.value_or(QString()) : QString();
}

QString FeedbackReplyRow::accessibleLabel() const {
    QStringList chips;
    for (const FeedbackTag &tag : _tags)
        chips << tag.text;
    return joinedLabel({dateText(), chips.join(QStringLiteral("，")),
                        showsUnreadBadge() ? QStringLiteral("未读") : QString(), replyLineText(), footerText()});
}

// Only the card's width matters here, so the row height is passed as 0. The chips get what
// paintEvent leaves them: for a row of 400, 368 - 28 - 54 - 8 = 278. One that wraps to a height of
// 50 gives a header of 50, one of 18 still gives 24.
int FeedbackReplyRow::headerHeightFor(const QList<FeedbackTag> &tags, int width) {
    const QRect card = cardRect(width, 0);
    const int area = card.width() - 2 * kCardPadding - kTrailWidth - 8;
    return qMax(24, FeedbackTagChips::heightFor(tags, area, FeedbackTagChips::messageShape()));
}

// Uses the widget's actual width, so the row must be laid out at the width that was given to
// rowHeight.
int FeedbackReplyRow::headerHeight() const {
    return headerHeightFor(_tags, width());
}

// Needs no widget, so a height can be found before a row exists. A header of 50 gives a card of
// 145 and a row of 181.
int FeedbackReplyRow::rowHeight(const FeedbackBean &message, int width) {
    return kCardTop + cardHeightFor(headerHeightFor(FeedbackTagChips::notificationTags(message.relatedComment), width));
}

void FeedbackReplyRow::paintHeader(QPainter &painter, const QRect &area) {
    const int chips = FeedbackTagChips::heightFor(_tags, area.width(), FeedbackTagChips::messageShape());
    // Chips lower than the header are centred in it: 18 in 24 starts 3 pixels down. Chips that set
    // the header's height themselves start at its top.
    FeedbackTagChips::paintTags(painter, _tags, area.adjusted(0, qMax(0, (area.height() - chips) / 2), 0, 0),
                                FeedbackTagChips::messageShape());
}

void FeedbackReplyRow::paintReplyLine(QPainter &painter, const QRect &area) {
    painter.setFont(msgFont(14));
    painter.setPen(lightTheme().color(ColorRole::onSurfaceVariant));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(replyLineText(), Qt::ElideRight, area.width()));
}
