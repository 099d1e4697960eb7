#pragma once

#include "bean/album_episodes_bean.h"
#include "bean/audio_bean.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "json/json.h"

class QWidget;

// A bundle album: its title and id from the page's arguments, whether it is among the listener's favourites and
// the toggle of that, and its episodes ten entries at a time.
class ZipCollectionContentViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    explicit ZipCollectionContentViewModel(QObject *parent = nullptr);

    QString zipTitle;
    QString albumId;
    bool isCollected = false;
    // A favourite toggle runs; another tap does nothing meanwhile.
    bool collectBusy = false;

    // Reads "zipTitle" and "albumId" (texts); a present album id also asks for the favourite state.
    void readArguments(const QVariantMap &arguments);

    // Whether the album is a favourite; false when the request fails.
    QCoro::Task<> queryAlbumFavoriteState();
    // The server toggles the favourite and answers the new state, which is kept; a toast says the outcome.
    QCoro::Task<> collectionProgram();

    // One page of the album's entries, as the server sent them. A load that raises is passed on as an error
    // "加载失败: " + its text.
    QCoro::Task<QList<AlbumEpisodesBean>> queryAlbumEntriesAsync(QWidget *context, qy::ordered_json query);
    // The episodes of one page: the episode of every entry that carries one, in order.
    QCoro::Task<QList<AudioBean>> queryAlbumEpisodesAsync(QWidget *context, qy::ordered_json query);
    // Loads the request's page: {"albumId", "SkipCount", "MaxResultCount"}. Another page follows when the
    // server sent ten entries, counted before the entries without an episode are left out.
    QCoro::Task<> fetchPage(QPointer<QWidget> context, PageRequest<AudioBean> request);

    static QList<AudioBean> presentEpisodes(const QList<AlbumEpisodesBean> &entries);

signals:
    void changed();
};
