/*
 * Draws and lays out the pieces of an album page: the header with its folding description, the
 * play bar, the attachment button with its menu, the episode row's divider, and the list's state
 * block and footer. RecColDetailsClasses::forSize turns a window size into one set of measures,
 * which setClasses hands to the header and the bar; setState hands the album to the header, which
 * passes text and expansion on to the description. Clicks travel the other way as signals, and the
 * toggle and the order switch change only when their setters are called. Header and description
 * work out their height in heightFor with the same sums their _place uses, so the two must be
 * changed together.
 */
#include "screen/program/rec_col_details_parts.h"

#include "cw/web_scroll_refresher.h"
#include "design/my_theme.h"
#include "screen/program/program_details_parts.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/image_utils.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"
#include "widget/circular_progress_indicator.h"
#include "widget/text_label.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
const QColor kRecColDescriptionGrey(0x75, 0x75, 0x75);
const QColor kRecColPodcastGrey(0x61, 0x61, 0x61);
const QColor kRecColStatGrey(0x9E, 0x9E, 0x9E);
const QColor kRecColDivider(0xE0, 0xE0, 0xE0);
const char *const kRecColListenerIcon = ":/images/recommend/ic_home_listener.webp";
const char *const kRecColFolderIcon = ":/images/recommend/ic_collection_rec_folder.webp";
const char *const kRecColPlayIcon = ":/images/recommend/ic_home_rec_play.webp";
const char *const kRecColOrderIcon = ":/images/recommend/ic_player_oder.webp";
constexpr int kRecColSide = 15;
constexpr int kRecColCoverGap = 12;
constexpr int kRecColLoadingHeight = 200;
constexpr int kRecColHeaderBottom = 16;
constexpr int kRecColStatIcon = 14;

// Starts from the theme's bodyMedium font so that family and other traits follow the theme, and
// replaces only size and weight. Qt accepts only pixel sizes above zero, which is why callers that
// subtract from a size clamp it to 1 first.
QFont recColFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Gives a label its text colour. Its foreground role is pinned: inside a scroll view's viewport a label would
// otherwise take the base role's text colour and ignore its window text.
void recColTint(QWidget *label, const QColor &color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
}

// An SVG picture of the app's resources at size, in its own colours, sharp at the pixel ratio; drawn once per
// size and ratio, so painting the bar never parses the drawing again.
QImage recColPicture(const QString &path, QSize size, qreal dpr) {
    // Shared by all buttons that paint pictures and held until the program ends. There is no lock,
    // so calls belong on the GUI thread, where the paint events run.
    static QHash<QString, QImage> drawn;
    const QString key = QStringLiteral("%1@%2x%3@%4").arg(path).arg(size.width()).arg(size.height()).arg(dpr);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    QImageReader reader(path);
    // The size is in device pixels and has to be set before read(), so that the picture is decoded
    // at that size. A 20 by 20 picture at ratio 1.5 is read as 30 by 30.
    reader.setScaledSize((QSizeF(size) * dpr).toSize());
    QImage image = reader.read();
    // With the ratio set, the larger image counts as its logical size again, so a 30 pixel image
    // at 1.5 measures 20.
    image.setDevicePixelRatio(dpr);
    // A picture that could not be read is kept as a null image as well, so later paints do not try
    // the file again.
    drawn.insert(key, image);
    return image;
}

