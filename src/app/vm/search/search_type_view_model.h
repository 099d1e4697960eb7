#pragma once

#include <QObject>

class TextEditingController;

// The podcast search's view state: the field's text.
class SearchTypeViewModel : public QObject {
    Q_OBJECT
public:
    explicit SearchTypeViewModel(QObject *parent = nullptr);

    TextEditingController *keywordController;

    void cleanInputKeyword();

signals:
    void changed();
};
