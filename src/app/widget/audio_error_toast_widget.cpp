/*
 * Draws and lays out the playback error card by hand, with no layout object. setError joins title
 * and message into _fullText, and relayout cuts that text to the free width and places the label
 * and both buttons. A resize runs relayout again from _fullText, so a wider card gets back words
 * that a narrow one had lost. heightForWidth repeats the same width arithmetic, so the two must
 * change together. The text is announced when the card is shown, and when setError changes it
 * while the card is visible.
 */
#include "widget/audio_error_toast_widget.h"

#include "design/my_theme.h"
#include "service/audio_player_service.h"
#include "utils/announcer.h"
#include "widget/text_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>

namespace {
constexpr int kAudioErrorToastPadding = 12;
constexpr int kIconSize = 22;
constexpr int kButtonSize = 36;
constexpr int kGap = 8;
const QColor kCard(0x21, 0x21, 0x21, 235);
const QColor kErrorRed(0xEF, 0x53, 0x50);

// A red circle with an exclamation mark, painted on the card so that it is no node of its own.
void paintErrorMark(QPainter &painter, QPointF topLeft) {
    // The translation would shift whatever is drawn next, so the painter's state is saved here and
    // restored at the end. The round cap turns the single point below the stroke into a round dot.
    painter.save();
    painter.translate(topLeft);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kErrorRed);
    painter.drawEllipse(QRectF(1, 1, kIconSize - 2, kIconSize - 2));
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    const double c = kIconSize / 2.0;
    painter.drawLine(QPointF(c, 6), QPointF(c, 12.5));
    painter.drawPoint(QPointF(c, 16));
    painter.restore();
}

enum class ToastGlyph { refresh, close };

QIcon toastGlyphIcon(ToastGlyph glyph) {
    const int size = 22;
    const qreal dpr = 2.0;
    // The pixmap has 44 x 44 real pixels but a ratio of 2, so the drawing below works in 22 x 22
    // logical units. The ratio has to be set before the painter is opened on it.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (glyph == ToastGlyph::close) {
        painter.drawLine(QPointF(6, 6), QPointF(16, 16));
        painter.drawLine(QPointF(16, 6), QPointF(6, 16));
    } else {
        const QRectF arc(4.5, 4.5, 13, 13);
        // Angles count in sixteenths of a degree, counterclockwise from the right: the arc starts
        // at 60 degrees and runs 290, which leaves a gap of 70 degrees at the upper right for the
        // arrow head.
        painter.drawArc(arc, 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(14.5, 2.5);
        head.lineTo(15.5, 7.5);
        head.lineTo(10.5, 7.5);
        painter.drawPath(head);
    }
    painter.end();
    return QIcon(pixmap);
}

QToolButton *cardButton(const QString &label, const QString &name, ToastGlyph glyph, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIcon(toastGlyphIcon(glyph));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The radius of 18px is half of kButtonSize, which makes the hover and pressed backgrounds
    // full circles; change both together.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: transparent; }"
                                         "QToolButton:hover { background: rgba(255, 255, 255, 30); }"
                                         "QToolButton:pressed { background: rgba(255, 255, 255, 50); }"));
    return button;
}

// The text broken into lines of width, at most maxLines; the last shown line ends with an ellipsis when text
// goes on.
QString elideToLines(const QString &text, const QFont &font, int width, int maxLines) {
    if (width <= 0)
        return {};
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just the part that wraps onto
        // it. That lets elidedText see that the text goes on and add the ellipsis; a rest that
        // fits comes back unchanged.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space at which the line was broken, so it doesn't shift the shown
        // line.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}
} // namespace

AudioErrorToastWidget::AudioErrorToastWidget(QWidget *parent)
    : QWidget(parent), _text(makePlainLabel(this)),
      _retry(cardButton(QStringLiteral("重试"), QStringLiteral("retryButton"), ToastGlyph::refresh, this)),
      _close(cardButton(QStringLiteral("关闭"), QStringLiteral("closeButton"), ToastGlyph::close, this)) {
    setObjectName(QStringLiteral("audioErrorToast"));
    setAttribute(Qt::WA_StyledBackground, false);
    _text->setObjectName(QStringLiteral("errorText"));
    // The line breaks come from elideToLines. Wrapping by the label as well could add lines that
    // heightForWidth didn't count.
    _text->setWordWrap(false);
    QFont font = MyTheme::getInstance().lightTheme.font(TextRole::bodyMedium);
    _text->setFont(font);
    QPalette palette = _text->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    _text->setPalette(palette);
    // The callback is looked up at the click, so it can be set or replaced at any time after
    // construction. Calling an empty std::function would throw, hence the check.
    connect(_retry, &QToolButton::clicked, this, [this] {
        if (_onRetry)
            _onRetry();
    });
    connect(_close, &QToolButton::clicked, this, [this] {
        if (_onClose)
            _onClose();
    });
}

void AudioErrorToastWidget::setError(const LoadingError &error) {
    const QString text = error.title + QStringLiteral(": ") + error.message;
    // Compared before _fullText is overwritten. Setting the same error again lays the card out but
    // doesn't read it out twice, and a hidden card leaves the announcement to showEvent.
    const bool changed = text != _fullText;
    _fullText = text;
    _text->setAccessibleName(_fullText);
    relayout();
    if (changed && isVisible())
        announce();
}

QString AudioErrorToastWidget::shownText() const {
    return _text->text();
}

int AudioErrorToastWidget::heightForWidth(int width) const {
    // At a width of 360 this gives 360 - 24 - 22 - 24 - 72 = 218, the same as relayout's 268 - 8 -
    // 42. With a line spacing of 20, two lines then need max(36, 40) + 24 = 64, and one line needs
    // 60 because the buttons are taller than the text.
    const int textWidth = width - 2 * kAudioErrorToastPadding - kIconSize - 3 * kGap - 2 * kButtonSize;
    const QString shown = elideToLines(_fullText, _text->font(), qMax(1, textWidth), kMaxLines);
    const int lines = qMax(1, int(shown.count(QLatin1Char('\n'))) + 1);
    const int textHeight = lines * _text->fontMetrics().lineSpacing();
    return qMax(kButtonSize, textHeight) + 2 * kAudioErrorToastPadding;
}

QSize AudioErrorToastWidget::sizeHint() const {
    return {360, heightForWidth(360)};
}

void AudioErrorToastWidget::relayout() {
    const int h = height();
    const int textLeft = kAudioErrorToastPadding + kIconSize + kGap;
    // The buttons are anchored to the right edge and keep their size, so a narrow card takes the
    // space from the text, down to a width of 1.
    const int buttonsLeft = width() - kAudioErrorToastPadding - 2 * kButtonSize - kGap;
    const int textWidth = qMax(1, buttonsLeft - kGap - textLeft);
    _text->setText(elideToLines(_fullText, _text->font(), textWidth, kMaxLines));
    _text->setGeometry(textLeft, kAudioErrorToastPadding, textWidth, qMax(0, h - 2 * kAudioErrorToastPadding));
    _text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _retry->move(buttonsLeft, (h - kButtonSize) / 2);
    _close->move(buttonsLeft + kButtonSize + kGap, (h - kButtonSize) / 2);
}

void AudioErrorToastWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void AudioErrorToastWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    announce();
}

void AudioErrorToastWidget::announce() {
    // setError always puts ": " into the text, so it is empty only while no error has been set.
    if (_fullText.isEmpty())
        return;
    Announcer::announce(this, _fullText);
}

void AudioErrorToastWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCard);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    paintErrorMark(painter, QPointF(kAudioErrorToastPadding, (height() - kIconSize) / 2.0));
}
