/*
 * Keeps the open tab and loads the first page of play history through two replaceable functions,
 * one that fetches and one that replays. A load raises isLoading, awaits the loader, then appends
 * the entries or sets the error text, and signals changed() at both ends. Because a load appends
 * and the query skips nothing, reloading a filled list goes through refreshPlayHistoryList, which
 * empties it first.
 */
#include "vm/dialog/chapter_list_view_model.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "repository/play_history_repository.h"
#include "utils/log_utils.h"
#include "utils/play_history_utils.h"

#include <QPointer>

#include <exception>

ChapterListViewModel::ChapterListViewModel(HistoryLoader loader, HistoryReplay replay, QObject *parent)
    : QObject(parent), _loader(std::move(loader)), _replay(std::move(replay)) {
    if (!_loader) {
        // The repository is a local of this coroutine, so it lives in the coroutine's frame until
        // the awaited page has arrived.
        _loader = [](qy::ordered_json query) -> QCoro::Task<QList<PlayHistoryBean>> {
            PlayHistoryRepository repository;
            QCoro::Task<QList<PlayHistoryBean>> page = repository.queryUsePlayEpisodeHistoryList(std::move(query));
            QList<PlayHistoryBean> entries = co_await std::move(page);
            co_return entries;
        };
    }
    if (!_replay)
        _replay = &PlayHistoryUtils::playHistoryItem;
}

void ChapterListViewModel::changeTabIndexValue(int index) {
    if (index == tabIndex)
        return;
    tabIndex = index;
    emit changed();
}

qy::ordered_json ChapterListViewModel::historyQuery() {
    qy::ordered_json query = {{"MaxResultCount", kHistoryPageSize}, {"SkipCount", 0}};
    const QString userId = UserData::instance().getStringValue(PrefKeys::id);
    const QString guestId = UserData::instance().getStringValue(PrefKeys::myDefId);
    // The device id goes in only for a guest: with a user id stored, or with neither id, the query
    // holds just the two paging fields.
    if (userId.isEmpty() && !guestId.isEmpty())
        query["deviceId"] = guestId.toStdString();
    return query;
}

QCoro::Task<> ChapterListViewModel::queryPlayHistoryList() {
    QPointer<ChapterListViewModel> self(this);
    // A tap on the tab while a load runs starts another; only the newest one's answer is kept, so the list never
    // holds two pages of the same entries.
    const int generation = ++_generation;
    isLoading = true;
    isError = false;
    errorMessage.clear();
    emit changed();
    QString failure;
    try {
        QCoro::Task<QList<PlayHistoryBean>> loading = _loader(historyQuery());
        const QList<PlayHistoryBean> entries = co_await std::move(loading);
        // The object must be checked before its counter is read. If load 1 is still waiting when
        // load 2 starts, the counter is 2, so load 1 leaves here and load 2 resets isLoading.
        if (!self || generation != self->_generation)
            co_return;
        if (!entries.isEmpty())
            playHistoryList.append(entries);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self || generation != self->_generation)
        co_return;
    // Tests for null rather than empty, since an exception with an empty message still gives a
    // non-null string and must count as a failure.
    if (!failure.isNull()) {
        isError = true;
        errorMessage = QStringLiteral("加载播放历史失败，请重试");
        debugPrint(QStringLiteral("加载播放历史失败: ") + failure);
    }
    isLoading = false;
    emit changed();
}

QCoro::Task<> ChapterListViewModel::refreshPlayHistoryList() {
    isLoading = true;
    isError = false;
    errorMessage.clear();
    emit changed();
    playHistoryList.clear();
    QCoro::Task<> loading = queryPlayHistoryList();
    co_await std::move(loading);
}

int ChapterListViewModel::finderHistoryBeanIndex(const std::optional<QString> &episodeId) const {
    if (!episodeId)
        return 0;
    for (int i = 0; i < playHistoryList.size(); ++i) {
        if (playHistoryList[i].episodeId == episodeId)
            return i;
    }
    // An empty list also ends here, so 0 is neither proof of a match nor a usable subscript by
    // itself.
    return 0;
}

QCoro::Task<> ChapterListViewModel::replay(QWidget *context, PlayHistoryBean entry, QList<PlayHistoryBean> list) const {
    QCoro::Task<> replaying = _replay(context, std::move(entry), std::move(list));
    co_await std::move(replaying);
}
