#pragma once

#include "bean/recomend_hot_tag_bean.h"
#include "repository/home_repository.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The state of the interest tag sheet: its own copy of the tags, the one selected id, the index of the last page
// of tags it holds and whether the server has no more. Pages hold 10 tags and are asked one at a time; a page
// that brought nothing (empty or failed) leaves the index where it was, so the next request asks for that same
// page again instead of skipping it.
class RecommendTagsViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int pageSize = 10;

    explicit RecommendTagsViewModel(QObject *parent = nullptr);

    QList<RecommendHotTagBean> tags;
    QStringList selectedIds; // at most one
    int pageIndex = 0;
    bool noMore = false;

    // Makes the id the only selected one (the selected id again stays selected).
    void addCheckedToList(const QString &id);
    // The sheet's tags become a copy of these.
    void setDialogData(const QList<RecommendHotTagBean> &tags);
    // Asks for the page after the last one held. Nothing while a page request runs.
    QCoro::Task<> queryTagLabelData();

    bool isLoading() const { return _loading; }
    // False once a page came back empty or failed, until a later page brings tags again.
    bool lastPageBroughtTags() const { return _lastPageBroughtTags; }
    std::optional<QString> selectedId() const;

signals:
    void changed();

private:
    HomeRepository _repository;
    bool _loading = false;
    bool _lastPageBroughtTags = true;
};
