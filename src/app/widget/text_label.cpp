/*
 * Builds labels whose format is fixed to plain text, and tooltips that display markup literally.
 * makeTextLabel() adds font and colour to what makePlainLabel() returns.
 */
#include "widget/text_label.h"

#include <QLabel>
#include <QTextDocument>

QLabel *makePlainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Set before the text, so that nothing ever lays the text out as rich text.
    label->setTextFormat(Qt::PlainText);
    // The format is already plain here, so "<b>" appears as three characters.
    label->setText(text);
    return label;
}

QLabel *makePlainLabel(QWidget *parent) {
    return makePlainLabel(QString(), parent);
}

QLabel *makeTextLabel(const QString &text, int pixelSize, const QColor &colour, bool bold, QWidget *parent) {
    QLabel *label = makePlainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QString plainToolTip(const QString &text) {
    // Text that does not look like markup passes unchanged; the rest is converted to HTML that
    // displays the original characters.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