// The description's text with its paragraph breaks as line separators, which the text layout breaks at.
QString recColLayoutText(const QString &text) {
    QString out = text;
    // The two-character break goes first; otherwise the next replacement would take only its line
    // feed and leave a stray carriage return in the text. "a\r\nb" becomes three characters, with
    // one separator in the middle.
    out.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

// The description's lines at a width: every line, or at most maxLines with the last cut by an ellipsis when
// text remains.
QStringList recColDescriptionLines(const QString &text, const QFont &font, int width, int maxLines) {
    QStringList lines;
    // Without text or room there are no lines at all, which the height sums then count as zero.
    if (text.isEmpty() || width <= 0)
        return lines;
    const QString laid = recColLayoutText(text);
    QTextLayout layout(laid, font);
    QTextOption option;
    // Lines break between words where they can, and inside a word that is wider than the whole
    // column, so a long unbroken string does not run past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF metrics(font);
    for (;;) {
        // An invalid line means the text is used up, which is how the loop ends when no line limit
        // stops it.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Setting the width is what fills the line, so its start and length may be read only after
        // this call.
        line.setLineWidth(width);
        QString shown = laid.mid(line.textStart(), line.textLength());
        // A separator is counted in the line it ends and must not be drawn. An empty paragraph
        // leaves an empty string here, which still takes one line's height.
        shown.remove(QChar::LineSeparator);
        // True only on the last permitted line with text left over. With maxLines 3 this is the
        // pass where two lines are stored already; if the third line ends exactly at the end of
        // the text, it is kept as it is. A maxLines of 0 means no limit.
        if (maxLines > 0 && lines.size() + 1 == maxLines && line.textStart() + line.textLength() < laid.size()) {
            // The whole remainder is offered to the elider, not just this line, so that there is
            // something to cut. Its breaks turn into spaces because the result is one line; a
            // remainder that fits the width once joined comes back without an ellipsis.
            QString rest = laid.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            // Leaves the loop, not the function, so that endLayout still closes the layout.
            break;
        }
        lines << shown;
    }
    layout.endLayout();
    return lines;
}

// "展开" with a down arrow, or "收起" with an up arrow, in the primary colour.
class RecColToggleLabel : public ProgramPaintedButton {
public:
    explicit RecColToggleLabel(QWidget *parent) : ProgramPaintedButton(parent) {
        setObjectName(QStringLiteral("descriptionToggle"));
        makeAccessibleLeafButton(this);
        setExpanded(false, 14);
    }
    // Takes the description's font size; the label itself is drawn one pixel smaller. Both the
    // wording and the size change the hint, so whoever places the button must ask for sizeHint
    // again afterwards.
    void setExpanded(bool expanded, int fontSize) {
        _expanded = expanded;
        _fontSize = fontSize;
        setText(expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
        setAccessibleName(text());
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(recColFont(qMax(1, _fontSize - 1)));
        // Text, a gap of 2 and the 16 pixel arrow, the same figures paintEvent uses. The height
        // does not fall below 20, even with a small font.
        return {metrics.horizontalAdvance(text()) + 2 + 16, qMax(20, metrics.height() + 4)};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = lightPrimary();
        const QFont font = recColFont(qMax(1, _fontSize - 1));
        painter.setFont(font);
        painter.setPen(primary);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        painter.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        const int arrow = 16;
        painter.drawPixmap(QPoint(textWidth + 2, (height() - arrow) / 2),
                           LineIcons::pixmap(_expanded ? LineIcons::Shape::chevronUp : LineIcons::Shape::chevronDown,
                                             arrow, primary, devicePixelRatioF()));
        // The base class's painting is not called here, so keyboard focus gets a frame of its own.
        // The rectangle is one pixel smaller because a one pixel outline would otherwise fall
        // outside the right and bottom edges.
        if (hasFocus()) {
            painter.setPen(QPen(primary, 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

private:
    bool _expanded = false;
    int _fontSize = 14;
};

// The play-all button: the play picture and the bold "播放全部".
class RecColPlayAllButton : public ProgramPaintedButton {
public:
    explicit RecColPlayAllButton(QWidget *parent) : ProgramPaintedButton(parent) {
        setObjectName(QStringLiteral("playAllButton"));
        setText(QStringLiteral("播放全部"));
        setAccessibleName(text());
        makeAccessibleLeafButton(this);
    }
    void setIconSide(int side) {
        _iconSide = side;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // Matches the positions in paintEvent: with a picture of 16, it spans 2 to 18, the text
        // starts at 24, and 6 pixels stay free after it.
        return {_iconSide + 6 + QFontMetrics(recColFont(15, QFont::Bold)).horizontalAdvance(text()) + 8, 36};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pointer and keyboard focus share one faint tint, so the button shows where it is with
        // either.
        if (_hovered || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 14));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QSize side(_iconSide, _iconSide);
        painter.drawImage(QRectF(QPointF(2, (height() - _iconSide) / 2.0), QSizeF(side)),
                          recColPicture(QString::fromLatin1(kRecColPlayIcon), side, devicePixelRatioF()));
        painter.setFont(recColFont(15, QFont::Bold));
        painter.setPen(AppUtils::textColor(this));
        painter.drawText(QRect(_iconSide + 8, 0, width() - _iconSide - 8, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    int _iconSide = 16;
};

// The order switch: the order picture, upright while the episodes run last-first and turned round otherwise.
class RecColOrderButton : public ProgramPaintedButton {
public:
    explicit RecColOrderButton(QWidget *parent) : ProgramPaintedButton(parent) {
        setObjectName(QStringLiteral("orderButton"));
        // The checked state stores the order: checked means last-first. The painting reads it back
        // through isChecked().
        setCheckable(true);
        makeAccessibleLeafButton(this);
        setFlashback(false);
    }
    void setFlashback(bool flashback) {
        // setChecked does not emit clicked, so setting the order from outside does not return as
        // another orderClicked from the play bar.
        setChecked(flashback);
        const QString label = flashback ? QStringLiteral("倒序播放,已开启") : QStringLiteral("正序播放,已开启");
        setAccessibleName(label);
        setToolTip(label);
        update();
    }
    // The box is the area that takes clicks, the picture the smaller drawing centred in it, for
    // example 48 and 20 in portrait.
    void setSides(int box, int picture) {
        _picture = picture;
        setFixedSize(box, box);
        update();
    }
    int pictureSide() const { return _picture; }

protected:
    // A checkable button would flip itself on each click. Emptying this step leaves a click as a
    // mere request, and the picture turns only once setFlashback confirms the new order.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_hovered || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 14));
            painter.drawEllipse(QRectF(rect()));
        }
        // Moves the origin to the middle so that the half turn keeps the picture in place; it is
        // then drawn from minus half its side.
        painter.translate(width() / 2.0, height() / 2.0);
        if (!isChecked())
            painter.rotate(180);
        const QSize side(_picture, _picture);
        painter.drawImage(QRectF(QPointF(-_picture / 2.0, -_picture / 2.0), QSizeF(side)),
                          recColPicture(QString::fromLatin1(kRecColOrderIcon), side, devicePixelRatioF()));
    }

private:
    int _picture = 20;
};

// One line of the attachment menu: the kind's icon, the name and, when any, the description under it.
class RecColAttachmentLine : public QWidget {
public:
    // Stands in for a plain menu entry. The action is kept because a release on this widget has to
    // trigger it by hand.
    RecColAttachmentLine(const AttachmentsBean &attachment, QWidgetAction *action) : _action(action) {
        setFixedHeight(RecColAttachmentButton::kMenuItemHeight);
        setMinimumWidth(200);
        setMaximumWidth(320);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 16, 0);
        row->setSpacing(12);
        auto *icon = makePlainLabel(this);
        // The icon comes from the real name, so an attachment without one gets the generic icon
        // although a substitute name is shown.
        const QString name = attachment.name.value_or(QString());
        icon->setPixmap(
            LineIcons::pixmap(RecColAttachmentButton::iconFor(name), 24, lightPrimary(), devicePixelRatioF()));
        hideFromAccessibility(icon);
        row->addWidget(icon);
        auto *column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // This stretch and its twin below centre the text in the fixed height, whether it is one
        // line or two.
        column->addStretch(1);
        const QString shownName = RecColAttachmentButton::shownNameOf(attachment);
        _name = makePlainLabel(this);
        _name->setFont(recColFont(14));
        // Cut at 250 pixels so that a line stays within its maximum of 320: 12 margin, 24 icon, 12
        // gap, 250 text and 16 margin make 314.
        _name->setText(QFontMetrics(_name->font()).elidedText(shownName, Qt::ElideRight, 250));
        column->addWidget(_name);
        const QString description = attachment.description.value_or(QString());
        if (!description.isEmpty()) {
            auto *under = makePlainLabel(this);
            under->setFont(recColFont(12));
            under->setText(QFontMetrics(under->font()).elidedText(description, Qt::ElideRight, 250));
            recColTint(under, kRecColStatGrey);
            column->addWidget(under);
        }
        column->addStretch(1);
        row->addLayout(column, 1);
        // The uncut name goes to accessibility and, through shownName(), to the action, so
        // shortening affects only what is drawn.
        setAccessibleName(shownName);
        _shownName = shownName;
    }
    QString shownName() const { return _shownName; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A press that slides off the line before release chooses nothing.
        if (rect().contains(event->position().toPoint()))
            _action->trigger();
    }
    void enterEvent(QEnterEvent *) override {
        // A plain widget paints its palette's window colour only while this flag is set, so
        // switching the flag off on leaving is enough to clear the highlight.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0, 0, 0, 14));
        setPalette(p);
    }
    void leaveEvent(QEvent *) override { setAutoFillBackground(false); }

private:
    QWidgetAction *_action;
    QLabel *_name;
    QString _shownName;
};
} // namespace

// ---- classes ----

RecColDetailsClasses RecColDetailsClasses::forSize(QSize size) {
    // Picks one of three sets of measures. A size of 420 by 800 is portrait with a 120 cover and a
    // title of 20; 1280 by 720 is landscape with a 100 cover; 900 by 500 is short landscape with
    // an 80 cover and no statistics. A square counts as portrait, since landscape needs a strictly
    // greater width. In portrait the width only enlarges the fonts, and a short height changes
    // none of the measures.
    RecColDetailsClasses c;
    c.landscape = size.width() > size.height();
    c.wide = size.width() > 600;
    c.shortHeight = size.height() < 600;
    if (!c.landscape) {
        c.coverSide = 120;
        c.titleSize = c.wide ? 22 : 20;
        c.titleLines = 6;
        c.showStats = true;
        c.playBarHeight = 60;
        c.orderBox = 48;
        c.orderPicture = 20;
        c.descriptionFont = c.wide ? 15 : 14;
        c.podcastLogo = 20;
        c.playIcon = 16;
        c.headerTopPadding = 56 + 16;
    } else if (!c.shortHeight) {
        c.coverSide = 100;
        c.titleSize = 18;
        c.titleLines = 2;
        c.showStats = true;
        c.playBarHeight = 50;
        c.orderBox = 40;
        c.orderPicture = 18;
        c.descriptionFont = 13;
        c.podcastLogo = 16;
        c.playIcon = 14;
        c.headerTopPadding = 56 + 12;
    } else {
        c.coverSide = 80;
        c.titleSize = 16;
        c.titleLines = 2;
        c.showStats = false;
        c.playBarHeight = 40;
        c.orderBox = 32;
        c.orderPicture = 16;
        c.descriptionFont = 12;
        c.podcastLogo = 16;
        c.playIcon = 14;
        c.headerTopPadding = 56 + 8;
    }
    return c;
}

// ---- description ----

RecColDescription::RecColDescription(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("albumDescription"));
    _font = recColFont(14);
    auto *toggle = new RecColToggleLabel(this);
    _toggle = toggle;
    // The click is only passed on. The text unfolds when the owner answers with setExpanded, which
    // keeps the owner's flag and this widget in step.
    connect(_toggle, &QAbstractButton::clicked, this, &RecColDescription::toggleRequested);
    _fadeTimer.setSingleShot(false);
    connect(&_fadeTimer, &QTimer::timeout, this, [this] {
        // The repeating timer stops itself once the fade is complete, and a start of -1 marks that
        // none is running. The update after it paints the last frame at full strength.
        if (fadeProgress() >= 1.0) {
            _fadeTimer.stop();
            _fadeStartMs = -1;
        }
        update();
    });
    _place();
}

QAbstractButton *RecColDescription::toggle() const {
    return _toggle;
}

void RecColDescription::setText(const QString &text) {
    if (text == _text)
        return;
    _text = text;
    // Laid-out lines are filed by width and line limit only, so a change of text or font must
    // empty them or stale lines would be shown.
    _laidOut.clear();
    setAccessibleName(text);
    _place();
    update();
}

void RecColDescription::setFontSize(int pixelSize) {
    if (_font.pixelSize() == pixelSize)
        return;
    _font = recColFont(pixelSize);
    _laidOut.clear();
    // The toggle's size follows the font and has to be current before _place reads its hint.
    static_cast<RecColToggleLabel *>(_toggle)->setExpanded(_expanded, pixelSize);
    _place();
    update();
}

// Switches form at once for height and placing; only the drawn text fades. A switch during a fade
// starts a new fade from zero.
void RecColDescription::setExpanded(bool expanded) {
    if (expanded == _expanded)
        return;
    // Remembers the form that is fading out, which paintEvent still needs after _expanded is
    // overwritten.
    _fadingFromExpanded = _expanded;
    _expanded = expanded;
    static_cast<RecColToggleLabel *>(_toggle)->setExpanded(expanded, _font.pixelSize());
    _fadeStartMs = AppClock::instance().monotonicMs();
    AppClock::instance().start(_fadeTimer, std::chrono::milliseconds(16));
    _place();
    update();
}

// Runs from 0 to 1 over kFadeMs, so half that time gives 0.5. The clamp holds it at 1 when a frame
// comes late, and without a running fade it is 1.
double RecColDescription::fadeProgress() const {
    if (_fadeStartMs < 0)
        return 1.0;
    return std::clamp(double(AppClock::instance().monotonicMs() - _fadeStartMs) / kFadeMs, 0.0, 1.0);
}

// The step may be a fraction. It is added up unrounded, and only the total height is rounded up,
// so the error does not grow with the number of lines.
double RecColDescription::_lineStep() const {
    return _font.pixelSize() * kLineHeight;
}

// Lays out a width and limit once and answers from the store afterwards. The result refers into
// that store, which a later call may empty, so use or copy it before asking again. A limit of 0
// gives every line.
const QStringList &RecColDescription::_linesAt(int width, int maxLines) const {
    const QPair<int, int> key(width, maxLines);
    auto it = _laidOut.constFind(key);
    if (it == _laidOut.constEnd()) {
        // A window dragged through many widths leaves no long trail behind.
        if (_laidOut.size() >= 16)
            _laidOut.clear();
        it = _laidOut.insert(key, recColDescriptionLines(_text, _font, width, maxLines));
    }
    return *it;
}

int RecColDescription::lineCount(int width) const {
    return int(_linesAt(width, 0).size());
}

bool RecColDescription::needsToggle(int width) const {
    // One line past the collapsed ones tells: the rest of a long text need not be laid out.
    return _linesAt(width, kCollapsedLines + 1).size() > kCollapsedLines;
}

QStringList RecColDescription::_lines(bool expanded, int width) const {
    return _linesAt(width, expanded ? 0 : kCollapsedLines);
}

// A text short enough to need no toggle is shown in its collapsed form even when the expanded flag
// is set.
QStringList RecColDescription::shownLines() const {
    return _lines(_expanded && needsToggle(), width());
}

// Answers for a width the widget need not have yet, so the header can plan with it. With three
// lines at a step of 22.4, the text takes 67.2, rounded up to 68; a toggle 20 high and the gap of
// 4 make 92.
int RecColDescription::heightFor(int width) const {
    if (_text.isEmpty())
        return 0;
    const bool toggleable = needsToggle(width);
    const int lines = int(_lines(_expanded && toggleable, width).size());
    int height = int(std::ceil(lines * _lineStep()));
    if (toggleable)
        height += 4 + _toggle->sizeHint().height();
    return height;
}

// Puts the toggle under the text of the current form, or hides it when everything fits. It depends
// on width, text, font and form, so each change of one of them ends here.
void RecColDescription::_place() {
    const bool toggleable = needsToggle();
    _toggle->setVisible(toggleable);
    if (!toggleable)
        return;
    const int lines = int(_lines(_expanded, width()).size());
    const QSize hint = _toggle->sizeHint();
    _toggle->setGeometry(0, int(std::ceil(lines * _lineStep())) + 4, hint.width(), hint.height());
}

void RecColDescription::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

// Makes the text itself act like the toggle, but only where there is something to unfold.
void RecColDescription::tap() {
    if (needsToggle())
        emit toggleRequested();
}

void RecColDescription::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QWidget::mouseReleaseEvent(event);
}

void RecColDescription::paintEvent(QPaintEvent *) {
    if (_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(_font);
    const bool toggleable = needsToggle();
    const double step = _lineStep();
    const double lineHeight = QFontMetricsF(_font).height();
    // The drawing stops where the current form's text ends. While the text folds up, the longer
    // form that fades out is cut there instead of running over the toggle.
    const int textBottom = toggleable ? _toggle->y() - 4 : height();
    painter.setClipRect(QRect(0, 0, width(), textBottom));
    const auto drawForm = [&](bool expanded, double opacity) {
        if (opacity <= 0)
            return;
        painter.setOpacity(opacity);
        painter.setPen(kRecColDescriptionGrey);
        // Centres the font's own height in the line step: a step of 22 with a font height of 18
        // starts 2 pixels down.
        double y = (step - lineHeight) / 2;
        for (const QString &line : _lines(expanded && toggleable, width())) {
            painter.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += step;
        }
    };
    // Crossfades the two forms: at 0.25 the old one is drawn at 0.75 and the new one over it at
    // 0.25. Without a toggle both forms are the same, so the text is drawn once at full opacity.
    const double t = fadeProgress();
    if (t < 1.0 && toggleable)
        drawForm(_fadingFromExpanded, 1.0 - t);
    drawForm(_expanded, t < 1.0 && toggleable ? t : 1.0);
}

// ---- header ----

RecColDetailsHeader::RecColDetailsHeader(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("albumHeader"));
    _loadingBox = new QWidget(this);
    _loadingBox->setObjectName(QStringLiteral("albumLoading"));
    _loadingBox->setAccessibleName(QStringLiteral("正在加载"));
    _spinner = new CircularProgressIndicator(lightPrimary(), 3, _loadingBox);
    _spinner->setFixedSize(32, 32);
    _name = new ProgramLinesLabel(this);
    _name->setObjectName(QStringLiteral("albumName"));
    recColTint(_name, AppUtils::textColor(this));
    _description = new RecColDescription(this);
    connect(_description, &RecColDescription::toggleRequested, this, &RecColDetailsHeader::descriptionToggleRequested);
    _podcastName = makePlainLabel(this);
    _podcastName->setObjectName(QStringLiteral("podcastName"));
    recColTint(_podcastName, kRecColPodcastGrey);
    _stats = new QWidget(this);
    _stats->setObjectName(QStringLiteral("albumStats"));
    auto *stats = new QHBoxLayout(_stats);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSpacing(4);
    const QSize iconSize(kRecColStatIcon, kRecColStatIcon);
    _listenerIcon = new AssetImage(QString::fromLatin1(kRecColListenerIcon), iconSize, _stats);
    hideFromAccessibility(_listenerIcon);
    _playedCount = makePlainLabel(_stats);
    _playedCount->setObjectName(QStringLiteral("playedCount"));
    _folderIcon = new AssetImage(QString::fromLatin1(kRecColFolderIcon), iconSize, _stats);
    hideFromAccessibility(_folderIcon);
    _episodeCount = makePlainLabel(_stats);
    _episodeCount->setObjectName(QStringLiteral("episodeCount"));
    for (QLabel *label : {_playedCount, _episodeCount}) {
        recColTint(label, kRecColStatGrey);
        label->setFont(recColFont(12));
    }
    stats->addWidget(_listenerIcon);
    stats->addWidget(_playedCount);
    stats->addSpacing(16);
    stats->addWidget(_folderIcon);
    stats->addWidget(_episodeCount);
    stats->addStretch(1);
    // The signal reports pictures loaded for anyone, so only the two addresses shown here cause a
    // repaint. The empty check matters because a header without pictures holds empty addresses
    // itself.
    connect(&ImageUtils::getInstance(), &ImageUtils::pictureReady, this, [this](const QString &url, QSize) {
        if (!url.isEmpty() && (url == _coverUrl || url == _podcastLogoUrl))
            update();
    });
    // Measures must come before the state: this call creates the cover and logo widgets that
    // _place uses without a null check. The size is a portrait default until the owner sets the
    // real one.
    setClasses(RecColDetailsClasses::forSize({420, 800}));
    setState({});
}

void RecColDetailsHeader::setClasses(const RecColDetailsClasses &classes) {
    // Compared before _classes is overwritten, since afterwards old and new would be equal. A
    // missing widget counts as changed, which covers the first call.
    const bool logoChanged = classes.podcastLogo != _classes.podcastLogo || !_podcastLogo;
    const bool coverChanged = classes.coverSide != _classes.coverSide || !_cover;
    _classes = classes;
    _name->setFont(recColFont(classes.titleSize, QFont::Bold));
    _name->setLines(classes.titleLines);
    _description->setFontSize(classes.descriptionFont);
    _podcastName->setFont(recColFont(classes.landscape ? 12 : 13));
    if (coverChanged)
        _replaceCover(_coverUrl);
    if (logoChanged)
        _replacePodcastLogo(_podcastLogoUrl);
    _place();
    emit heightChanged();
}

void RecColDetailsHeader::setState(const RecColHeaderState &state) {
    // The very first call goes through even when the state equals the default, so the texts are
    // filled in once.
    if (state == _state && _stateShown)
        return;
    _stateShown = true;
    _state = state;
    // With no album the parts are filled from an empty record, so nothing of an earlier album
    // stays behind.
    const AlbumBean album = state.album.value_or(AlbumBean{});
    _name->setText(album.name.value_or(QString()));
    _name->setAccessibleName(_name->text());
    _description->setText(album.description.value_or(QString()));
    _description->setExpanded(state.descExpanded);
    const QString podcastName = album.podcast ? album.podcast->name.value_or(QString()) : QString();
    _podcastFullName = podcastName.isEmpty() ? QStringLiteral(" ") : podcastName;
    _podcastName->setAccessibleName(_podcastFullName);
    _playedCount->setText(album.playedCountStr.value_or(QString()));
    _episodeCount->setText(QStringLiteral("共") + QString::number(album.episodeCount) + QStringLiteral("节"));
    const QString cover = album.logoFullUrl.value_or(QString());
    // Picture widgets are rebuilt only for a new address, so other changes of state, such as
    // unfolding the description, leave the cover alone.
    if (cover != _coverUrl || !_cover)
        _replaceCover(cover);
    const QString logo = album.podcast ? album.podcast->logoFullUrl.value_or(QString()) : QString();
    if (logo != _podcastLogoUrl || !_podcastLogo)
        _replacePodcastLogo(logo);
    _place();
    // Tells the owner to ask heightFor again; the header does not resize itself.
    emit heightChanged();
}

// Replaces the whole widget, as address and side are given when it is made. The header becomes its
// parent and so its owner, and the old one is deleted first.
void RecColDetailsHeader::_replaceCover(const QString &url) {
    delete _cover;
    _coverUrl = url;
    const double side = _classes.coverSide;
    _cover = ImageUtils::getInstance().normalImageWidget(url, side, 8, side);
    _cover->setParent(this);
    _cover->setObjectName(QStringLiteral("albumCover"));
    hideFromAccessibility(_cover);
    // Changing the parent hides a widget, so it has to be shown again; _place then decides whether
    // it stays visible.
    _cover->show();
}

void RecColDetailsHeader::_replacePodcastLogo(const QString &url) {
    delete _podcastLogo;
    _podcastLogoUrl = url;
    const double side = _classes.podcastLogo;
    _podcastLogo = ImageUtils::getInstance().normalImageWidget(url, side, side / 2, side);
    _podcastLogo->setParent(this);
    _podcastLogo->setObjectName(QStringLiteral("podcastLogo"));
    hideFromAccessibility(_podcastLogo);
    _podcastLogo->show();
}

// The spinner stands only for a first load. When an album is already there, loading it again keeps
// it on screen.
bool RecColDetailsHeader::showsSpinner() const {
    return _state.albumLoading && !_state.album;
}

// What remains beside the cover: a width of 420 in portrait gives 420 - 30 - 120 - 12 = 258. Very
// narrow widths give 1, so the text layouts do not get zero or less.
int RecColDetailsHeader::_columnWidth(int width) const {
    return qMax(1, width - 2 * kRecColSide - _classes.coverSide - kRecColCoverGap);
}

// The taller of cover and text column decides. In portrait a column of 100 beside the 120 cover
// gives 72 + 120 + 16 = 208, and the loading form 72 + 200 = 272.
int RecColDetailsHeader::heightFor(int width) const {
    if (showsSpinner())
        return _classes.headerTopPadding + kRecColLoadingHeight;
    const int column = _columnWidth(width);
    int y = _name->heightFor(column);
    const int description = _description->heightFor(column);
    if (description > 0)
        y += 6 + description;
    y += 8 + qMax(_classes.podcastLogo, QFontMetrics(_podcastName->font()).height());
    if (_classes.showStats)
        y += 8 + qMax(kRecColStatIcon, QFontMetrics(_playedCount->font()).height());
    return _classes.headerTopPadding + qMax(_classes.coverSide, y) + kRecColHeaderBottom;
}

void RecColDetailsHeader::_place() {
    const bool loading = showsSpinner();
    _loadingBox->setVisible(loading);
    // Shows or hides all parts together first; the description and the statistics may be hidden
    // again further down, so this must come before them.
    for (QWidget *part : {_cover, static_cast<QWidget *>(_name), static_cast<QWidget *>(_description), _podcastLogo,
                          static_cast<QWidget *>(_podcastName), _stats})
        part->setVisible(!loading);
    const int top = _classes.headerTopPadding;
    if (loading) {
        _loadingBox->setGeometry(0, top, width(), kRecColLoadingHeight);
        _spinner->move((width() - _spinner->width()) / 2, (kRecColLoadingHeight - _spinner->height()) / 2);
        return;
    }
    _cover->setGeometry(kRecColSide, top, _classes.coverSide, _classes.coverSide);
    const int x = kRecColSide + _classes.coverSide + kRecColCoverGap;
    const int column = _columnWidth(width());
    int y = top;
    const int nameHeight = _name->heightFor(column);
    _name->setGeometry(x, y, column, nameHeight);
    y += nameHeight;
    const int descriptionHeight = _description->heightFor(column);
    // An empty description gives up its gap of 6 as well, just as in heightFor.
    _description->setVisible(descriptionHeight > 0);
    if (descriptionHeight > 0) {
        y += 6;
        _description->setGeometry(x, y, column, descriptionHeight);
        y += descriptionHeight;
    }
    y += 8;
    const int nameLine = QFontMetrics(_podcastName->font()).height();
    // Logo and name share a row as high as the taller one, each centred in it: a logo of 20 beside
    // a text line of 18 moves the name down by 1.
    const int row = qMax(_classes.podcastLogo, nameLine);
    _podcastLogo->setGeometry(x, y + (row - _classes.podcastLogo) / 2, _classes.podcastLogo, _classes.podcastLogo);
    const int nameX = x + _classes.podcastLogo + 6;
    _podcastName->setGeometry(nameX, y + (row - nameLine) / 2, qMax(1, x + column - nameX), nameLine);
    // Shortened from the full name on each placing, so that a wider window brings the cut part
    // back.
    _podcastName->setText(
        QFontMetrics(_podcastName->font()).elidedText(_podcastFullName, Qt::ElideRight, qMax(1, x + column - nameX)));
    y += row;
    _stats->setVisible(_classes.showStats);
    if (_classes.showStats) {
        y += 8;
        const int statHeight = qMax(kRecColStatIcon, QFontMetrics(_playedCount->font()).height());
        _stats->setGeometry(x, y, column, statHeight);
    }
}

void RecColDetailsHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
    // Signals only while the height does not match the width. An owner that answers by setting
    // heightFor(width()) causes one more resize, which finds both equal and ends there.
    if (heightFor(width()) != height())
        emit heightChanged();
}

// ---- play bar ----

RecColPlayBar::RecColPlayBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("albumPlayBar"));
    _playAll = new RecColPlayAllButton(this);
    _order = new RecColOrderButton(this);
    connect(_playAll, &QAbstractButton::clicked, this, &RecColPlayBar::playAllClicked);
    connect(_order, &QAbstractButton::clicked, this, &RecColPlayBar::orderClicked);
    setClasses(RecColDetailsClasses::forSize({420, 800}));
}

