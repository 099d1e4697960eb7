/*
 * Builds the widgets of a form, taking fonts and the primary colour from lightTheme() and
 * overriding pixel sizes here. The builders only create and style: they connect no signals, so the
 * caller wires the button and the field. descriptionField does not size itself either, so the
 * caller runs fitDescriptionHeight after building it and again on later changes.
 */
#include "widget/feedback_form_parts.h"

#include "design/my_theme.h"
#include "widget/text_label.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <algorithm>

namespace {
const QColor kDescriptionOutline(0xDD, 0xDD, 0xDD);
}

namespace FeedbackFormParts {

QLabel *label(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color, QWidget *parent) {
    auto *label = makePlainLabel(text, parent);
    label->setWordWrap(true);
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    // The colour goes in through the palette, so only WindowText changes and the label's other
    // palette roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QPlainTextEdit *descriptionField(const QString &accessibleName, const QString &hint, QWidget *parent) {
    auto *field = new QPlainTextEdit(parent);
    field->setAccessibleName(accessibleName);
    field->setPlaceholderText(hint);
    field->setTabChangesFocus(true);
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(14);
    field->setFont(font);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 6px;"
                                        " background: white; }"
                                        "QPlainTextEdit:focus { border: 1px solid %2; }")
                             .arg(kDescriptionOutline.name(), lightTheme().color(ColorRole::primary).name()));
    return field;
}

// Counts lines as shown on screen, so a wrapped paragraph counts more than once. Three paragraphs
// of which one wraps to four lines give 1 + 4 + 1 = 6 lines; an empty document has one block and
// is raised to five.
void fitDescriptionHeight(QPlainTextEdit *field) {
    int lines = 0;
    // A block that is not laid out yet reports zero lines; it counts as one so that the height
    // does not fall short.
    for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, kMinInputLines, kMaxInputLines);
    const QMargins margins = field->contentsMargins();
    const int frame = 2 * int(field->document()->documentMargin()) + margins.top() + margins.bottom() + 2;
    field->setFixedHeight(lines * field->fontMetrics().lineSpacing() + frame);
}

QPushButton *commitButton(const QString &text, QFont::Weight weight, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(kCommitHeight);
    QFont font = lightTheme().font(TextRole::bodyLarge);
    font.setPixelSize(16);
    font.setWeight(weight);
    button->setFont(font);
    const QColor primary = lightTheme().color(ColorRole::primary);
    // The radius is half the fixed height, 46 / 2 = 23, which makes the ends half circles. The
    // first arg fills %1 and the second call fills %2 to %6 in order, so the colours must keep the
    // order of the rules.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: %1px; color: white;"
                                         " background: %2; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:pressed { background: %4; }"
                                         "QPushButton:focus { border: 2px solid %5; }"
                                         "QPushButton:disabled { background: %6; }")
                              .arg(kCommitHeight / 2)
                              .arg(primary.name(), primary.lighter(110).name(), primary.darker(115).name(),
                                   primary.darker(150).name(), primary.lighter(150).name()));
    return button;
}

} // namespace FeedbackFormParts
