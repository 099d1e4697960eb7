#pragma once

#include "bean/category_bean.h"
#include "bean/podcast_bean.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include "json/json.h"

#include <stdexcept>

// A page of the category tab's grid could not be had; the message is the one the tab's fetches give.
class CategoryContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The category tab's state, created and kept by the home shell: the rail of categories, the synthetic
// "推荐节目" (id "0") first, and which entry is selected; and the reads of the podcasts of a selection.
class HomeSortViewModel : public QObject {
    Q_OBJECT
public:
    static const QString categoriesPath; // "/api/podcast-management/category/flutter/podcast-categories"
    static const QString topsPath;       // "/api/podcast-management/podcast/flutter/tops"
    static const QString byCategoryPath; // "/api/podcast-management/podcast/flutter/by-category-id"
    static const QString recommendName;  // "推荐节目"
    static const QString recommendId;    // "0"
    static const QString recommendErrorText;
    static const QString categoryErrorText;

    explicit HomeSortViewModel(QObject *parent = nullptr);

    // The rail entry selected; 0 is always "推荐节目".
    int selectedIndex = 0;
    QList<CategoryBean> categoryList;

    // Loads the rail: the server's categories in order after "推荐节目"; "推荐节目" alone on any failure.
    QCoro::Task<> queryAllCategoryList();
    // The top podcasts, one page only: a query skipping any is answered at once with none, without a request.
    // Throws CategoryContentError on a failure.
    QCoro::Task<QList<PodcastBean>> fetchRecommendPodcastList(qy::ordered_json query);
    // One page of a category's podcasts; the query goes as it is. Throws CategoryContentError on a failure.
    QCoro::Task<QList<PodcastBean>> fetchContentListByCategory(qy::ordered_json query);
    void changeSortIndexValue(int index);

    // The rail's load runs.
    bool isLoadingCategories() const { return _loadingCategories; }
    static CategoryBean recommendEntry();

signals:
    void changed();

private:
    bool _loadingCategories = false;
};