void RecColPlayBar::setClasses(const RecColDetailsClasses &classes) {
    _classes = classes;
    // The casts rely on the constructor having made exactly these two classes. Icon side, box and
    // bar height are all set before _place, which reads them.
    static_cast<RecColPlayAllButton *>(_playAll)->setIconSide(classes.playIcon);
    static_cast<RecColOrderButton *>(_order)->setSides(classes.orderBox, classes.orderPicture);
    setFixedHeight(classes.playBarHeight);
    _place();
}

void RecColPlayBar::setFlashback(bool flashback) {
    static_cast<RecColOrderButton *>(_order)->setFlashback(flashback);
}

void RecColPlayBar::_place() {
    const QSize play = _playAll->sizeHint();
    // The button starts 2 pixels left of the margin because its picture is drawn 2 pixels in,
    // which puts the picture at 15, level with the header's cover. In a bar of 60 the 36 high
    // button sits at 12.
    _playAll->setGeometry(kRecColSide - 2, (height() - play.height()) / 2, play.width(), play.height());
    _order->move(width() - kRecColSide - _order->width(), (height() - _order->height()) / 2);
}

void RecColPlayBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

void RecColPlayBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), AppUtils::bgColor(this));
}

// ---- attachments ----

const QString RecColAttachmentButton::label = QStringLiteral("相关资料");

