/*
 * Shows a list of texts as wrapping pill buttons, with a WrapLayout doing the placing. setTexts
 * replaces the buttons when the texts differ, and each new one starts unselected, so setSelected
 * has to be called again afterwards. A click only emits chipClicked with the index; the owner
 * decides and hands the states back through setSelected. The buttons themselves hold the texts and
 * the selected states, and texts() and selected() read them from there, so there is no second copy
 * to keep in step.
 */
#include "widget/gradient_tag_chips.h"

#include "widget/accessible_leaf_button.h"
#include "widget/enter_clicks.h"
#include "widget/wrap_layout.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

const QColor GradientTagChips::gradientTop(0x88, 0x72, 0xF7);
const QColor GradientTagChips::gradientBottom(0x41, 0x69, 0xE1);

namespace {
class GradientTagChip : public EnterClicks<QAbstractButton> {
public:
    GradientTagChip(const QString &text, const GradientTagChips::Style &style, QWidget *parent)
        : EnterClicks<QAbstractButton>(parent), _style(style) {
        // Before anything names the button, or its accessible node is made without the leaf's rules.
        makeAccessibleLeafButton(this);
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        // Keeps the chip at its sizeHint, so spare room on a line does not stretch it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleSelected(this, false);
    }

    void setChosen(bool chosen) {
        if (_chosen == chosen)
            return;
        _chosen = chosen;
        setAccessibleSelected(this, chosen);
        update();
    }
    bool chosen() const { return _chosen; }

    QSize sizeHint() const override {
        // Measured with the font paintEvent draws with, so at this size the text fits its area. A
        // 28 px text with the default padding of 16 gives a chip 60 px wide.
        const QFontMetrics metrics(chipFont());
        const QMargins &padding = _style.padding;
        return {metrics.horizontalAdvance(text()) + padding.left() + padding.right(),
                metrics.height() + padding.top() + padding.bottom()};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height rounds the ends fully, whatever the font size or padding.
        const qreal radius = box.height() / 2;
        if (_chosen) {
            QLinearGradient fill(box.topLeft(), box.bottomLeft());
            fill.setColorAt(0, GradientTagChips::gradientTop);
            fill.setColorAt(1, GradientTagChips::gradientBottom);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
        } else {
            // A fully transparent outline means no line at all, so no pen is set.
            painter.setPen(_style.outline.alpha() > 0 ? QPen(_style.outline, 1) : QPen(Qt::NoPen));
            painter.setBrush(_style.background);
        }
        painter.drawRoundedRect(box, radius, radius);
        // Pressed and hovered chips darken a little, whichever their fill.
        if (isDown() || underMouse()) {
            painter.setPen(Qt::NoPen);
            // A translucent black layer over the chip darkens the gradient and the plain fill
            // alike, without a second set of colours.
            painter.setBrush(QColor(0, 0, 0, isDown() ? 28 : 10));
            painter.drawRoundedRect(box, radius, radius);
        }
        if (hasFocus() && _keyboardFocus) {
            painter.setPen(QPen(_chosen ? QColor(Qt::white) : GradientTagChips::gradientBottom, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), radius - 2.5, radius - 2.5);
        }
        painter.setFont(chipFont());
        painter.setPen(_chosen ? _style.selectedText : _style.text);
        // Only the side padding comes off here; the text is centred over the full height. Eliding
        // takes effect if the chip is given less than its sizeHint.
        const QRect textArea = rect().marginsRemoved(QMargins(_style.padding.left(), 0, _style.padding.right(), 0));
        painter.drawText(textArea, Qt::AlignCenter,
                         QFontMetrics(chipFont()).elidedText(text(), Qt::ElideRight, textArea.width()));
    }

    void focusInEvent(QFocusEvent *event) override {
        // The ring shows where the keyboard is, not where a click or the window's activation left the focus.
        _keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        EnterClicks<QAbstractButton>::focusInEvent(event);
    }

private:
    QFont chipFont() const {
        // Starts from the widget's own font, so the family is inherited and only the size comes
        // from the style.
        QFont font = this->font();
        font.setPixelSize(_style.fontPixelSize);
        return font;
    }

    const GradientTagChips::Style _style;
    bool _chosen = false;
    bool _keyboardFocus = false;
};
} // namespace

GradientTagChips::GradientTagChips(Style style, QWidget *parent) : QWidget(parent), _style(std::move(style)) {
    setObjectName(QStringLiteral("gradientTagChips"));
    // Reads _style and not the parameter, which has already been moved from.
    _flow = new WrapLayout(_style.spacing, _style.lineSpacing, this);
    _flow->setContentsMargins(_style.margin, _style.margin, _style.margin, _style.margin);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask how high the flow is at a given width, since narrower means more
    // lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void GradientTagChips::setTexts(const QStringList &texts) {
    // Returning here keeps the existing chips along with their selection and keyboard focus.
    if (texts == this->texts())
        return;
    for (QAbstractButton *chip : std::as_const(_chips)) {
        _flow->removeWidget(chip);
        delete chip;
    }
    _chips.clear();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        auto *chip = new GradientTagChip(texts[i], _style, this);
        chip->setObjectName(QStringLiteral("tagChip%1").arg(i));
        // The captured index matches the position in _chips because the list is always rebuilt as
        // a whole.
        connect(chip, &QAbstractButton::clicked, this, [this, i] { emit chipClicked(int(i)); });
        _flow->addWidget(chip);
        _chips << chip;
    }
    // Other texts may wrap onto a different number of lines, so the parent layout has to ask for
    // the size again.
    updateGeometry();
}

QStringList GradientTagChips::texts() const {
    QStringList texts;
    for (const QAbstractButton *chip : _chips)
        texts << chip->text();
    return texts;
}

void GradientTagChips::setSelected(const QList<bool> &selected) {
    // Runs over the chips and not the entries: with three chips, a list holding one true selects
    // the first and clears the other two, and surplus entries are ignored.
    for (qsizetype i = 0; i < _chips.size(); ++i)
        static_cast<GradientTagChip *>(_chips[i])->setChosen(i < selected.size() && selected[i]);
}

QList<bool> GradientTagChips::selected() const {
    QList<bool> selected;
    for (const QAbstractButton *chip : _chips)
        selected << static_cast<const GradientTagChip *>(chip)->chosen();
    return selected;
}
