#pragma once

#include "bean/recomend_hot_tag_bean.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

// The favourite tags page's state: the hot tags the server offers and the ids chosen, in the order chosen. A tag
// without an id counts as the id "", which all such tags share.
class FavoriteTagsViewModel : public QObject {
    Q_OBJECT
public:
    explicit FavoriteTagsViewModel(QObject *parent = nullptr);

    QList<RecommendHotTagBean> tags;
    QStringList chosenIds;

    static constexpr int kMaxTags = 100;

    // The hot tags, one page of at most 100; a non-empty answer is appended. Notifies in every case.
    QCoro::Task<> queryRegisterHotTags();
    bool isLoadingTags() const { return _loadingTags; }
    // Chooses the id, or unchooses it when it is chosen already. Notifies.
    void addCheckedToList(const QString &id);
    bool isChosen(const RecommendHotTagBean &tag) const { return chosenIds.contains(tag.id.value_or(QString())); }
    // Sends the ids chosen now, in the order chosen; the answer is not read.
    QCoro::Task<> addHotTagLabel();

signals:
    void changed();

private:
    bool _loadingTags = false;
};