// Goes by what follows the last dot, in lower case: "Report.PDF" gives the pdf icon, while
// "a.tar.gz" is judged by "gz" and gets the generic one. A name without a dot is compared whole,
// so plain "pdf" also matches.
LineIcons::Shape RecColAttachmentButton::iconFor(const QString &name) {
    const QString lower = name.toLower();
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? lower : lower.mid(dot + 1);
    using Shape = LineIcons::Shape;
    static const QList<std::pair<QStringList, Shape>> table = {
        {{"pdf"}, Shape::pdfFile},
        {{"doc", "docx"}, Shape::textFile},
        {{"xls", "xlsx"}, Shape::tableFile},
        {{"ppt", "pptx"}, Shape::slidesFile},
        {{"jpg", "jpeg", "png", "gif", "webp"}, Shape::image},
        {{"mp3", "wav", "flac", "m4a"}, Shape::audioFile},
        {{"mp4", "avi", "mov", "wmv"}, Shape::videoFile},
        {{"zip", "rar", "7z", "tar"}, Shape::zipFile},
    };
    for (const auto &[extensions, shape] : table) {
        if (extensions.contains(extension))
            return shape;
    }
    return Shape::genericFile;
}

RecColAttachmentButton::RecColAttachmentButton(QWidget *parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("attachmentButton"));
    setFixedSize(48, 48);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(24, 24));
    setToolTip(label);
    setAccessibleName(label);
    setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 24px; background: transparent; }"
                                 "QToolButton:hover { background: rgba(0, 0, 0, 20); }"
                                 "QToolButton:pressed { background: rgba(0, 0, 0, 36); }"));
    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("attachmentMenu"));
    _menu->setStyleSheet(
        QStringLiteral("QMenu { background: white; border: 1px solid #E0E0E0; border-radius: 8px; padding: 4px 0; }"));
    // The menu pops up without holding the event loop: the page keeps running beneath it.
    connect(this, &QToolButton::clicked, this, [this] {
        // A single attachment is chosen directly without a menu, and a click with none does
        // nothing.
        if (_attachments.size() == 1)
            emit attachmentChosen(0);
        else if (_attachments.size() > 1) {
            // The lines must exist before the menu's size hint is read to line up the right edges.
            _buildMenu();
            // Under the button, its right edge on the button's: the bar's actions sit at the window's right.
            _menu->popup(mapToGlobal(QPoint(width() - _menu->sizeHint().width(), height())));
        }
    });
    setAttachments({});
}

