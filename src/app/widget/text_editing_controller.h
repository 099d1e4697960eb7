#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QLineEdit>

// The text of one input field, kept by a view model and shared with the field that shows it: typing writes it
// here without anyone being told, and setText() puts new text into the field. A view model reads the text the
// moment it needs it.
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QObject *parent = nullptr);

    const QString &text() const { return _text; }
    // Shows the text in the bound field as well.
    void setText(const QString &text);

    // The field that shows the text from now on: it takes the current text, and its edits come back here.
    void bind(QLineEdit *field);
    QLineEdit *field() const { return _field; }

private:
    QString _text;
    QPointer<QLineEdit> _field;
    QMetaObject::Connection _edits;
};
