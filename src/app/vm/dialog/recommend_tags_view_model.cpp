#include "vm/dialog/recommend_tags_view_model.h"

#include "utils/log_utils.h"

#include <QPointer>

RecommendTagsViewModel::RecommendTagsViewModel(QObject *parent) : QObject(parent) {}

void RecommendTagsViewModel::addCheckedToList(const QString &id) {
    selectedIds.clear();
    selectedIds << id;
    emit changed();
}

void RecommendTagsViewModel::setDialogData(const QList<RecommendHotTagBean> &given) {
    tags = given;
    emit changed();
}

std::optional<QString> RecommendTagsViewModel::selectedId() const {
    if (selectedIds.isEmpty())
        return std::nullopt;
    return selectedIds.first();
}

QCoro::Task<> RecommendTagsViewModel::queryTagLabelData() {
    if (_loading)
        co_return;
    const QPointer<RecommendTagsViewModel> self(this);
    const int requested = pageIndex + 1;
    _loading = true;
    QList<RecommendHotTagBean> page;
    try {
        QCoro::Task<QList<RecommendHotTagBean>> asking = _repository.queryHomeRecommendHotTags(
            qy::ordered_json{{"SkipCount", requested * pageSize}, {"MaxResultCount", pageSize}});
        page = co_await std::move(asking);
    } catch (...) {
        // An answer the records refuse counts as a failed page.
        debugPrint(QStringLiteral("加载推荐标签失败: ") + LogUtils::errorText(std::current_exception()));
        page.clear();
    }
    if (!self)
        co_return;
    _loading = false;
    _lastPageBroughtTags = !page.isEmpty();
    if (!page.isEmpty()) {
        // The index moves on only with a page that brought tags: an empty or failed page is asked for again.
        pageIndex = requested;
        noMore = page.size() < pageSize;
        tags << page;
    }
    emit changed();
}
