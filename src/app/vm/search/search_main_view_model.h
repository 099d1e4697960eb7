#pragma once

#include "bean/recomend_hot_tag_bean.h"
#include "bean/search_result_bean.h"
#include "utils/shared_result.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

class QWidget;
class TextEditingController;

// The search home's state: the field's text, the hot tags, and the first page of the listener's search history
// as the server keeps it, with single entries deletable. One history load runs at a time; a refresh asked for
// while it runs makes its answer stale and costs one more pass. After dispose() nothing that arrives notifies
// or shows a toast.
class SearchMainViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kHistoryPageSize = 10;
    static constexpr int kHotTagCount = 10;

    explicit SearchMainViewModel(QObject *parent = nullptr);
    ~SearchMainViewModel() override;

    TextEditingController *keywordController;
    QList<RecommendHotTagBean> hotTagList;
    QList<SearchResultBean> historyList;
    // Sent as the history request's "SkipCount"; never changes, so the page always shows the first page.
    int historySkipCount = 0;
    // The history load in flight, which later callers join.
    std::optional<SharedResult<>> historyLoad;
    // Moves on whenever an answer on its way must no longer be shown.
    quint64 historyGeneration = 0;
    bool historyRefreshPending = false;
    bool isDisposed = false;
    QSet<QString> deletingIds;
    QSet<QString> deletedIds;

    // Starts a history load, or joins the one in flight; refresh makes the running one stale and asks for one
    // more pass after it. The load runs while context lives.
    QCoro::Task<> querySearchHistoryList(QPointer<QWidget> context, bool refresh = false);
    // Deletes the entry at index of historyList; one request per entry at a time.
    QCoro::Task<> deleteSearchHistory(QPointer<QWidget> context, int index);
    void cleanInputKeyword();
    // One request of up to ten hot tags, appended when any came.
    QCoro::Task<> querySearchHotTags();
    // Ends the view model: answers on their way are dropped from now on.
    void dispose();

    // The entries of an answer the list shows: those with an id, not deleted here, each id once (the first).
    QList<SearchResultBean> shownHistory(const QList<SearchResultBean> &answer) const;

signals:
    void changed();

private:
    QCoro::Task<> _loadHistory(QPointer<QWidget> context);
    QCoro::Task<> _runHistoryLoad(QPointer<QWidget> context, SharedResult<> load);
};
