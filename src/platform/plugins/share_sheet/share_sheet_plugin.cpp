/*
 * Covers the host window with a dimming layer that holds a centred card, and keeps the caller of
 * share() waiting until that layer is destroyed. share() creates the completion, hands a shared
 * reference to the layer and awaits it. The close button, Escape and a press beside the card all
 * end in dismiss(), which hides the layer and schedules its deletion; the destructor then resolves
 * the completion, so the caller also resumes when the host window deletes its children. The layer
 * places the card itself on each resize, asking the text view how tall it must be at the chosen
 * width.
 */
#include "share_sheet_plugin.h"

#include "host_window.h"
#include "one_shot.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {
constexpr int kCardMaxWidth = 460;
constexpr int kOuterMargin = 16;
constexpr int kTextInset = 2; // the frame of the text view
// Inside the card: its margins, the grey box's margins and the gaps of the column.
constexpr int kCardLeft = 20, kCardTop = 20, kCardRight = 12, kCardBottom = 8, kCardSpacing = 12;
constexpr int kBoxLeft = 8, kBoxTop = 6, kBoxRight = 4, kBoxBottom = 6;

// Completed once, when the sheet goes.
using Closed = OneShot<>;

// The text, wrapped anywhere a long link needs it, as tall as it is up to a limit, then scrolled.
class SharedText : public QTextEdit {
public:
    explicit SharedText(const QString &text, QWidget *parent) : QTextEdit(parent) {
        setObjectName(QStringLiteral("shareSheetText"));
        setReadOnly(true);
        setPlainText(text);
        setFrameShape(QFrame::NoFrame);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The height is fixed because placeCard() sets it; only the width follows the layout.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Lets the grey of the surrounding box show through the text area.
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: #212121; }"));
        QFont font = this->font();
        font.setPixelSize(14);
        setFont(font);
        setAccessibleName(text);
    }
    // The height the whole text needs at the width, without scrolling: its lines wrapped as the view wraps them,
    // plus the document's margins.
    int heightFor(int width) const {
        const qreal margin = document()->documentMargin();
        // At least one pixel, so that a very narrow window still gives the layout a usable width.
        // For a width of 416 and a document margin of 4 the lines get 416 - 4 - 8 = 404 pixels.
        const qreal lineWidth = qMax<qreal>(1, width - 2 * kTextInset - 2 * margin);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        qreal height = 0;
        // Empty paragraphs count too: a fresh layout gives one line even for an empty string, so
        // "a", a blank line and "b" add up to three lines.
        for (const QString &paragraph : toPlainText().split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(lineWidth);
                height += line.height();
            }
            layout.endLayout();
        }
        // Rounded up, with two pixels to spare, so that a fraction of a pixel does not bring up
        // the scroll bar. Three lines of 17 pixels with a margin of 4 give 51 + 8 + 4 + 2 = 65.
        return int(std::ceil(height + 2 * margin)) + 2 * kTextInset + 2;
    }
};

// Dims the window, holds the card in its middle and keeps input away from the window beneath.
class SheetLayer : public QWidget {
public:
    SheetLayer(QWidget *host, const ShareRequest &request, std::shared_ptr<Closed> closed)
        : QWidget(host), _host(host), _closed(std::move(closed)) {
        setObjectName(QStringLiteral("shareSheet"));
        // The layer paints a translucent colour, so Qt must not fill an opaque background first:
        // the window has to stay visible beneath.
        setAttribute(Qt::WA_NoSystemBackground);

        _card = new QFrame(this);
        _card->setObjectName(QStringLiteral("shareSheetCard"));
        _card->setStyleSheet(QStringLiteral("QFrame#shareSheetCard { background: white; border-radius: 12px; }"));
        _card->setAccessibleName(QStringLiteral("分享"));

        auto *subject = new QLabel(request.subject, _card);
        subject->setObjectName(QStringLiteral("shareSheetSubject"));
        // Keeps a subject that looks like markup from being rendered as rich text.
        subject->setTextFormat(Qt::PlainText);
        subject->setWordWrap(true);
        QFont subjectFont = subject->font();
        subjectFont.setPixelSize(17);
        subjectFont.setWeight(QFont::DemiBold);
        subject->setFont(subjectFont);
        subject->setStyleSheet(QStringLiteral("color: #212121;"));

        auto *box = new QFrame(_card);
        box->setObjectName(QStringLiteral("shareSheetTextBox"));
        box->setStyleSheet(QStringLiteral(
            "QFrame#shareSheetTextBox { background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 8px; }"));
        _text = new SharedText(request.text, box);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);
        boxLayout->addWidget(_text);

        auto *close = new QPushButton(QStringLiteral("关闭"), _card);
        close->setObjectName(QStringLiteral("shareSheetClose"));
        close->setCursor(Qt::PointingHandCursor);
        close->setStyleSheet(QStringLiteral(
            "QPushButton { border: none; border-radius: 18px; padding: 8px 20px; color: #4169E1; font-size: 14px;"
            " font-weight: 600; background: transparent; }"
            "QPushButton:hover { background: rgba(65, 105, 225, 20); }"
            "QPushButton:pressed { background: rgba(65, 105, 225, 40); }"));
        connect(close, &QPushButton::clicked, this, &SheetLayer::dismiss);

        auto *actions = new QHBoxLayout();
        actions->addStretch();
        actions->addWidget(close);

