#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

class QLabel;
class QPainter;
class QRect;
class QLineEdit;
class PasswordField;
class SendCodeButton;
class QPushButton;
class QScrollArea;
class QToolButton;
class QWidget;

// The parts the sign-in and account pages build their forms from, so every one of them looks alike: the field row
// (an icon, the field under its small grey caption, what stands at the row's end), the thin light-grey rule under
// a row, the borderless one-line field, the round primary button, the bold page title, the close control and the
// cover picture behind a form.
namespace AccountForm {
inline const QColor kCaptionGrey(0x99, 0x99, 0x99);
inline const QColor kRuleGrey(0xE3, 0xE6, 0xEC);

// A line one pixel high across the row, in the colour given.
QWidget *rule(QWidget *parent, const QColor &colour = kRuleGrey);
// A borderless one-line field on a transparent ground.
QLineEdit *lineEdit(const QString &objectName, const QString &hint, const QString &accessibleName,
                    QWidget *parent = nullptr);
// The verification code field ("codeField"), kept out of predictions and suggestions.
QLineEdit *codeField(const QString &hint, const QString &accessibleName, QWidget *parent);
// The control that asks for a code ("sendCodeButton"), in the primary colour.
SendCodeButton *sendCodeButton(QWidget *parent);
// A hidden password field with its eye button, named name + "Field" and its input name + "Input", styled as the
// other fields.
PasswordField *passwordField(const QString &name, const QString &hint, const QString &accessibleName, QWidget *parent);
// The style every field of these forms takes (a field inside another control, such as a password field's, too).
void styleField(QLineEdit *field);
// An icon (none for an empty path), then the field under its caption, and what stands at the row's end. The field
// and the trailing control move into the row, a child of the field's old parent.
QWidget *fieldRow(const QString &icon, const QString &caption, QWidget *field, QWidget *trailing = nullptr,
                  QSize iconSize = QSize(22, 22));
// The caption at the left in a column of its own width, then the field, then what stands at the row's end: the
// row of the account pages of a signed-in listener. The field and the trailing control move into the row.
QWidget *inlineRow(const QString &caption, QWidget *field, QWidget *trailing = nullptr, int captionWidth = 80);
// A full-width round button in the primary colour with white bold text.
QPushButton *primaryButton(const QString &text, const QString &objectName, QWidget *parent, int height = 48);
// The close control at a page's top left: a cross in a 48 by 48 round, "关闭".
QToolButton *closeButton(QWidget *parent);
// A bar of the given height with only the close control at its left (handed back in close), for the pages that
// have no title bar.
QWidget *closeBar(QWidget *parent, int height, QToolButton *&close);
// A frameless scroll area holding content, which scrolls down only; its ground and the content's are left
// unpainted, so the picture behind the page shows through.
QScrollArea *transparentScroll(const QString &objectName, QWidget *content, QWidget *parent);
// The picture drawn to cover size: cropped evenly at the sides, or at the top, so the islet and the sea along its
// bottom always show under the form. Null for a missing picture or an empty size.
QImage coverImage(const QString &path, QSize size);
// Fills rect with the picture drawn to cover it (white without one). The drawing is kept in the pixmap cache, so
// the pages that show the same picture at the same size (sign-in, recovery) draw it once between them.
void paintCover(QPainter &painter, const QString &path, const QRect &rect);
} // namespace AccountForm
