#pragma once

#include "bean/album_bean.h"
#include "bean/audio_bean.h"
#include "bean/play_history_bean.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QWidget;

// Everything the album page shows: the album record, whether it is a favourite, its episodes (pages of 30, kept
// in server order; the display order alone follows isFlashback), the alpha of the page's top bar and the latest
// play-history entry of the album for the continue-listening card. Every change is announced by changed().
//
// One page request runs at a time: a load-more while one runs does nothing, so a page is never asked twice nor
// appended out of order; a page that raises leaves the counter where it was, so the next load asks for that page
// again. An album id that cannot stand in a request path is asked for nothing: the page stays empty.
class RecColDetailsViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 30;
    // The latest-history answer is reused this long after a successful request.
    static constexpr std::chrono::seconds kHistoryReuse{30};
    // The scroll offset at which the top bar is fully opaque, and the share of it under which it stays clear.
    static constexpr double kBarOpaqueOffset = 100.0;
    static constexpr double kBarClearRatio = 0.1;

    explicit RecColDetailsViewModel(QObject *parent = nullptr);

    bool isCollected = false;
    bool isFlashback = false;
    int pageIndex = 0;
    bool canMore = true;
    bool albumLoading = false;
    bool listLoading = false;
    bool collectBusy = false;
    QList<AudioBean> episodes;
    QString albumId;
    std::optional<AlbumBean> album;
    int barAlpha = 0;
    QString userId;
    std::optional<PlayHistoryBean> latestHistory;
    bool historyLoading = false;
    std::optional<QDateTime> historyFetchedAt;

    // A page of episodes is being asked for (the first one or a later one).
    bool isPageLoading() const { return _pageLoading; }
    // The index in episodes of what display row shows, in the display order.
    int episodeIndexOfRow(int row) const;

    // Loads page pageIndex and appends its episodes, each carrying this album's id. A raised error is passed on.
    QCoro::Task<> queryAllAudioListByAlbum(QWidget *context);
    // Asks for the next page, not waiting for it; nothing while a page request runs.
    void loadMoreDoSomething(QWidget *context);
    // Flips the display order; nothing is requested and episodes stay as they are.
    void flashbackList();
    // The favourite toggle: the server toggles and answers the new state, shown with its toast.
    QCoro::Task<> collectionProgram();
    QCoro::Task<> queryAlbumInfo();
    QCoro::Task<> queryAlbumFavoriteState();
    // Takes a favourite change of this album that came from elsewhere; other albums' changes are ignored.
    void applyFavoriteChange(const QString &changedAlbumId, bool favorite);
    void changeBarBackground(double offset);
    // Refreshes latestHistory, unless the last successful answer is less than kHistoryReuse old.
    QCoro::Task<> queryLatestAlbumPlayHistory();

signals:
    void changed();

private:
    // Whether albumId can stand in a request; a refusal is logged under the method's name.
    bool _albumIdUsable(const QString &method) const;

    bool _pageLoading = false;
    // The page the next load-more asks for: the one after the last page answered.
    int _nextPage = 0;
};
