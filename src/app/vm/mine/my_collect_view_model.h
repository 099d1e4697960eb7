#pragma once

#include "bean/album_bean.h"
#include "bean/livestream_bean.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "json/json.h"

class QWidget;

// The favourites page's state besides its lists: the three tab titles and the selected tab, the livestream
// query and the album unfavourite. The lists themselves live in the page's paged controllers.
class MyCollectViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kEpisodeTab = 0;
    static constexpr int kAlbumTab = 1;
    static constexpr int kLivestreamTab = 2;
    static const QString cancellingText;        // "正在取消收藏..."
    static const QString cancelSucceededText;   // "取消收藏成功"
    static const QString albumCancelFailedText; // "取消收藏失败"

    explicit MyCollectViewModel(QObject *parent = nullptr);

    // "单集", "合集", "直播", in tab order.
    QStringList tabTitles;
    // 0 episodes, 1 albums, 2 livestreams; the episodes when the page opens.
    int checkedTabIndex = kEpisodeTab;

    // Selects the tab and notifies, only when it is another one.
    void changeCheckedTabIndexValue(int index);
    // The listener's favourite livestreams for the query, as the repository gives them.
    QCoro::Task<QList<LivestreamBean>> queryMyCollectLivestreamList(qy::ordered_json query);
    // Toggles the album's favourite under the loading box: true when it is no longer a favourite ("取消收藏成功",
    // and the page is notified); false when the toggle made it a favourite again or failed ("取消收藏失败").
    QCoro::Task<bool> cancelCollectionProgram(QWidget *context, AlbumBean album);

signals:
    void changed();
};
