#pragma once

#include "bean/audio_bean.h"
#include "bean/sub_podcast_bean.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

// The subscription tab's state: the strip of the user's subscribed podcasts and the one selected in it. Created
// and kept by the home shell, which reloads it when the tab is tapped. Every change is followed by changed().
class HomeSubscriptionViewModel : public QObject {
    Q_OBJECT
public:
    explicit HomeSubscriptionViewModel(QObject *parent = nullptr);

    // Index of the selected podcast in subList.
    int checkSubIndex = 0;
    // Podcast id of the selection; empty means none.
    QString checkedPodcastId;
    // The selection index for which the page last scheduled a refresh of its episode list.
    int lastBuiltSubIndex = -1;
    // Id of the signed-in user; empty shows the signed-out view.
    QString userId;
    // True while the subscriptions are being read.
    bool isLoading = false;
    QList<SubPodcastBean> subList;

    // Signed in: userId from the stored id. Otherwise userId empty and the strip emptied.
    void checkLoginStatus();
    // Reads the first 20 subscriptions into the strip; nothing for a guest. The selection follows its podcast to its
    // new index, or moves to the first entry when its podcast is gone; an empty or failed answer keeps it as it was.
    QCoro::Task<> queryMySubPodcastList();
    // Selects the podcast at index. The podcast left has its new-episode count cleared (in memory, until the
    // next load brings the server's); the same index again does nothing.
    void changeSubIndexValue(int index);
    // One page of the selected podcast's episodes from skipCount on. No selection: the empty page, without a
    // request. Throws std::runtime_error with episodesFailedText when reading them raises.
    QCoro::Task<QList<AudioBean>> fetchEpisodesByPage(int skipCount);

    static constexpr int kEpisodePageSize = 10;
    static const QString episodesFailedText; // "加载节目列表失败，请重试"

signals:
    void changed();
};
