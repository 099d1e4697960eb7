/*
 * Empties the search field through its controller first and then emits changed(), so slots find
 * the text already cleared.
 */
#include "vm/search/search_result_view_model.h"

#include "widget/text_editing_controller.h"

SearchResultViewModel::SearchResultViewModel(QObject *parent)
    : QObject(parent), keywordController(new TextEditingController(this)) {}

void SearchResultViewModel::cleanInputKeyword() {
    keywordController->setText(QString());
    emit changed();
}
