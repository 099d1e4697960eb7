#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The pieces the two feedback forms build alike: their labels, the description field that grows from five lines
// to eight before it scrolls, and the wide submit button in the primary colour.
namespace FeedbackFormParts {
inline constexpr int kCommitHeight = 46;
inline constexpr int kMinInputLines = 5;
inline constexpr int kMaxInputLines = 8;

// Plain text that wraps, in the given size, weight and colour.
QLabel *label(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color, QWidget *parent);
// The description field: 14 px text in an outlined box that shows the hint while empty; Tab leaves it.
QPlainTextEdit *descriptionField(const QString &accessibleName, const QString &hint, QWidget *parent);
// Five lines high at least, eight at most; call it whenever the text or the width changes.
void fitDescriptionHeight(QPlainTextEdit *field);
// The submit button, white text of the weight on the primary colour, rounded ends.
QPushButton *commitButton(const QString &text, QFont::Weight weight, QWidget *parent);
} // namespace FeedbackFormParts
