/*
 * Shows a CommentThread's comments as a column of blocks under a header with their number. The
 * thread's changed signal and both setters lead to rebuild(), which compares the thread's list
 * with the blocks on show, keeps the matching ones, has commentItemWidget() build the others and
 * puts them in list order. Loaded replies sit inside their comment's block. Clicks go back to the
 * thread, while a long press or a text's delete action goes to showCommentDeleteDialog(), which
 * checks the owner before it starts the delete flow.
 */
#include "screen/play/episode_comments_panel.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "screen/play/comment_delete_flow.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/intl_utils.h"
#include "vm/play/comment_thread.h"
#include "widget/asset_image.h"
#include "widget/long_press_area.h"
#include "widget/own_comment_delete_action.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kInset = 15;
constexpr int kAvatar = 30;
constexpr int kAvatarGap = 10;
// Equals kInset + kAvatar + kAvatarGap (15 + 30 + 10), so replies start at the left edge of their
// comment's text. It is a plain number, so a change to one of those three needs a change here.
constexpr int kReplyIndent = 55;
constexpr int kReplyAvatar = 20;
constexpr int kHeaderHeight = 48;
constexpr int kMoreLineHeight = 30;
// The text of a comment keeps 10 more to its right than its column, a reply's text 30 more.
constexpr int kCommentTextRightGap = 10;
constexpr int kReplyTextRightGap = 30;

const QColor kAudioNameGrey(0x66, 0x66, 0x66);
const QColor kSmallGrey(0x99, 0x99, 0x99);
const QColor kSkeletonGrey(0xE0, 0xE0, 0xE0);

const QString kCommentIcon = QStringLiteral(":/images/support/ic_comment_small.webp");

QFont styleFont(TextRole role, bool bold = false) {
    QFont font = lightTheme().font(role);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

// Labels draw their text with WindowText and buttons with ButtonText, so setting both serves
// either kind of widget. The rest of the palette is kept.
void paintText(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void paintWhite(QWidget *widget) {
    // A plain child widget does not paint its Window colour unless it fills its background, so the
    // palette change below would not show without this.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, lightTheme().color(ColorRole::surface));
    widget->setPalette(palette);
}

QLabel *panelLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr) {
    auto *label = makePlainLabel(parent);
    label->setText(text);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Presses and right clicks on a text belong to the row around it.
    label->setContextMenuPolicy(Qt::NoContextMenu);
    paintText(label, color);
    return label;
}

// Lets a long run without spaces (a link, a row of letters) wrap instead of widening the row: a zero-width
// space after every character of such a run. Runs of ordinary words are left alone.
QString breakable(const QString &text) {
    // The length counts UTF-16 units between spaces, so a sentence of 20 Chinese characters
    // without a space is a long run as well.
    constexpr int kLongRun = 20;
    QString result;
    result.reserve(text.size());
    qsizetype runStart = 0;
    // Copies the run from runStart up to, but not including, end. A run of 19 units goes over
    // unchanged; one of 20 plain letters gets 19 zero-width spaces, one after each letter but the
    // last.
    auto flush = [&](qsizetype end) {
        const QStringView run = QStringView(text).mid(runStart, end - runStart);
        if (run.size() < kLongRun) {
            result += run;
            return;
        }
        for (qsizetype i = 0; i < run.size(); ++i) {
            result += run[i];
            // A high surrogate is the first half of a character stored in two units; a space
            // between the halves would break the character, so it waits for the second half.
            if (!run[i].isHighSurrogate() && i + 1 < run.size())
                result += QChar(0x200B);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) {
            // The run before the space is written first, then the space itself, and the next run
            // starts behind it. Two spaces in a row give an empty run, which adds nothing.
            flush(i);
            result += text[i];
            runStart = i + 1;
        }
    }
    // The last run has no space after it to trigger the copy. For an empty text this adds nothing
    // and the result is empty.
    flush(text.size());
    return result;
}

QLabel *wrappingText(const QString &text, const QFont &font, const QColor &color, int rightGap) {
    QLabel *label = panelLabel(breakable(text), font, color);
    label->setWordWrap(true);
    label->setContentsMargins(0, 0, rightGap, 0);
    // The accessible name is the text as written, without the zero-width spaces that breakable()
    // may have put into the shown one.
    label->setAccessibleName(text);
    return label;
}

// A flat control that shows only its text: "回复" in a comment's time line.
QPushButton *textButton(const QString &text, const QFont &font, const QColor &color) {
    auto *button = new QPushButton(text);
    button->setFont(font);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Tab can reach the button, but a click does not move the focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; "
                                         "margin: 0; color: %1; }")
                              .arg(color.name()));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The small drop-down arrow after "展开更多评论".
