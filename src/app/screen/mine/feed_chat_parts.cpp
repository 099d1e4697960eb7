/*
 * Measures and paints the messages of a chat thread as rows of a virtual list, and shows a chosen
 * picture in a dialog that asks whether to send it. The list reads messages from the view model,
 * asks for row heights without building rows, and binds data to the row widgets it builds. Binding
 * swaps a row's avatar and picture widgets where needed, places them by the computed geometry and
 * leaves the text to be shaped at paint time. Measuring and painting have to use the same font,
 * wrap option and line width, or text would no longer fit the bubble measured for it. The dialog
 * is separate from the rows and gives its caller a plain yes or no.
 */
#include "screen/mine/feed_chat_parts.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "vm/mine/feed_chat_view_model.h"
#include "widget/accessible_factory.h"
#include "widget/accessible_widget_list.h"
#include "widget/text_label.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const QColor kChatTimeGrey(0x99, 0x99, 0x99);
const QColor kChatTextBlack(0x1A, 0x1A, 0x1A);

// Shared by the measuring code and the row's own layout so that both break lines at the same
// places. A word longer than the line, such as a long web address, is broken inside the word
// instead of running out of the bubble.
QTextOption chatTextOption() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    return option;
}

// What a character takes in a line of the bubble font: its advance and the ascent and descent of the font that
// draws it (a Chinese character comes from a taller fallback font than a Latin letter).
struct ChatGlyphMetrics {
    double advance = 0;
    double ascent = 0;
    double descent = 0;
};

// The bubble text's sizes. Shaping a text with fallback fonts costs some 50 µs, too much for a thousand rows
// measured at once: a line that clearly fits is measured from its characters, each laid out once; a line that
// may wrap is laid out as the row paints it.
class ChatTextMeasure {
public:
    explicit ChatTextMeasure(const QFont &font) : _font(font), _metrics(font) {
        // An empty line, as a layout makes it (its heights rounded as a layout rounds them).
        QTextLayout layout(QString(), _font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Wide enough that nothing wraps; only the line's ascent and descent are wanted here.
        line.setLineWidth(1e6);
        layout.endLayout();
        _emptyLine = {0, line.ascent(), line.descent()};
    }

    // The text's widest line and the lines' height, laid out in lines of width; an empty text (or an empty
    // paragraph) is one empty line.
    QSizeF size(const QString &text, double width) {
        double widest = 0;
        double height = 0;
        // Each line break starts a paragraph of its own, and empty ones are kept: "a\n\nb" gives
        // three paragraphs and so the height of three lines.
        for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
            const QSizeF line = oneLine(paragraph);
            // A few pixels of room: kerning could make the shaped line a little longer than its characters.
            if (line.width() + kSlack <= width) {
                widest = std::max(widest, line.width());
                height += line.height();
                continue;
            }
            // The slow path sums the real height of each wrapped line, as lines of one paragraph
            // can differ in height when only some hold characters from a fallback font.
            QTextLayout layout(paragraph, _font);
            layout.setTextOption(chatTextOption());
            layout.beginLayout();
            for (QTextLine wrapped = layout.createLine(); wrapped.isValid(); wrapped = layout.createLine()) {
                wrapped.setLineWidth(width);
                widest = std::max(widest, wrapped.naturalTextWidth());
                height += wrapped.height();
            }
            layout.endLayout();
        }
        return {widest, height};
    }

private:
    static constexpr double kSlack = 4;

    // Adds up the advances and takes the tallest ascent and the deepest descent separately, since
    // they may come from different characters. Starting from the empty line's values gives an
    // empty paragraph a full line's height. With an ascent of 15.2 from one character and a
    // descent of 4.1 from another, the sum of 19.3 becomes 20.
    QSizeF oneLine(const QString &paragraph) {
        double advance = 0;
        double ascent = _emptyLine.ascent;
        double descent = _emptyLine.descent;
        // Going by code points keeps a surrogate pair, such as an emoji, together as one character
        // with one cache entry.
        for (const char32_t code : paragraph.toUcs4()) {
            const ChatGlyphMetrics &glyph = metricsOf(code);
            advance += glyph.advance;
            ascent = std::max(ascent, glyph.ascent);
            descent = std::max(descent, glyph.descent);
        }
        // A layout rounds each line's height up to a whole pixel.
        return {advance, std::ceil(ascent + descent)};
    }