        auto *column = new QVBoxLayout(_card);
        column->setContentsMargins(kCardLeft, kCardTop, kCardRight, kCardBottom);
        column->setSpacing(kCardSpacing);
        column->addWidget(subject);
        column->addWidget(box);
        column->addLayout(actions);
        // placeCard() gives the card a fixed size; the layout only divides that space and must not
        // impose a minimum of its own.
        column->setSizeConstraint(QLayout::SetNoConstraint);
        // placeCard() reads these two pointers on the first resize event, so they are set before
        // the layer gets its geometry and is shown.
        _subject = subject;
        _close = close;

        // The filter on the host follows its size; the one on the application sees key events
        // before the focused widget does.
        host->installEventFilter(this);
        qApp->installEventFilter(this);
        setGeometry(host->rect());
        raise();
        show();
        // Takes the focus from the window beneath, so that typing and the space bar act on the
        // sheet.
        close->setFocus(Qt::OtherFocusReason);
    }

    // The one place where the completion is resolved, whichever way the layer goes. The
    // application filter is removed first, so that no event reaches it during the teardown.
    ~SheetLayer() override {
        qApp->removeEventFilter(this);
        _closed->resolve({});
    }

    // May run inside a click handler or the event filter of this very object, so the deletion
    // waits for the event loop. The flag makes repeated calls harmless, such as a second press
    // before the deletion.
    void dismiss() {
        if (_dismissed)
            return;
        _dismissed = true;
        hide();
        deleteLater();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // An alpha of 0x8A is 138 of 255, about 54% black.
        painter.fillRect(rect(), QColor(0, 0, 0, 0x8A));
    }
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        placeCard();
    }
    void mousePressEvent(QMouseEvent *event) override {
        // Accepted wherever it lands, so the press does not travel on to the window. Presses that
        // the card's own widgets ignore arrive here as well, hence the test against the card's
        // area.
        event->accept();
        if (!_card->geometry().contains(event->position().toPoint()))
            dismiss();
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Returning false lets the host handle its own resize too.
        if (watched == _host && event->type() == QEvent::Resize) {
            setGeometry(_host->rect());
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            // Escape closes the sheet wherever the focus is; other keys reach the sheet only.
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                // Only the press closes the sheet; the shortcut override and the release are just
                // swallowed, so the widgets beneath do not act on them.
                if (event->type() == QEvent::KeyPress)
                    dismiss();
                return true;
            }
            auto *target = qobject_cast<QWidget *>(watched);
            // Swallows keys meant for other widgets inside the host. Objects that are not widgets,
            // the layer with its children, and other windows get theirs.
            return target && target != this && !isAncestorOf(target) && _host->isAncestorOf(target);
        }
        default:
            return false;
        }
    }

private:
    // The card as tall as its parts need, the text scrolling only when the window leaves no room for all of it.
    void placeCard() {
        // In a window of 800 by 600 the card is 460 wide and at most 568 tall, the inner width is
        // 428 and the text gets 416.
        const int width = qMin(kCardMaxWidth, qMax(0, this->width() - 2 * kOuterMargin));
        const int maxHeight = qMax(0, height() - 2 * kOuterMargin);
        const int inner = width - kCardLeft - kCardRight;
        // The height of everything but the text: 64 pixels of margins and gaps plus the wrapped
        // subject and the button. The subject's height depends on the width, so this is worked out
        // anew on each resize.
        const int fixedPart = kCardTop + _subject->heightForWidth(inner) + kCardSpacing + kBoxTop + kBoxBottom +
                              kCardSpacing + _close->sizeHint().height() + kCardBottom;
        // The upper bound is kept at 40 or more, since qBound needs a maximum that is not below
        // its minimum. In a very low window the text therefore keeps 40 pixels and the card's
        // height is cut below instead.
        const int textHeight =
            qBound(40, _text->heightFor(inner - kBoxLeft - kBoxRight), qMax(40, maxHeight - fixedPart));
        _text->setFixedHeight(textHeight);
        const int cardHeight = qMin(fixedPart + textHeight, maxHeight);
        _card->setFixedSize(width, cardHeight);
        _card->move((this->width() - width) / 2, (height() - cardHeight) / 2);
    }

    QPointer<QWidget> _host;
    std::shared_ptr<Closed> _closed;
    QFrame *_card = nullptr;
    QLabel *_subject = nullptr;
    SharedText *_text = nullptr;
    QPushButton *_close = nullptr;
    bool _dismissed = false;
};
} // namespace

// The host is checked before the old sheet is touched, so a failed call leaves that sheet open. As
// this is a coroutine, the exception reaches the caller when the task is awaited.
QCoro::Task<> ShareSheetPlugin::share(ShareRequest request) {
    QWidget *host = hostWindow();
    if (!host)
        throw std::runtime_error("no window to show the share sheet over");
    // Only a SheetLayer is ever stored in _current, which makes the cast valid. The earlier
    // share() completes once its layer is actually deleted, after this call has gone on.
    if (_current)
        static_cast<SheetLayer *>(_current.data())->dismiss();
    // Held by both this coroutine and the layer, so it outlives the layer whose destructor
    // resolves it.
    auto closed = std::make_shared<Closed>();
    _current = new SheetLayer(host, request, closed);
    co_await *closed;
}
