/*
 * Toggles one FAQ row in the list of open rows and notifies after either change.
 */
#include "vm/mine/question_view_model.h"

QuestionViewModel::QuestionViewModel(QObject *parent) : QObject(parent) {}

void QuestionViewModel::addIndexToList(int index) {
    if (expandedIndexes.contains(index))
        expandedIndexes.removeAll(index);
    else
        expandedIndexes.append(index);
    emit changed();
}
