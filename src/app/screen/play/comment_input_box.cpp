/*
 * Builds the comment box and keeps it in step with a CommentThread in both directions. Typing
 * writes the field's text to the thread, and the thread's changed signal runs sync(), which writes
 * the text back where it differs. The field sizes itself to its text and hands Return to submit(),
 * which starts the thread's send without waiting for it. The thread's mode picks the measures and
 * decides whether the box has a hint and a width limit tied to its window.
 */
#include "screen/play/comment_input_box.h"

#include "design/my_theme.h"
#include "utils/guarded_context.h"
#include "vm/play/comment_thread.h"
#include "widget/asset_image.h"
#include "widget/text_label.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>

#include <cmath>
#include <functional>

namespace {
const QColor kBoxGrey(0xF5, 0xF5, 0xF5);
const QColor kHintGrey(0xA9, 0xA6, 0xA6);
const QString kAudioHint = QStringLiteral("写留言, 参与互动");
const QString kEditIcon = QStringLiteral(":/images/support/ic_playing_edit.webp");

struct BoxLook {
    int radius;
    int minHeight;
    QMargins margins;
    int fieldInset;
};

constexpr BoxLook kAudioLook{24, 40, QMargins(12, 0, 12, 0), 10};
constexpr BoxLook kVideoLook{32, 48, QMargins(8, 0, 0, 0), 5};

// The text field: plain text only, no frame and no scroll bars; its height follows its text. Return and Enter
// ask for sending instead of breaking the line.
class CommentField : public QTextEdit {
public:
    CommentField(int inset, std::function<void()> onSubmit) : _inset(inset), _onSubmit(std::move(onSubmit)) {
        setObjectName(QStringLiteral("commentField"));
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Without the document's own margin, fitHeight() measures the text alone, and the inset
        // set below is the space above and under it.
        document()->setDocumentMargin(0);
        setViewportMargins(0, inset, 0, inset);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; }"));
        const ThemeData &theme = MyTheme::getInstance().lightTheme;
        setFont(theme.font(TextRole::bodyMedium));
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, theme.textStyle(TextRole::bodyMedium).color);
        palette.setColor(QPalette::PlaceholderText, kHintGrey);
        setPalette(palette);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        fitHeight();
    }

    void fitHeight() {
        // An empty field still holds one line.
        const double lines =
            std::max(document()->documentLayout()->documentSize().height(), double(fontMetrics().lineSpacing()));
        // The inset counts twice because the viewport margins take it above and below: on the
        // audio page a text 19.2 high gives 20 + 2 * 10 = 40.
        setFixedHeight(int(std::ceil(lines)) + 2 * _inset);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        // The base class does not see these keys, so no line break enters the text. Modifiers are
        // not checked, so Shift+Return sends too.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            if (_onSubmit)
                _onSubmit();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override {
        QTextEdit::resizeEvent(event);
        // A new width wraps the text differently, so the height is taken again.
        fitHeight();
    }

private:
    int _inset;
    std::function<void()> _onSubmit;
};
} // namespace

