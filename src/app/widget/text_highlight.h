#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QString>

#include "design/my_theme.h"

// One run of a highlighted text.
struct TextSpan {
    QString text;
    bool highlighted = false;

    bool operator==(const TextSpan &other) const = default;
};

// A text in which every occurrence of a keyword is drawn in a second style, as one rich text.
class TextHighlight : public QLabel {
    Q_OBJECT
public:
    TextHighlight(TextStyle normalStyle, TextStyle highlightStyle, QString text, QString keyword,
                  QWidget *parent = nullptr);

    // Case-sensitive, never overlapping: normal and keyword runs in turn (normal runs may be empty), then
    // the rest. An empty keyword gives the whole text as one normal run.
    static QList<TextSpan> spans(const QString &text, const QString &keyword);

    void setText(const QString &text, const QString &keyword);
    const QList<TextSpan> &currentSpans() const { return _spans; }

private:
    void render();

    TextStyle _normal;
    TextStyle _highlight;
    QString _text;
    QString _keyword;
    QList<TextSpan> _spans;
};
