/*
 * Splits a text at each match of a keyword and renders the runs as styled HTML spans in one label.
 * setText() stores the runs that spans() finds, and render() joins them.
 */
#include "widget/text_highlight.h"

namespace {
QString styled(const QString &text, const TextStyle &style) {
    const int weight = int(style.weight);
    // The text is filled in last, so a "%1" inside it is not taken for a placeholder. It is
    // escaped before line breaks become tags, or the tags would be escaped too.
    return QStringLiteral("<span style=\"font-size:%1px; font-weight:%2; color:%3;\">%4</span>")
        .arg(style.pixelSize)
        .arg(weight)
        .arg(style.color.isValid() ? style.color.name(QColor::HexArgb) : QStringLiteral("inherit"))
        .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
}
} // namespace

TextHighlight::TextHighlight(TextStyle normalStyle, TextStyle highlightStyle, QString text, QString keyword,
                             QWidget *parent)
    : QLabel(parent), _normal(std::move(normalStyle)), _highlight(std::move(highlightStyle)) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setText(text, keyword);
}

QList<TextSpan> TextHighlight::spans(const QString &text, const QString &keyword) {
    // An empty keyword matches everywhere without advancing, so the loop below would never end.
    if (keyword.isEmpty())
        return {TextSpan{text, false}};
    QList<TextSpan> result;
    qsizetype from = 0;
    // "abcab" with "ab" gives "", "ab", "c", "ab", "".
    for (qsizetype at = text.indexOf(keyword, from, Qt::CaseSensitive); at >= 0;
         at = text.indexOf(keyword, from, Qt::CaseSensitive)) {
        result.append(TextSpan{text.mid(from, at - from), false});
        result.append(TextSpan{keyword, true});
        from = at + keyword.size();
    }
    result.append(TextSpan{text.mid(from), false});
    return result;
}

void TextHighlight::setText(const QString &text, const QString &keyword) {
    _text = text;
    _keyword = keyword;
    _spans = spans(text, keyword);
    render();
}

void TextHighlight::render() {
    QString html;
    for (const TextSpan &span : _spans)
        html += styled(span.text, span.highlighted ? _highlight : _normal);
    QLabel::setText(html);
    // Assistive tools get the text without its markup.
    setAccessibleName(_text);
}