// The thread is used without a null check here and in later events, so it must exist and outlive
// the box.
CommentInputBox::CommentInputBox(CommentThread *thread, QWidget *parent) : QWidget(parent), _thread(thread) {
    setObjectName(QStringLiteral("commentInputBox"));
    setAttribute(Qt::WA_TranslucentBackground);
    const BoxLook &look = isVideo() ? kVideoLook : kAudioLook;
    setMinimumHeight(look.minHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(look.margins);
    layout->setSpacing(0);
    _field = new CommentField(look.fieldInset, [this] { submit(); });
    if (!isVideo()) {
        _field->setPlaceholderText(kAudioHint);
        _field->setAccessibleName(kAudioHint);
    }
    layout->addWidget(_field, 1, Qt::AlignVCenter);
    // Each edit goes to the thread; if the thread answers with changed, sync() finds equal text
    // and leaves the field alone.
    connect(_field, &QTextEdit::textChanged, this, [this] { _thread->setCommentText(_field->toPlainText()); });

    if (isVideo()) {
        // The hint is a child outside the layout, so resizeEvent() lays it over the box and sync()
        // raises it above the field. On the audio page it stays null.
        _hint = new QPushButton(this);
        _hint->setObjectName(QStringLiteral("commentInputHint"));
        _hint->setFlat(true);
        _hint->setCursor(Qt::IBeamCursor);
        _hint->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        auto *row = new QHBoxLayout(_hint);
        row->setContentsMargins(look.margins.left() + look.fieldInset, 0, 0, 0);
        row->setSpacing(5);
        row->addWidget(new AssetImage(kEditIcon, QSize(21, 21)));
        _hintText = makePlainLabel();
        _hintText->setFont(MyTheme::getInstance().lightTheme.font(TextRole::bodyMedium));
        _hintText->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The button's style sheet reaches its children, so the colour is given the same way.
        _hintText->setStyleSheet(QStringLiteral("color: %1;").arg(kHintGrey.name()));
        row->addWidget(_hintText, 1);
        connect(_hint, &QPushButton::clicked, this, [this] {
            _thread->changeShowInputHintValue();
            _field->setFocus(Qt::OtherFocusReason);
        });
    }

    connect(_thread, &CommentThread::changed, this, &CommentInputBox::sync);
    sync();
    // Hidden to match _commentsEnabled, which starts false; a child hidden this way stays hidden
    // when its parent is shown.
    setHidden(true);
}

bool CommentInputBox::isVideo() const {
    return _thread->mode() == CommentThread::Mode::Video;
}

QTextEdit *CommentInputBox::field() const {
    return _field;
}

void CommentInputBox::setCommentsEnabled(bool enabled) {
    _commentsEnabled = enabled;
    setHidden(!enabled);
}

void CommentInputBox::submit() {
    // The box gives up the focus first, as a phone's keyboard closes on its send key.
    _field->clearFocus();
    startDetached(_thread->sendFromBox(this));
}

void CommentInputBox::sync() {
    const QString text = _thread->commentText();
    // setPlainText() resets the cursor and the undo history, so it must not run when the field
    // already holds the thread's text.
    if (_field->toPlainText() != text)
        _field->setPlainText(text);
    if (!isVideo())
        return;
    const bool reply = !_thread->mentionUserId().isEmpty();
    const QString target = _thread->replyTargetName();
    _field->setAccessibleName(reply ? QStringLiteral("回复 ") + target : QStringLiteral("写留言"));
    const QString hint = reply ? QStringLiteral("回复:") + target : kAudioHint;
    _hintText->setText(hint);
    _hint->setAccessibleName(hint);
    _hint->setVisible(_thread->showInputHint());
    _hint->raise();
}

void CommentInputBox::paintEvent(QPaintEvent *) {
    const BoxLook &look = isVideo() ? kVideoLook : kAudioLook;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBoxGrey);
    // Capped at half the height: an audio box 40 high gets 20 instead of 24, and from a height of
    // 48 on the full 24.
    const double radius = std::min<double>(look.radius, height() / 2.0);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void CommentInputBox::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The window can differ after the box moves to another parent. The filter then moves along, so
    // that resizes of the current window alone set the width limit.
    if (!isVideo() || window() == _window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window();
    _window->installEventFilter(this);
    fitToWindow();
}

void CommentInputBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (_hint)
        _hint->setGeometry(rect());
}

bool CommentInputBox::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _window && event->type() == QEvent::Resize)
        fitToWindow();
    return QWidget::eventFilter(watched, event);
}

// The floor is the box's minimum height: a window 800 wide allows 400, one 80 wide allows 48
// rather than 40.
void CommentInputBox::fitToWindow() {
    // At most half as wide as the window, whatever the bar around it offers.
    if (_window)
        setMaximumWidth(std::max(kVideoLook.minHeight, _window->width() / 2));
}