void RecColAttachmentButton::setAttachments(const QList<AttachmentsBean> &attachments) {
    // The icon check lets the constructor's call through: its empty list equals the initial one,
    // but the button has no icon yet.
    if (attachments == _attachments && !icon().isNull())
        return;
    _attachments = attachments;
    const QColor ink = AppUtils::textColor(this);
    setIcon(LineIcons::icon(attachments.size() > 1 ? LineIcons::Shape::folder : LineIcons::Shape::document, 24, ink));
    // The menu's lines are built when it first opens.
    _menu->clear();
    // Each menu line carries an index into the list it was built from, so a new list must drop the
    // old lines and have them built again.
    _menuBuilt = false;
}

QString RecColAttachmentButton::shownNameOf(const AttachmentsBean &attachment) {
    // Only a missing name is replaced; a name that is present but empty stays empty.
    return attachment.name ? *attachment.name : QStringLiteral("附件");
}

void RecColAttachmentButton::_buildMenu() {
    if (_menuBuilt)
        return;
    _menuBuilt = true;
    if (_attachments.size() < 2)
        return;
    for (int i = 0; i < _attachments.size(); ++i) {
        // The menu owns the action and the action owns its line widget, so clearing the menu
        // removes both.
        auto *line = new QWidgetAction(_menu);
        auto *widget = new RecColAttachmentLine(_attachments[i], line);
        line->setText(widget->shownName());
        line->setDefaultWidget(widget);
        connect(line, &QAction::triggered, this, [this, i] {
            // The line triggers its action itself, outside the menu's own click handling, so the
            // menu has to be closed here.
            _menu->close();
            emit attachmentChosen(i);
        });
        _menu->addAction(line);
    }
}

