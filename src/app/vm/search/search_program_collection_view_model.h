#pragma once

#include <QObject>
#include <QString>

class TextEditingController;

// The episode and album search's view state: the field's text, which list shows (isAlbumTab true: the episodes,
// as the podcast page passes it) and the podcast the search is limited to ("" for the whole platform).
class SearchProgramCollectionViewModel : public QObject {
    Q_OBJECT
public:
    explicit SearchProgramCollectionViewModel(QObject *parent = nullptr);

    TextEditingController *keywordController;
    bool isAlbumTab = true;
    QString podcastId;

    void changeTab(bool episodesShown);
    void cleanInputKeyword();

signals:
    void changed();
};