class DropDownArrow : public QWidget {
public:
    DropDownArrow(int size, QColor color) : _color(std::move(color)) {
        setFixedSize(size, size);
        // Presses pass through the arrow to the button it sits on.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The line is a tenth of the width but at least 1.2: the arrow of 14 used below gets 1.4,
        // and sizes under 12 get the minimum.
        QPen pen(_color, std::max(1.2, width() / 10.0));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const double w = width();
        const double h = height();
        QPainterPath path;
        path.moveTo(w * 0.25, h * 0.38);
        path.lineTo(w * 0.5, h * 0.63);
        path.lineTo(w * 0.75, h * 0.38);
        painter.drawPath(path);
    }

private:
    QColor _color;
};

// One placeholder row: a circle of 30 and four bars, grey, while the real rows are not there yet.
class CommentSkeletonRow : public QWidget {
public:
    CommentSkeletonRow() {
        setObjectName(QStringLiteral("commentSkeletonRow"));
        // The sum is 108 and repeats the bar heights and gaps of paintEvent() in their order, from
        // the top inset to the bottom one; a change to the bars there must be made here too.
        setFixedHeight(kInset + 14 + 8 + 16 + 4 + 16 + 8 + 12 + kInset);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSkeletonGrey);
        painter.drawEllipse(QRectF(kInset, kInset, kAvatar, kAvatar));
        const int left = kInset + kAvatar + kAvatarGap;
        // The width left for the text column, never below zero. A row 400 wide gives 400 - 55 - 15
        // = 330.
        const int full = std::max(0, width() - left - kInset);
        struct Bar {
            int width;
            int height;
            int gapAfter;
        };
        // Each bar is capped at full when drawn. In a row 200 wide, full is 130, so the bars of
        // 200 and 150 both shrink to 130 while the one of 100 keeps its width.
        const Bar bars[] = {{100, 14, 8}, {full, 16, 4}, {200, 16, 8}, {150, 12, 0}};
        int top = kInset;
        for (const Bar &bar : bars) {
            painter.drawRoundedRect(QRectF(left, top, std::min(bar.width, full), bar.height), 4, 4);
            top += bar.height + bar.gapAfter;
        }
    }
};

// A comment without an id gives an empty string, which rebuild() then uses as a key like any
// other.
QString commentIdOf(const CommentBean &comment) {
    return comment.id.value_or(QString());
}

// A missing author and an author without a name both give an empty string, so the rows need no
// null checks of their own.
QString nameOf(const std::optional<AuthorBean> &author) {
    return author ? author->name.value_or(QString()) : QString();
}

QString avatarOf(const std::optional<AuthorBean> &author) {
    return author ? author->avatarFullUrl.value_or(QString()) : QString();
}

// A row is the user's own only for a signed-in user: a guest's empty id matches no commenter.
bool isOwnRow(const CommentBean &comment, const QString &userId) {
    // A missing commenter id becomes an empty string, which cannot equal the non-empty user id, so
    // such a row belongs to nobody.
    const QString commenter = comment.commenterId.value_or(QString());
    return !userId.isEmpty() && commenter == userId;
}
} // namespace

