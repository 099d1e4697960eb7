/*
 * Owns the field's controller as a child object and announces a cleared text through changed().
 */
#include "vm/search/search_type_view_model.h"

#include "widget/text_editing_controller.h"

SearchTypeViewModel::SearchTypeViewModel(QObject *parent)
    : QObject(parent), keywordController(new TextEditingController(this)) {}

void SearchTypeViewModel::cleanInputKeyword() {
    keywordController->setText(QString());
    emit changed();
}