// Read from the attachments and not from the menu, so the names are available before it is first
// opened. Fewer than two give an empty list, as no menu would open.
QStringList RecColAttachmentButton::menuNames() const {
    QStringList names;
    if (_attachments.size() < 2)
        return names;
    for (const AttachmentsBean &attachment : _attachments)
        names << shownNameOf(attachment);
    return names;
}

// ---- rows ----

void RecColEpisodeRow::setDivider(bool divider) {
    if (divider == _divider)
        return;
    _divider = divider;
    update();
}

void RecColEpisodeRow::paintEvent(QPaintEvent *event) {
    // The episode is painted first so that the divider lies on top of it.
    EpisodeItemWidget::paintEvent(event);
    if (!_divider)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kRecColDivider, 0.5));
    // A pen of 0.5 reaches 0.25 to each side, so this position keeps the whole line inside the
    // row: at a height of 80 it covers 79.5 to 80.
    const double y = height() - 0.25;
    painter.drawLine(QPointF(kDividerInset, y), QPointF(width(), y));
}

// ---- list state and footer ----

RecColListState::RecColListState(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("albumListState"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _spinner = new CircularProgressIndicator(lightPrimary(), 3, this);
    _spinner->setFixedSize(32, 32);
    _label = makePlainLabel(QStringLiteral("暂无内容"), this);
    _label->setFont(recColFont(14));
    recColTint(_label, kRecColStatGrey);
    // Spinner and text sit between two stretches, and a hidden widget takes no room, so whichever
    // is shown ends up centred.
    row->addStretch(1);
    row->addWidget(_spinner, 0, Qt::AlignVCenter);
    row->addWidget(_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The height is the same in every mode, so switching from spinner to text does not move what
    // lies around it.
    setFixedHeight(kBlockHeight);
    setMode(Mode::none);
}

void RecColListState::setMode(Mode mode) {
    _mode = mode;
    _spinner->setVisible(mode == Mode::spinner);
    _label->setVisible(mode == Mode::empty);
    // The text is read from its label; only the lone spinner needs a name of its own.
    setAccessibleName(mode == Mode::spinner ? QStringLiteral("正在加载") : QString());
}

// Puts the current mode into words, including the spinner, which has no text on screen.
QString RecColListState::text() const {
    switch (_mode) {
    case Mode::spinner:
        return QStringLiteral("正在加载");
    case Mode::empty:
        return _label->text();
    case Mode::none:
        break;
    }
    return {};
}

RecColListFooter::RecColListFooter(WebScrollRefresher *refresher, QWidget *parent)
    : QWidget(parent), _refresher(refresher) {
    setObjectName(QStringLiteral("albumListFooter"));
    // Moves the refresher into the footer, which from then on owns and places it.
    refresher->setParent(this);
}

// The spacer is always there; the refresher adds its height only while it has an indicator to
// show. A width of 0 makes no demand on the list.
QSize RecColListFooter::sizeHint() const {
    const bool shown = _refresher->indicator() != WebScrollRefresher::Indicator::none;
    return {0, kSpacer + (shown ? _refresher->sizeHint().height() : 0)};
}

void RecColListFooter::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The refresher gets its full height even without an indicator. It then lies below the
    // footer's lower edge, where a child widget is clipped.
    _refresher->setGeometry(0, kSpacer, width(), _refresher->sizeHint().height());
}