EpisodeCommentsPanel::EpisodeCommentsPanel(CommentThread *thread, QWidget *parent) : QWidget(parent), _thread(thread) {
    setObjectName(QStringLiteral("episodeCommentsPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Both calls create widgets that rebuild() uses without a null check, so they must run before
    // the signal is connected and before the first rebuild().
    layout->addWidget(_commentLabelWidget());
    layout->addWidget(_commentListWidget());
    connect(_thread, &CommentThread::changed, this, &EpisodeCommentsPanel::rebuild);
    // The thread may already hold comments, and its signal tells only of later changes.
    rebuild();
}

bool EpisodeCommentsPanel::isVideo() const {
    return _thread->mode() == CommentThread::Mode::Video;
}

void EpisodeCommentsPanel::setCommentsEnabled(bool enabled) {
    if (enabled == _commentsEnabled)
        return;
    _commentsEnabled = enabled;
    rebuild();
}

// The flag matters only to the video page's skeleton, but a change still goes through rebuild(),
// so that visibility is decided in one place.
void EpisodeCommentsPanel::setLoadingDetails(bool loading) {
    if (loading == _isLoadingDetails)
        return;
    _isLoadingDetails = loading;
    rebuild();
}

// Gives the blocks in the order of the list at the last rebuild() and leaves out those whose
// widget is gone.
QList<QWidget *> EpisodeCommentsPanel::commentBlocks() const {
    QList<QWidget *> blocks;
    for (const Block &block : _blocks) {
        if (block.widget)
            blocks << block.widget.data();
    }
    return blocks;
}

// Asks for isHidden() rather than isVisible(), so the answer holds even while the panel itself is
// not on screen.
bool EpisodeCommentsPanel::isShowingSkeleton() const {
    return _skeleton && !_skeleton->isHidden() && !_list->isHidden();
}

QWidget *EpisodeCommentsPanel::_commentLabelWidget() {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("commentHeader"));
    paintWhite(_header);
    _header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(_header);
    row->setContentsMargins(kInset, 0, kInset, 0);
    row->setSpacing(0);
    row->addWidget(panelLabel(texts->selectedCommentsStr(), styleFont(TextRole::titleMedium, true),
                              lightTheme().textStyle(TextRole::titleMedium).color));
    row->addStretch(1);
    // Left empty here; rebuild() fills in the number.
    _count = panelLabel(QString(), styleFont(TextRole::bodyMedium), AppUtils::textColor(this));
    _count->setObjectName(QStringLiteral("commentCount"));
    row->addWidget(_count);
    return _header;
}

QWidget *EpisodeCommentsPanel::_commentListWidget() {
    _list = new QWidget(this);
    _list->setObjectName(QStringLiteral("commentList"));
    auto *layout = new QVBoxLayout(_list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _skeleton = _buildCommentListSkeleton();
    layout->addWidget(_skeleton);
    // The rows have a container and layout of their own, apart from the skeleton, so that position
    // i in _rowsLayout can stand for block i in rebuild().
    auto *rows = new QWidget(_list);
    _rowsLayout = new QVBoxLayout(rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(0);
    layout->addWidget(rows);
    return _list;
}

// The skeleton has no parent yet; the layout it is added to gives it one, which then owns it.
QWidget *EpisodeCommentsPanel::_buildCommentListSkeleton() {
    auto *skeleton = new QWidget;
    skeleton->setObjectName(QStringLiteral("commentListSkeleton"));
    paintWhite(skeleton);
    auto *layout = new QVBoxLayout(skeleton);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 3; ++i)
        layout->addWidget(_buildCommentItemSkeleton());
    return skeleton;
}

QWidget *EpisodeCommentsPanel::_buildCommentItemSkeleton() {
    return new CommentSkeletonRow;
}

// Brings header, count, skeleton and blocks in line with the thread in three passes: it reuses or
// builds one block for each comment, discards the blocks left over, and then corrects the order in
// the layout. While comments are disabled the blocks are still kept up to date, only hidden.
void EpisodeCommentsPanel::rebuild() {
    const QList<CommentBean> &comments = _thread->commentList();
    _header->setVisible(_commentsEnabled);
    _list->setVisible(_commentsEnabled);
    // Counts the comments in the thread's list; replies are not included.
    _count->setText(QStringLiteral("评论%1").arg(comments.size()));
    // The skeleton needs all three: the video page, details still loading and no comments. One
    // comment is enough to put it away even while loading goes on.
    _skeleton->setVisible(isVideo() && _isLoadingDetails && comments.isEmpty());

    // Whose rows offer deletion: the audio page's comment rows go by the stored account id read now, its reply
    // rows and all rows of the video page by the thread's user id.
    const QString replyOwner = _thread->userId();
    const QString topLevelOwner = isVideo() ? replyOwner : UserData::instance().getStringValue(PrefKeys::id);

    // Blocks whose comment and owner are unchanged are kept, so a new page or a sent reply redraws little.
    QMultiHash<QString, Block> previous;
    // The old blocks are filed by comment id. The hash allows several entries under one key, so
    // blocks with equal or empty ids do not push each other out and each can still be discarded
    // below.
    for (const Block &block : std::as_const(_blocks)) {
        if (block.widget)
            previous.insert(commentIdOf(block.comment), block);
    }
    QList<Block> next;
    next.reserve(comments.size());
    for (int i = 0; i < comments.size(); ++i) {
        const CommentBean &comment = comments.at(i);
        Block kept;
        const auto found = previous.find(commentIdOf(comment));
        // The same id is not enough: the whole comment must be equal, as the block shows and
        // captures its values, and both owners too, as they decided which texts offer deletion
        // when the block was built.
        if (found != previous.end() && found->comment == comment && found->topLevelOwner == topLevelOwner &&
            found->replyOwner == replyOwner) {
            kept = *found;
            // A reused block leaves the hash, so a second comment with the same id cannot claim
            // it, and whatever remains in the hash afterwards is no longer wanted.
            previous.erase(found);
        } else {
            kept.widget = commentItemWidget(i, topLevelOwner, replyOwner);
            kept.comment = comment;
            kept.topLevelOwner = topLevelOwner;
            kept.replyOwner = replyOwner;
        }
        next.append(kept);
    }
    for (const Block &gone : std::as_const(previous)) {
        if (gone.widget) {
            // The old widgets leave the layout before the order is corrected; otherwise they would
            // still take up positions that the loop below compares with _blocks.
            _rowsLayout->removeWidget(gone.widget);
            gone.widget->hide();
            // Deletion waits for the event loop, so a handler of this widget that is still on the
            // call stack can finish. Hiding it first takes it off the screen at once.
            gone.widget->deleteLater();
        }
    }
    _blocks = next;
    // Walks the wanted order and moves only what is out of place. With A, B on show and B, A
    // wanted, position 0 holds A, so B is taken out and inserted there; position 1 then holds A
    // and is skipped.
    for (int i = 0; i < _blocks.size(); ++i) {
        QWidget *widget = _blocks.at(i).widget;
        QLayoutItem *at = _rowsLayout->itemAt(i);
        if (at && at->widget() == widget)
            continue;
        // A widget that moves must leave its old position first, or the layout would hold it
        // twice. For a newly built one this does nothing.
        _rowsLayout->removeWidget(widget);
        _rowsLayout->insertWidget(i, widget);
        widget->show();
    }
}

QWidget *EpisodeCommentsPanel::commentItemWidget(int index, const QString &topLevelOwner, const QString &replyOwner) {
    // A copy, because the handlers below capture the comment and run long after this call, when
    // the thread's list may have changed.
    const CommentBean comment = _thread->commentList().at(index);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    const QString id = commentIdOf(comment);

    auto *block = new LongPressArea;
    block->setObjectName(QStringLiteral("commentItem"));
    block->setProperty("commentId", id);
    paintWhite(block);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(kAvatarGap);
    QWidget *avatar =
        ImageUtils::getInstance().normalImageWidget(avatarOf(comment.commenter), kAvatar, kAvatar, kAvatar);
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *name =
        panelLabel(nameOf(comment.commenter), styleFont(TextRole::bodyMedium), isVideo() ? kSmallGrey : kAudioNameGrey);
    name->setObjectName(QStringLiteral("commenterName"));
    column->addWidget(name);

    // One handler serves both ways to delete, the action on the text and the long press on the
    // whole block.
    const auto onDelete = [this, comment] { showCommentDeleteDialog(comment, false); };
    QLabel *text = wrappingText(comment.text.value_or(QString()), styleFont(TextRole::titleMedium, true),
                                lightTheme().textStyle(TextRole::titleMedium).color, kCommentTextRightGap);
    text->setObjectName(QStringLiteral("commentText"));
    // Whether the text offers deletion is fixed here, at build time; when the owner changes,
    // rebuild() replaces the block.
    auto *textBlock = new OwnCommentDeleteAction(isOwnRow(comment, topLevelOwner), false, onDelete, text);
    textBlock->setObjectName(QStringLiteral("commentTextBlock"));
    column->addWidget(textBlock);

    const QFont small = styleFont(TextRole::bodySmall);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 2, 0, 0);
    line->setSpacing(0);
    line->addWidget(
        panelLabel(AppUtils::convertTimeStrWithT(comment.creationTime.value_or(QString())) + " ", small, kSmallGrey));
    QPushButton *reply = textButton(texts->replyStr(), small, kSmallGrey);
    reply->setObjectName(QStringLiteral("replyLink"));
    reply->setAccessibleName(texts->replyStr() + " " + nameOf(comment.commenter));
    connect(reply, &QPushButton::clicked, this, [this, comment] { _thread->setReplyCommentValue(comment); });
    line->addWidget(reply);
    line->addStretch(1);
    line->addWidget(new AssetImage(kCommentIcon, QSize(16, 16)), 0, Qt::AlignVCenter);
    line->addSpacing(3);
    // This is the comment's own reply count, not the number of loaded replies listed below it, so
    // the two can differ.
    QLabel *count = panelLabel(QString::number(comment.replyCount), small, kSmallGrey);
    count->setObjectName(QStringLiteral("replyCount"));
    line->addWidget(count);
    column->addLayout(line);

    row->addLayout(column, 1);
    layout->addLayout(row);

    if (!comment.loadedReplies.isEmpty())
        layout->addWidget(replyCommentWidget(comment, replyOwner));

    // This depends on the flag alone, so the line can also appear under a comment that has no
    // loaded replies yet.
    if (comment.hasMoreReplies) {
        auto *more = new QPushButton;
        more->setObjectName(QStringLiteral("moreReplies"));
        more->setFlat(true);
        more->setCursor(Qt::PointingHandCursor);
        more->setFocusPolicy(Qt::TabFocus);
        more->setFixedHeight(kMoreLineHeight);
        more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        more->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        more->setAccessibleName(texts->expendMoreReplyReplyStr());
        auto *moreRow = new QHBoxLayout(more);
        moreRow->setContentsMargins(kReplyIndent, 0, 0, 0);
        moreRow->setSpacing(10);
        QLabel *moreText = panelLabel(texts->expendMoreReplyReplyStr(), small, kSmallGrey);
        // Lets a press on the words reach the button around them.
        moreText->setAttribute(Qt::WA_TransparentForMouseEvents);
        moreRow->addWidget(moreText);
        moreRow->addWidget(new DropDownArrow(14, kSmallGrey));
        moreRow->addStretch(1);
        connect(more, &QPushButton::clicked, this,
                [this, comment] { startDetached(_thread->showMoreReplyComment(this, comment)); });
        layout->addWidget(more);
    }

    // Connected for every comment, whoever wrote it; the owner check happens in
    // showCommentDeleteDialog().
    connect(block, &LongPressArea::longPressed, this, onDelete);
    return block;
}

QWidget *EpisodeCommentsPanel::replyCommentWidget(const CommentBean &comment, const QString &replyOwner) {
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("replyList"));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Replies keep the order in which the comment holds them.
    for (const CommentBean &reply : comment.loadedReplies)
        layout->addWidget(replyCommentItemWidget(reply, replyOwner));
    return list;
}

