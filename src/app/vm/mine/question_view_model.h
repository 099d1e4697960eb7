#pragma once

#include <QList>
#include <QObject>

// The FAQ page's state: which rows are open. The first starts open; several may be open at once.
class QuestionViewModel : public QObject {
    Q_OBJECT
public:
    explicit QuestionViewModel(QObject *parent = nullptr);

    QList<int> expandedIndexes{0};

    // Closes the row when it is open, opens it otherwise; then notifies.
    void addIndexToList(int index);
    bool isExpanded(int index) const { return expandedIndexes.contains(index); }

signals:
    void changed();
};