    // Looks the character up, or lays it out alone once and remembers the result. The returned
    // reference points into the hash, and a later insert may move the entries, so a caller has to
    // finish with it before asking for the next character.
    const ChatGlyphMetrics &metricsOf(char32_t code) {
        auto found = _glyphs.constFind(code);
        if (found != _glyphs.cend())
            return *found;
        const QString character = QString::fromUcs4(&code, 1);
        QTextLayout layout(character, _font);
        layout.setTextOption(chatTextOption());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        // The advance counts a space too, which a line's natural width leaves out at its end.
        return *_glyphs.insert(code, {_metrics.horizontalAdvance(character), line.ascent(), line.descent()});
    }

    QFont _font;
    QFontMetricsF _metrics;
    ChatGlyphMetrics _emptyLine;
    QHash<char32_t, ChatGlyphMetrics> _glyphs;
};

// One measurer serves all rows, so a character met in one message costs nothing in the next. Its
// font is taken at the first call and kept, because the cached metrics hold for that font alone.
QSizeF chatTextSize(const QString &text, double width) {
    static ChatTextMeasure measure(FeedChatRow::textFont());
    return measure.size(text, width);
}

// A rounded rectangle with one square corner: the one nearest the speaker's avatar, at the top.
QPainterPath chatBubblePath(const QRectF &rect, bool squareTopRight, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    QPainterPath corner;
    const double side = std::min({radius, rect.width() / 2, rect.height() / 2});
    corner.addRect(squareTopRight ? QRectF(rect.right() - side, rect.top(), side, side)
                                  : QRectF(rect.left(), rect.top(), side, side));
    return path.united(corner);
}

// The picture of a picture message as a button: a press opens the preview.
class FeedChatPictureButton : public QAbstractButton {
public:
    explicit FeedChatPictureButton(QWidget *parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("chatPictureButton"));
        setAccessibleName(FeedChatRow::kPictureLabel);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(lightTheme().color(ColorRole::primary), 2));
        // A pen 2 wide paints one pixel to each side of its path, so the path is drawn one pixel
        // inside the edge to keep the whole stroke within the button.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), FeedChatRow::kBubbleRadius,
                                FeedChatRow::kBubbleRadius);
    }
};

// A row to assistive technology: one item named by who wrote it, when and what; the picture button inside.
class FeedChatRowAccessible : public AccessibleWidgetList {
public:
    explicit FeedChatRowAccessible(FeedChatRow *row) : AccessibleWidgetList(row, QAccessible::ListItem) {}
    // The cast holds because the constructor accepts nothing but a FeedChatRow.
    FeedChatRow *row() const { return static_cast<FeedChatRow *>(widget()); }
    // The name is put together at each request, so a row that has been bound to another message is
    // announced with its present content.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return row()->accessibleLabel();
        return QAccessibleWidget::text(t);
    }

protected:
    QList<QWidget *> childWidgets() const override { return row()->shownButtons(); }
};
} // namespace

// ---- FeedChatRow ----

FeedChatRow::FeedChatRow(QWidget *parent) : QWidget(parent) {
    installAccessibleNode<FeedChatRow, FeedChatRowAccessible>();
    setObjectName(QStringLiteral("feedChatRow"));
    // Qt doesn't clear the row's background before painting; the row itself paints only the time
    // line and the bubble.
    setAttribute(Qt::WA_NoSystemBackground);
}

FeedChatRow::~FeedChatRow() = default;

// Measuring and painting both take their font from here. The pixel size is fixed on top of the
// theme's font, so a change of size reaches both at once.
QFont FeedChatRow::textFont() {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(kTextPixels);
    return font;
}

QFont FeedChatRow::timeFont() {
    QFont font = lightTheme().font(TextRole::bodySmall);
    font.setPixelSize(kTimePixels);
    return font;
}

