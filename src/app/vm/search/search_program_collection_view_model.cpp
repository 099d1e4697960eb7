/*
 * Keeps the search text and the choice of list, and emits changed() after each write made here, so
 * a slot reads the new state.
 */
#include "vm/search/search_program_collection_view_model.h"

#include "widget/text_editing_controller.h"

SearchProgramCollectionViewModel::SearchProgramCollectionViewModel(QObject *parent)
    : QObject(parent), keywordController(new TextEditingController(this)) {}

void SearchProgramCollectionViewModel::changeTab(bool episodesShown) {
    isAlbumTab = episodesShown;
    emit changed();
}

void SearchProgramCollectionViewModel::cleanInputKeyword() {
    keywordController->setText(QString());
    emit changed();
}