QWidget *EpisodeCommentsPanel::replyCommentItemWidget(const CommentBean &reply, const QString &replyOwner) {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *block = new LongPressArea;
    block->setObjectName(QStringLiteral("replyCommentItem"));
    block->setProperty("commentId", commentIdOf(reply));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(kReplyIndent, 10, kInset, 10);
    layout->setSpacing(10);

    const QFont small = styleFont(TextRole::bodySmall);
    auto *who = new QHBoxLayout;
    who->setContentsMargins(0, 0, 0, 0);
    who->setSpacing(5);
    who->addWidget(ImageUtils::getInstance().normalImageWidget(avatarOf(reply.commenter), kReplyAvatar, kReplyAvatar,
                                                               kReplyAvatar));
    QLabel *name = panelLabel(nameOf(reply.commenter), small, kSmallGrey);
    name->setObjectName(QStringLiteral("commenterName"));
    who->addWidget(name, 1);
    layout->addLayout(who);

    // "回复", the mentioned user and the reply's text as one wrapped text; spaces kept as typed.
    const QColor black = lightTheme().textStyle(TextRole::labelLarge).color;
    // The texts are made breakable before they are escaped: the other way round, a zero-width
    // space could land inside an entity such as &lt; and show it as letters. Escaping keeps typed
    // angle brackets as text instead of markup. A single arg() call fills all places at once, so a
    // "%1" typed in a reply stays as it is.
    const QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\"><b style=\"color: %1;\">%2</b>"
                                        "  <span style=\"color: %3;\">%4</span>  <b style=\"color: %1;\">%5</b></span>")
                             .arg(black.name(), texts->replyStr().toHtmlEscaped(), kSmallGrey.name(),
                                  breakable(nameOf(reply.mentionUser)).toHtmlEscaped(),
                                  breakable(reply.text.value_or(QString())).toHtmlEscaped());
    auto *text = new QLabel;
    text->setObjectName(QStringLiteral("replyText"));
    text->setTextFormat(Qt::RichText);
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    text->setContextMenuPolicy(Qt::NoContextMenu);
    text->setText(html);
    text->setWordWrap(true);
    text->setFont(styleFont(TextRole::labelLarge, true));
    text->setContentsMargins(0, 0, kReplyTextRightGap, 0);
    // Puts the same words together without markup, escapes or zero-width spaces.
    text->setAccessibleName(texts->replyStr() + " " + nameOf(reply.mentionUser) + " " + reply.text.value_or(QString()));
    const auto onDelete = [this, reply] { showCommentDeleteDialog(reply, true); };
    // Replies go by the thread's user id on both pages, unlike the audio page's comment rows.
    auto *textBlock = new OwnCommentDeleteAction(isOwnRow(reply, replyOwner), true, onDelete, text);
    textBlock->setObjectName(QStringLiteral("replyTextBlock"));
    layout->addWidget(textBlock);

    // Replies cannot be answered: this "回复" is only a word.
    layout->addWidget(
        panelLabel(AppUtils::convertTimeStrWithT(reply.creationTime.value_or(QString())) + "  " + texts->replyStr(),
                   small, kSmallGrey));

    connect(block, &LongPressArea::longPressed, this, onDelete);
    return block;
}

// Reached from a long press on any row as well as from a text's own delete action, so it cannot
// assume that the row is the user's.
void EpisodeCommentsPanel::showCommentDeleteDialog(const CommentBean &comment, bool isReply) {
    // The audio page's comment rows read the stored account id again at the moment of the press.
    if (!isVideo() && !isReply)
        _thread->setUserId(UserData::instance().getStringValue(PrefKeys::id));
    // Compares with the thread's user id, which on the audio page was just refreshed for a comment
    // row. On someone else's row, or without a user id, nothing happens and no question appears.
    if (!isOwnRow(comment, _thread->userId()))
        return;
    // The flow takes its own copy of the comment, so the reference need not last until the
    // question is answered.
    startDetached(confirmAndDeleteComment(this, _thread, comment, isReply));
}
