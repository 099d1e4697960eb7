/*
 * Keeps a string and one line edit in step, in both directions, with bind() choosing the field.
 */
#include "widget/text_editing_controller.h"

#include <QLineEdit>

TextEditingController::TextEditingController(QObject *parent) : QObject(parent) {}

void TextEditingController::setText(const QString &text) {
    _text = text;
    // Skipping equal text leaves the field's cursor alone.
    if (_field && _field->text() != text)
        _field->setText(text);
}

void TextEditingController::bind(QLineEdit *field) {
    // Edits in the previous field must stop writing here.
    disconnect(_edits);
    _field = field;
    if (!field)
        return;
    field->setText(_text);
    _edits = connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { _text = text; });
}