// Computes where everything in a row goes from the message, its side and the width alone, so a
// height can be known with no widget at hand. It works downwards: the time line if there is one,
// then avatar and bubble starting at the same y.
FeedChatRowGeometry FeedChatRow::geometryFor(const CommentBean &message, bool mine, int width) {
    static const int timeLine = int(std::ceil(QFontMetricsF(timeFont()).height()));
    FeedChatRowGeometry g;
    int y = kTopSpace;
    // The line is reserved by the presence of a creation time, not by its formatted text, so the
    // height doesn't depend on the formatter and stays the same as the wording of the time
    // changes.
    if (message.creationTime) {
        g.timeRect = QRect(kNearSide, y, std::max(0, width - 2 * kNearSide), timeLine);
        y += timeLine + kTimeGap;
    }
    // The lower bound keeps the text width, which is this less the padding on both sides, from
    // going below zero in a very narrow view.
    const int bubbleMax = std::max(2 * kBubblePadding, width - kNearSide - kFreeSide - kAvatarSide - kAvatarGap);
    QSize bubble;
    QSize textSize;
    if (message.isImageMessage) {
        // Pictures get a fixed size, so the row's height is known before the picture has loaded
        // and doesn't jump afterwards.
        bubble = QSize(kPictureWidth, kPictureHeight);
    } else {
        const QSizeF laid = chatTextSize(message.text.value_or(QString()), double(bubbleMax - 2 * kBubblePadding));
        // Rounded up, because cutting a width of 81.3 to 81 would leave the bubble narrower than
        // its text.
        textSize = QSize(int(std::ceil(laid.width())), int(std::ceil(laid.height())));
        bubble = QSize(std::min(bubbleMax, textSize.width() + 2 * kBubblePadding),
                       std::max(kBubbleMinHeight, textSize.height() + 2 * kBubblePadding));
    }
    if (mine) {
        g.avatarRect = QRect(width - kNearSide - kAvatarSide, y, kAvatarSide, kAvatarSide);
        g.bubbleRect = QRect(g.avatarRect.left() - kAvatarGap - bubble.width(), y, bubble.width(), bubble.height());
    } else {
        g.avatarRect = QRect(kNearSide, y, kAvatarSide, kAvatarSide);
        // QRect::right() is the last column inside the rectangle: an avatar at x 10 with a width
        // of 40 has right() 49, and the added 1 gives 50, the first free column.
        g.bubbleRect = QRect(g.avatarRect.right() + 1 + kAvatarGap, y, bubble.width(), bubble.height());
    }
    if (!message.isImageMessage) {
        // The text stands in the middle of a bubble taller than its lines.
        const int top = g.bubbleRect.top() + (g.bubbleRect.height() - textSize.height()) / 2;
        // The rectangle keeps the full width allowed for text, even when the bubble is narrower.
        // The row wraps at this width when painting, so it gets the same lines as the measurement;
        // wrapping at the bubble's rounded width could break a line again.
        g.textRect =
            QRect(g.bubbleRect.left() + kBubblePadding, top, bubbleMax - 2 * kBubblePadding, textSize.height());
    }
    g.height = y + std::max(bubble.height(), kAvatarSide) + kBottomSpace;
    return g;
}

// Points the row at a message, on creation or on reuse for another index. Avatar and picture
// widgets are rebuilt only when their address differs from the one shown, so binding the same data
// again doesn't load them anew.
void FeedChatRow::bind(const FeedChatRowData &data) {
    // Compared before _data is overwritten; afterwards the old text is gone. A changed text resets
    // the laid-out width to -1, which forces a new layout even at an unchanged width.
    const bool textChanged = data.message.text != _data.message.text;
    _data = data;
    if (textChanged)
        _laidOutWidth = -1;

    if (!_avatar || _avatarShown != _data.avatarUrl) {
        delete _avatar;
        // A radius of the whole side draws the same circle and, for an account without an avatar, the same
        // round fallback as the Me tab.
        _avatar = ImageUtils::getInstance().normalImageWidget(_data.avatarUrl, kAvatarSide, kAvatarSide, kAvatarSide);
        // setParent hides a widget, so the show() below is needed for an avatar swapped in on a
        // row that is already visible.
        _avatar->setParent(this);
        _avatar->setObjectName(QStringLiteral("chatAvatar"));
        _avatarShown = _data.avatarUrl;
        _avatar->show();
    }

    // In a picture message the text field carries the picture's address, not words to display.
    const QString pictureUrl = _data.message.isImageMessage ? _data.message.text.value_or(QString()) : QString();
    if (_data.message.isImageMessage) {
        if (!_pictureButton) {
            _pictureButton = new FeedChatPictureButton(this);
            // The handler is connected once per button and reads _data when pressed, so after a
            // rebind it opens the message shown now, not the one the button was made for.
            connect(_pictureButton, &QAbstractButton::clicked, this, [this] {
                startDetached(NavigatorProxy::instance().pushNamed(
                    QStringLiteral("/images/preview"),
                    QVariantMap{{QStringLiteral("text"), _data.message.text.value_or(QString())},
                                {QStringLiteral("id"), _data.message.id.value_or(QString())}}));
            });
        }
        if (!_picture || _pictureShown != pictureUrl) {
            delete _picture;
            _picture = ImageUtils::getInstance().bannerImageWidget(pictureUrl, kPictureHeight, kPictureWidth,
                                                                   kBubbleRadius, ImageFit::cover);
            _picture->setParent(_pictureButton);
            _picture->setObjectName(QStringLiteral("chatPicture"));
            // Presses on the picture belong to its button.
            _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
            _picture->move(0, 0);
            _picture->show();
            _pictureShown = pictureUrl;
        }
        _pictureButton->show();
    } else if (_pictureButton) {
        // Hidden, not deleted: a later picture message in this row reuses the button, and its
        // picture too if the address is the same.
        _pictureButton->hide();
    }
    // Needed here as well as on resize, because a row bound to a new message may keep its size and
    // then gets no resize event.
    place();
    update();
}

