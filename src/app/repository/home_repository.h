#pragma once

#include "bean/album_bean.h"
#include "bean/audio_bean.h"
#include "bean/banner_bean.h"
#include "bean/home_category_bean.h"
#include "bean/home_top_bean.h"
#include "bean/msg_count_bean.h"
#include "bean/recomend_hot_tag_bean.h"
#include "bean/update_version_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

#include "json/json.h"

// The home area: banners, category blocks, the legacy top category tabs, hot tags and their episodes, today's
// episodes, the two badge counters, albums of a category, the latest app version and the onboarding tag choice.
// Stateless: construct one where it is needed. Query maps go out as the caller built them.
class HomeRepository {
public:
    static const QString homePrefix; // "/api/podcast-management/flutter-home/"
    static const QString homeBannersPath;
    static const QString homeCategoryAlbumsPath;
    static const QString topCategoriesPath;
    static const QString topCategoryBannersPath;
    static const QString topCategoryAlbumsPath;
    static const QString todayEpisodesPath;
    static const QString hotTagsPath;
    static const QString tagEpisodesPath;
    static const QString albumsByCategoryPath;
    static const QString unreadCommentCountPath;
    static const QString newSubscriptionEpisodesCountPath;
    static const QString latestVersionPath;
    static const QString createUserTagsPath;

    QCoro::Task<QList<BannerBean>> queryHomeRecommendBannerData();
    QCoro::Task<QList<HomeCategoryBean>> queryHomeRecommendCategoryData();
    // Tabs of kind category; silent asks the pipeline to show no error.
    QCoro::Task<QList<HomeTopBean>> queryRecommendTopTabData(bool silent = false);
    QCoro::Task<QList<BannerBean>> queryBannerByCategoryTab(QString categoryId);
    // {"CategoryId"}
    QCoro::Task<QList<HomeCategoryBean>> queryCategoryAndAlbumData(qy::ordered_json query);
    // {"SkipCount", "MaxResultCount"}
    QCoro::Task<QList<AudioBean>> queryEveryDayEpisodeData(qy::ordered_json query);
    // {"SkipCount", "MaxResultCount"}
    QCoro::Task<QList<RecommendHotTagBean>> queryHomeRecommendHotTags(qy::ordered_json query);
    // {"TagId", "SkipCount", "MaxResultCount"}
    QCoro::Task<QList<AudioBean>> queryAudioListWithTag(qy::ordered_json query);
    // {"CategoryId", "SkipCount", "MaxResultCount"}
    QCoro::Task<QList<AlbumBean>> queryAlbumByCategoryListData(qy::ordered_json query);
    // Each counter pair sends the same request and gives the same result; count 0 when the request fails.
    QCoro::Task<MsgCountBean> queryHomeUnreadMsgCount();
    QCoro::Task<MsgCountBean> queryHomeUnreadMsgCountNoContext();
    QCoro::Task<MsgCountBean> queryMySubscribeCount();
    QCoro::Task<MsgCountBean> queryMySubscribeCountNoContext();
    // {"platformType"}; the empty record (versionCode 0, no update) when the request fails.
    QCoro::Task<UpdateVersionBean> queryNewAppVersion(qy::ordered_json query);
    // The same request, for a caller that must tell a failed request (none) from an answer without an update.
    QCoro::Task<std::optional<UpdateVersionBean>> queryNewAppVersionOrNone(qy::ordered_json query);
    // {"tagIds": [...]}, sent as JSON text. Always "": the answer is not read.
    QCoro::Task<QString> commitUserSelectorTags(qy::ordered_json body);
};
