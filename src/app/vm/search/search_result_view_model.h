#pragma once

#include <QObject>
#include <QString>

class TextEditingController;

// The hot-tag page's view state: the field's text (which no request uses) and the tag whose episodes show.
class SearchResultViewModel : public QObject {
    Q_OBJECT
public:
    explicit SearchResultViewModel(QObject *parent = nullptr);

    TextEditingController *keywordController;
    QString hotTagId;

    void cleanInputKeyword();

signals:
    void changed();
};