// Goes by the message, not by the pointer, since a row that now shows text may still own a hidden
// button from an earlier picture.
QAbstractButton *FeedChatRow::pictureButton() const {
    return _data.message.isImageMessage ? _pictureButton : nullptr;
}

void FeedChatRow::place() {
    _geometry = geometryFor(_data, width());
    if (_avatar)
        _avatar->setGeometry(_geometry.avatarRect);
    if (_pictureButton && _data.message.isImageMessage)
        _pictureButton->setGeometry(_geometry.bubbleRect);
}

void FeedChatRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// Shapes the text into one layout per paragraph and keeps the result until the width or the text
// changes. It is called when the row paints or its lines are asked for, so binding a row costs no
// shaping.
void FeedChatRow::layOutText(int width) {
    if (width == _laidOutWidth)
        return;
    _laidOutWidth = width;
    _paragraphs.clear();
    const QFont font = textFont();
    const QTextOption option = chatTextOption();
    for (const QString &paragraph : _data.message.text.value_or(QString()).split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        double y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            // Lines are placed from the top of their own paragraph; painting adds the paragraph's
            // offset. Without a position all lines would lie on top of each other at 0.
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        _paragraphs.push_back(std::move(layout));
    }
}

// Fills the same cache that painting uses, which is why the const is cast away: the lines returned
// are those the row paints at its current width. A picture message has none.
QStringList FeedChatRow::paintedLines() const {
    QStringList lines;
    if (_data.message.isImageMessage)
        return lines;
    const_cast<FeedChatRow *>(this)->layOutText(_geometry.textRect.width());
    for (const auto &layout : _paragraphs) {
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << layout->text().mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

void FeedChatRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!_geometry.timeRect.isEmpty()) {
        painter.setFont(timeFont());
        painter.setPen(kChatTimeGrey);
        painter.drawText(_geometry.timeRect, Qt::AlignCenter, _data.timeText);
    }
    // The picture is a child widget and paints itself, so no bubble or text is drawn for it.
    if (_data.message.isImageMessage)
        return;
    const QColor fill = _data.mine ? lightTheme().color(ColorRole::primary) : QColor(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(chatBubblePath(QRectF(_geometry.bubbleRect), _data.mine, kBubbleRadius));
    layOutText(_geometry.textRect.width());
    painter.setPen(_data.mine ? QColor(Qt::white) : kChatTextBlack);
    double y = _geometry.textRect.top();
    for (const auto &layout : _paragraphs) {
        layout->draw(&painter, QPointF(_geometry.textRect.left(), y));
        // Moves down by the height of the paragraph just drawn, which stacks the paragraphs as
        // they were summed in the measurement.
        y += layout->boundingRect().height();
    }
}

// Joins speaker, time and content, leaving out an empty time. A picture of one's own reads "我，昨天
// 09:30，图片"; its address is not read out.
QString FeedChatRow::accessibleLabel() const {
    QStringList parts{_data.mine ? QStringLiteral("我") : QStringLiteral("客服")};
    if (!_data.timeText.isEmpty())
        parts << _data.timeText;
    parts << (_data.message.isImageMessage ? QStringLiteral("图片") : _data.message.text.value_or(QString()));
    return parts.join(QStringLiteral("，"));
}

QList<QWidget *> FeedChatRow::shownButtons() const {
    if (QAbstractButton *button = pictureButton())
        return {button};
    return {};
}

// ---- FeedChatListView ----

FeedChatListView::FeedChatListView(const FeedChatViewModel *model, std::function<QString(const QString &)> timeText,
                                   QWidget *parent)
    : VirtualListView(parent), _model(model), _timeText(std::move(timeText)), _bottomSpace(new QWidget) {
    setObjectName(QStringLiteral("feedChatList"));
    _bottomSpace->setObjectName(QStringLiteral("feedChatBottomSpace"));
    _bottomSpace->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFooter(_bottomSpace);
}

// Brings the list in line with the model by comparing counts. Going from 20 messages to 23 reports
// the rows from index 20 on as changed; a smaller count replaces all rows. An equal count does
// nothing, so the method can be called after any model change.
void FeedChatListView::syncMessages() {
    const int count = int(_model->messages.size());
    if (count == _shownCount)
        return;
    if (count < _shownCount) {
        _shownCount = count;
        rowsReplaced();
        return;
    }
    // A thread that cannot fit takes the scroll bar before it is measured: measured first at the full width, every
    // row would be measured again once the bar appears and narrows the view.
    const qint64 leastHeight = qint64(count) * FeedChatRow::kLeastHeight + bottomSpace();
    if (leastHeight > viewport()->height() && verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOn)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int from = _shownCount;
    _shownCount = count;
    rowsChanged(from);
}

void FeedChatListView::setBottomSpace(int height) {
    // Both limits are checked because a widget whose height was never fixed has a minimum of 0 but
    // a huge maximum; a first call with 0 must still fix it.
    if (_bottomSpace->minimumHeight() == height && _bottomSpace->maximumHeight() == height)
        return;
    _bottomSpace->setFixedHeight(height);
    layoutRows();
}

int FeedChatListView::bottomSpace() const {
    return _bottomSpace->minimumHeight();
}

QList<FeedChatRow *> FeedChatListView::builtRows() const {
    QList<FeedChatRow *> rows;
    for (QWidget *row : builtRowWidgets())
        rows << static_cast<FeedChatRow *>(row);
    return rows;
}

// Gathers all a row displays. One's own avatar comes from the model, the other side's from the
// message's commenter; without a commenter or an address it stays empty and the row shows the
// fallback. The index must lie within the model's messages.
FeedChatRowData FeedChatListView::dataFor(int index) const {
    FeedChatRowData data;
    data.message = _model->messages.at(index);
    data.mine = _model->isMine(data.message);
    if (data.mine)
        data.avatarUrl = _model->myAvatar;
    else if (data.message.commenter)
        data.avatarUrl = data.message.commenter->avatarFullUrl.value_or(QString());
    if (data.message.creationTime && _timeText)
        data.timeText = _timeText(*data.message.creationTime);
    return data;
}

// Bypasses dataFor, so measuring a long thread formats no times and looks up no avatars.
int FeedChatListView::measureRow(int index, int width, bool) const {
    // Only what decides the height: the message and its side.
    const CommentBean &message = _model->messages.at(index);
    return FeedChatRow::heightFor(message, _model->isMine(message), width);
}

QWidget *FeedChatListView::createRow(int index) {
    auto *row = new FeedChatRow(viewport());
    row->bind(dataFor(index));
    return row;
}

void FeedChatListView::bindRow(QWidget *row, int index) {
    static_cast<FeedChatRow *>(row)->bind(dataFor(index));
}

// ---- ChatLocalPicture ----

ChatLocalPicture::ChatLocalPicture(QImage image, QWidget *parent) : QWidget(parent), _image(std::move(image)) {
    setObjectName(QStringLiteral("chatLocalPicture"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Lets a surrounding layout ask for the height that suits the width it gives, which keeps the
    // picture's proportions.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The scale is capped at 1, so small pictures are never enlarged. An 800 by 600 picture in a width
// of 400 is scaled by 0.5 and needs a height of 300, or kMaxHeight if that is less.
int ChatLocalPicture::heightForWidth(int width) const {
    if (_image.isNull() || width <= 0)
        return 0;
    const double scale = std::min({1.0, double(width) / _image.width(), double(kMaxHeight) / _image.height()});
    return int(std::round(_image.height() * scale));
}

QSize ChatLocalPicture::sizeHint() const {
    const int width = std::min(_image.width(), 400);
    return {width, heightForWidth(width)};
}

// Fits the picture into the widget's actual size, which may differ from the height asked for, and
// centres it in the space left over.
QRect ChatLocalPicture::pictureRect() const {
    if (_image.isNull())
        return {};
    const double scale = std::min(
        {1.0, double(width()) / _image.width(), double(std::min(height(), int(kMaxHeight))) / _image.height()});
    const QSize shown(int(std::round(_image.width() * scale)), int(std::round(_image.height() * scale)));
    return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void ChatLocalPicture::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target = pictureRect();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(target), kRadius, kRadius);
    painter.setClipPath(clip);
    painter.drawImage(target, _image);
}

// ---- ChatImageConfirmDialog ----

ChatImageConfirmDialog::ChatImageConfirmDialog(const QString &path, QWidget *parent) : AlertDialogCard(kTitle, parent) {
    setObjectName(QStringLiteral("chatImageConfirmDialog"));
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken upright is shown upright and
    // its width and height are already swapped when the layout uses them.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    _decoded = !image.isNull();
    if (_decoded) {
        _picture = new ChatLocalPicture(image, this);
    } else {
        // A file that cannot be decoded here still goes through the app's picture loader, which shows its
        // failure picture for it.
        _picture = ImageUtils::getInstance().bannerImageWidget(path, kFallbackHeight, 240, 0, ImageFit::contain);
        _picture->setParent(this);
        _picture->setObjectName(QStringLiteral("chatFallbackPicture"));
        // Frees the width from any limits the loader's widget came with, so the dialog's layout
        // can stretch it; only the height stays fixed.
        _picture->setMinimumWidth(0);
        _picture->setMaximumWidth(QWIDGETSIZE_MAX);
        _picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    content()->addWidget(_picture);
    content()->addSpacing(12);
    auto *question = makePlainLabel(kQuestion, this);
    question->setObjectName(QStringLiteral("chatImageQuestion"));
    question->setWordWrap(true);
    question->setFont(lightTheme().font(TextRole::bodyMedium));
    content()->addWidget(question);

    _cancel = addAction(QStringLiteral("取消"), QStringLiteral("chatImageCancelButton"));
    _send = addAction(QStringLiteral("发送"), QStringLiteral("chatImageSendButton"));
    connect(_cancel, &QAbstractButton::clicked, this, [this] { closeWith(false); });
    connect(_send, &QAbstractButton::clicked, this, [this] { closeWith(true); });
}

// Takes the preferred width, or less if the parent is too narrow to leave kWindowRoom at both
// sides. The height is then asked for that width, since both the wrapped question and the picture
// depend on it.
QSize ChatImageConfirmDialog::sizeHint() const {
    int width = kWidth;
    if (parentWidget())
        width = std::min(width, std::max(0, parentWidget()->width() - 2 * kWindowRoom));
    return {width, layout()->heightForWidth(width)};
}

// Pops only while this dialog is the top of the navigator. A second press that arrives after it
// has gone would otherwise close whatever lies beneath.
void ChatImageConfirmDialog::closeWith(bool send) {
    const Router *router = Router::of(this);
    if (router && router->navigator() && router->navigator()->topWidget() == this)
        NavigatorProxy::instance().pop(send);
}

// Shows the dialog and waits for the answer. The router is the one around context, or the app's
// own if there is none; with no navigator the answer is false and nothing is sent. The context
// isn't used after the wait, so it may be destroyed while the dialog is open.
QCoro::Task<bool> ChatImageConfirmDialog::ask(QWidget *context, QString path) {
    Router *router = context ? Router::of(context) : nullptr;
    if (!router)
        router = AppRouter::router();
    if (!router || !router->navigator())
        co_return false;
    QCoro::Task<QVariant> shown = router->showDialog(new ChatImageConfirmDialog(path), false);
    const QVariant answer = co_await std::move(shown);
    // Only a real bool counts as consent. A dialog closed without an answer yields an empty
    // variant and so false, and a non-empty string, which toBool() alone could turn into true, is
    // refused by the type check.
    co_return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}
