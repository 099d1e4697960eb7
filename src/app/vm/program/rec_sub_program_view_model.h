#pragma once

#include "bean/podcast_bean.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

class QWidget;

// The recommended podcasts page's state: the server's top podcasts and the ids subscribed on this page, in the order
// subscribed. Nothing asks the server what is subscribed already, so every podcast starts off.
class RecSubProgramViewModel : public QObject {
    Q_OBJECT
public:
    explicit RecSubProgramViewModel(QObject *parent = nullptr);

    QStringList subscribedIds;
    QList<PodcastBean> podcasts;

    // The top podcasts, with the loading box; the answer replaces the list (empty after a failure). Notifies.
    QCoro::Task<> queryRecommend(QWidget *context);
    bool isLoading() const { return _loading; }
    bool isSubscribed(const QString &id) const { return subscribedIds.contains(id); }
    // Unsubscribes a subscribed podcast, subscribes any other; the list changes only on a true answer. A podcast
    // whose request is running is left alone, so a double click subscribes once. Notifies when done.
    QCoro::Task<> addOrCancelPodcast(QString id);
    bool isToggling(const QString &id) const { return _toggling.contains(id); }

signals:
    void changed();

private:
    bool _loading = false;
    QSet<QString> _toggling;
};
