/*
 * Builds a two-column grid of hand-painted buttons, one per label, and keeps them placed as the
 * widget changes width. A click travels from the button through the connection made in the
 * constructor and leaves as chipPressed with the chip's index; nothing here changes the selection
 * in response. The owner answers with setSelected, which passes each button its new state. The
 * height follows from the number of chips alone, so it is fixed once in the constructor, while
 * placeChips works out the widths again on every resize.
 */
#include "widget/feedback_type_chips.h"

#include "design/my_theme.h"
#include "widget/accessible_leaf_button.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>

namespace {
const QColor kChipOutline(0xD6, 0xD6, 0xD6);
const QColor kChipText(0x88, 0x88, 0x88);

class FeedbackTypeChip : public QAbstractButton {
public:
    FeedbackTypeChip(const QString &label, QWidget *parent) : QAbstractButton(parent) {
        // Before anything names the button, or its accessible node is made without the leaf's rules.
        makeAccessibleLeafButton(this);
        setObjectName(QStringLiteral("feedbackTypeChip"));
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab; a click does not leave a focus ring behind.
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint the chip when the pointer enters or leaves, which the underMouse() tint
        // in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        // Stated here because setChosen(false) on a new chip returns early and would report
        // nothing.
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

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the 1 px outline on whole pixels and keeps it inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = 6;
        if (_chosen) {
            painter.setPen(Qt::NoPen);
            // A factor of 100 leaves the blue as it is, and 112 darkens it slightly while the chip
            // is pressed.
            painter.setBrush(QColor::fromRgba(FeedbackTypeChips::kSelectedBlue).darker(isDown() ? 112 : 100));
        } else {
            painter.setPen(QPen(kChipOutline, 1));
            painter.setBrush(isDown() ? QColor(0, 0, 0, 14) : underMouse() ? QColor(0, 0, 0, 6) : QColor(Qt::white));
        }
        painter.drawRoundedRect(box, radius, radius);
        if (hasFocus()) {
            painter.setPen(QPen(_chosen ? QColor(Qt::white) : lightTheme().color(ColorRole::primary), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), radius - 2, radius - 2);
        }
        QFont font = lightTheme().font(TextRole::bodyMedium);
        font.setPixelSize(14);
        font.setWeight(_chosen ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(_chosen ? QColor(Qt::white) : kChipText);
        // The 8 px margins on both sides and the 16 px taken off the eliding width belong
        // together; change them as a pair.
        painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, width() - 16));
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    bool _chosen = false;
};
} // namespace

FeedbackTypeChips::FeedbackTypeChips(const QStringList &labels, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("feedbackTypeChips"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto *chip = new FeedbackTypeChip(labels[i], this);
        chip->setObjectName(QStringLiteral("feedbackTypeChip%1").arg(i));
        // The index is captured by value and stays right because chips are neither added nor
        // removed after construction.
        connect(chip, &QAbstractButton::clicked, this, [this, i] { emit chipPressed(int(i)); });
        _chips << chip;
    }
    // Must follow the loop, since the height is counted from _chips; the width passed is ignored.
    setFixedHeight(heightForWidth(0));
    placeChips();
}

void FeedbackTypeChips::setSelected(const QList<int> &indexes) {
    _selected = indexes;
    for (qsizetype i = 0; i < _chips.size(); ++i)
        static_cast<FeedbackTypeChip *>(_chips[i])->setChosen(indexes.contains(int(i)));
}

int FeedbackTypeChips::heightForWidth(int) const {
    // Rounds up to whole rows: 5 chips give (5 + 1) / 2 = 3 rows, so 3 * 50 + 2 * 15 = 180 px.
    // Without the zero case, no chips would give -15.
    const int rows = int((_chips.size() + kColumns - 1) / kColumns);
    return rows == 0 ? 0 : rows * kChipHeight + (rows - 1) * kSpacing;
}

QSize FeedbackTypeChips::sizeHint() const {
    return {2 * 160 + kSpacing, heightForWidth(0)};
}

QSize FeedbackTypeChips::minimumSizeHint() const {
    return {2 * 60 + kSpacing, heightForWidth(0)};
}

void FeedbackTypeChips::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeChips();
}

void FeedbackTypeChips::placeChips() {
    // Two halves of the width less the gap: on a form with 15 px sides that is (page width − 45) / 2.
    const int chipWidth = std::max(0, (width() - kSpacing) / kColumns);
    for (qsizetype i = 0; i < _chips.size(); ++i) {
        const int row = int(i / kColumns);
        const int column = int(i % kColumns);
        // At a width of 335 each chip is 160 wide, and chip 3 (row 1, column 1) lands at x 175, y
        // 65.
        _chips[i]->setGeometry(column * (chipWidth + kSpacing), row * (kChipHeight + kSpacing), chipWidth, kChipHeight);
    }
}
