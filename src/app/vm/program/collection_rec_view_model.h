#pragma once

#include "bean/album_bean.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "json/json.h"

// The albums of one category: its title and id from the page's arguments, and its albums ten at a time.
class CollectionRecViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    explicit CollectionRecViewModel(QObject *parent = nullptr);

    // The page title, from the argument "podcastName".
    QString categoryName;
    // The category's id, from the argument "podcastId" when it is a non-empty text; sent as "CategoryId".
    QString categoryId;

    // Reads "podcastName" and "podcastId"; other value types leave the fields as they are.
    void readArguments(const QVariantMap &arguments);

    // One page of the category's albums. A load that raises is passed on as an error "加载失败: " + its text.
    QCoro::Task<QList<AlbumBean>> queryAlbumListAsync(qy::ordered_json query);
    // Loads the request's page: {"CategoryId", "SkipCount", "MaxResultCount"}; ten albums mean another page may
    // follow; an error becomes the list's error.
    QCoro::Task<> fetchPage(PageRequest<AlbumBean> request);

signals:
    void changed();
};
