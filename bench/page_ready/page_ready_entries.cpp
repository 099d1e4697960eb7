// The pages bench_page_ready opens; page_ready.h says how to add one.
#include "page_ready.h"

#include "sample_account.h"
#include "sample_collections.h"
#include "sample_livestreams.h"

#include "screen/home/home_banner_box.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/home_recommend_page.h"
#include "screen/home/home_subscription_page.h"
#include "screen/home/home_subscription_parts.h"
#include "screen/home/update_today_page.h"
#include "screen/livestream/livestream_detail_page.h"
#include "screen/livestream/livestream_list_page.h"
#include "screen/livestream/my_favorite_livestreams_page.h"
#include "screen/login/edit_pwd_page.h"
#include "screen/login/find_pwd_page.h"
#include "screen/login/finder_first_page.h"
#include "screen/mine/edit_email_page.h"
#include "screen/mine/feedback_history_page.h"
#include "screen/mine/my_msg_page.h"
#include "screen/program/collection_rec_page.h"
#include "screen/program/program_details_page.h"
#include "screen/program/zip_collection_content_page.h"
#include "vm/home/home_recommend_view_model.h"
#include "vm/home/home_subscription_view_model.h"
#include "vm/login/find_pwd_view_model.h"
#include "vm/mine/my_msg_view_model.h"
#include "widget/channel_tab_bar.h"
#include "widget/favorite_livestream_row.h"
#include "widget/paged_list_view.h"
#include "widget/password_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// The first row of a paged list, once it has one.
template <class Page> PageReadyPart firstRowOf(PagedListView *(Page::*list)() const) {
    return {"first row", [list](QWidget *page) -> QWidget * {
                PagedListView *view = (static_cast<Page *>(page)->*list)();
                return view ? view->builtRow(0) : nullptr;
            }};
}

const std::string kManagement = "/api/podcast-management/";
const std::string kHome = kManagement + "flutter-home/";
const std::string kChannels = kManagement + "flutter-channel/";
const std::string kLivestreams = kManagement + "flutter-livestream";
const std::string kNotifications = kManagement + "notifications/flutter/";

std::string idOf(const qy::ordered_json &record) {
    return record.at("id").get<std::string>();
}
} // namespace

std::vector<PageReadyEntry> pageReadyEntries(const SampleCatalogue &catalogue) {
    const std::string podcastId = idOf(catalogue.podcasts.at(0));
    const qy::ordered_json livestreams = sampleLivestreams("");
    const std::string sourcelessLivestreamId = idOf(livestreams.at(livestreams.size() - 1));
    const std::string categoryId = "ca7e0000-0000-4000-8000-000000000001";
    const std::string bundleId = SampleCollections::bundleAlbumId();
    // The first of the sample hot tags, whose episodes the recommend tab reads.
    const std::string hotTagId = "7a700000-0000-4000-8000-000000000001";
    std::vector<PageReadyEntry> entries;

    // The home shell on its recommend tab: the strip of top tabs and the banners.
    entries.push_back({
        .name = "home",
        .location = "/",
        .firstData = {{"strip",
                       [](QWidget *page) -> QWidget * {
                           auto *tab = page->findChild<HomeRecommendPage *>();
                           return tab && !tab->tabBar()->tabs().isEmpty() ? tab->tabBar() : nullptr;
                       }},
                      {"banners",
                       [](QWidget *page) -> QWidget * {
                           auto *tab = page->findChild<HomeRecommendPage *>();
                           return tab && !tab->viewModel()->initialLoading ? tab->bannerBox() : nullptr;
                       }}},
        // The six first loads at once, the channel home beside them; the banners wait for the navigation (the strip),
        // the tag episodes for the hot tags. The version check follows the first data.
        .requests = {{kHome + "get-today-episodes?SkipCount=0&MaxResultCount=4"},
                     {kHome + "get-home-category-albums"},
                     {kChannels + "home?ItemCount=10"},
                     {kChannels + "navigation"},
                     {kHome + "get-home-banners", kChannels + "navigation"},
                     {kHome + "get-comment-new-notifications-count"},
                     {kHome + "get-hot-tags?SkipCount=0&MaxResultCount=10"},
                     {kHome + "get-home-tag-episodes?SkipCount=0&MaxResultCount=10&TagId=" + hotTagId,
                      kHome + "get-hot-tags?SkipCount=0&MaxResultCount=10"},
                     {kLivestreams + "?SkipCount=0&MaxResultCount=20"}},
    });

    // A podcast: its header and its first episodes.
    entries.push_back({
        .name = "podcast",
        .location = "/program/details",
        .arguments = QVariantMap{{QStringLiteral("CategoryId"), QString::fromStdString(podcastId)}},
        .firstData = {{"header",
                       [](QWidget *page) -> QWidget * {
                           auto *details = static_cast<ProgramDetailsPage *>(page);
                           return details->viewModel()->podcast ? details->header() : nullptr;
                       }},
                      {"first episode",
                       [](QWidget *page) -> QWidget * {
                           const QList<QWidget *> rows =
                               static_cast<ProgramDetailsPage *>(page)->list()->builtRowWidgets();
                           return rows.isEmpty() ? nullptr : rows.first();
                       }}},
        // All at once; the completed marks of the rows follow the episodes.
        .requests = {{kManagement + "podcast/flutter/" + podcastId},
                     {kManagement + "episode/flutter?PodcastId=" + podcastId + "&MaxResultCount=10&SkipCount=0"},
                     {kLivestreams + "?PodcastId=" + podcastId + "&SkipCount=0&MaxResultCount=50"}},
    });

    entries.push_back({
        .name = "today",
        .location = "/home/updateToday",
        .firstData = {firstRowOf(&UpdateTodayPage::list)},
        .requests = {{kHome + "get-today-episodes?MaxResultCount=20&SkipCount=0"}},
    });

    entries.push_back({
        .name = "category_albums",
        .location = "/program/collectionRec",
        .arguments = QVariantMap{{QStringLiteral("podcastId"), QString::fromStdString(categoryId)},
                                 {QStringLiteral("podcastName"), QStringLiteral("分类")}},
        .firstData = {firstRowOf(&CollectionRecPage::list)},
        // The next page, asked for while the rows do not fill the view, follows the first.
        .requests = {{kHome + "get-albums-by-category-id?CategoryId=" + categoryId + "&SkipCount=0&MaxResultCount=10"}},
    });

    entries.push_back({
        .name = "bundle_album",
        .location = "/program/zipCollection",
        .arguments = QVariantMap{{QStringLiteral("albumId"), QString::fromStdString(bundleId)},
                                 {QStringLiteral("zipTitle"), QStringLiteral("合集")}},
        .firstData = {firstRowOf(&ZipCollectionContentPage::list)},
        .requests = {{kManagement + "album/" + bundleId + "/is-favorited"},
                     {kManagement + "album-episode/flutter?albumId=" + bundleId + "&SkipCount=0&MaxResultCount=10"}},
    });

    // The subscription tab alone with a view model of its own, as the home shell would hand it one.
    entries.push_back({
        .name = "subscriptions",
        .build =
            [] {
                auto *model = new HomeSubscriptionViewModel;
                auto *page = new HomeSubscriptionPage(model);
                QObject::connect(page, &QObject::destroyed, model, &QObject::deleteLater);
                return static_cast<QWidget *>(page);
            },
        .signedIn = true,
        .firstData = {{"strip",
                       [](QWidget *page) -> QWidget * {
                           const QList<SubscriptionStripEntry *> strip =
                               static_cast<HomeSubscriptionPage *>(page)->stripEntries();
                           return strip.isEmpty() ? nullptr : static_cast<QWidget *>(strip.first());
                       }},
                      firstRowOf(&HomeSubscriptionPage::episodeList)},
        // The episodes are those of the first podcast of the strip.
        .requests = {{"/api/subscription/flutter/mine?SkipCount=0&MaxResultCount=20"},
                     {kManagement + "episode/flutter?PodcastId=" + podcastId + "&MaxResultCount=10&SkipCount=0",
                      "/api/subscription/flutter/mine?SkipCount=0&MaxResultCount=20"}},
    });

    entries.push_back({
        .name = "livestreams",
        .location = "/livestream/list",
        .firstData = {{"first row",
                       [](QWidget *page) -> QWidget * {
                           const QList<FavoriteLivestreamRow *> rows = static_cast<LivestreamListPage *>(page)->rows();
                           return rows.isEmpty() ? nullptr : static_cast<QWidget *>(rows.first());
                       }}},
        .requests = {{kLivestreams + "?MaxResultCount=20&SkipCount=0"}},
    });

    entries.push_back({
        .name = "favorite_livestreams",
        .location = "/my-favorite-livestreams",
        .signedIn = true,
        .firstData = {firstRowOf(&MyFavoriteLivestreamsPage::list)},
        .requests = {{kLivestreams + "/my-favorites?SkipCount=0&MaxResultCount=20"}},
    });

    // The sample livestream without a source: the page stays and shows its detail.
    entries.push_back({
        .name = "livestream",
        .location = QString::fromStdString("/livestream/" + sourcelessLivestreamId),
        .firstData = {{"detail",
                       [](QWidget *page) -> QWidget * {
                           auto *detail = static_cast<LivestreamDetailPage *>(page);
                           return detail->view() == LivestreamDetailPage::View::detail
                                      ? static_cast<QWidget *>(detail->header())
                                      : nullptr;
                       }}},
        .requests = {{kLivestreams + "/" + sourcelessLivestreamId}},
    });

    // The messages page: both unread counts and the feedback tab's first rows. The sample account has unread
    // notifications, so counts above 0 are the answers' (the counts start at 0).
    entries.push_back({
        .name = "messages",
        .location = "/mine/msg",
        .signedIn = true,
        .firstData = {{"counts",
                       [](QWidget *page) -> QWidget * {
                           auto *messages = static_cast<MyMsgPage *>(page);
                           const MyMsgViewModel *model = messages->viewModel();
                           return model->feedbackUnreadCount + model->replyUnreadCount > 0 ? messages->tabButton(0)
                                                                                           : nullptr;
                       }},
                      firstRowOf(&MyMsgPage::feedbackList)},
        // Both lists' first pages at once; the counts read the comment replies first, then the support replies.
        .requests = {{kNotifications + "mine-customer-support-comment-related?SkipCount=0&MaxResultCount=10"},
                     {kNotifications + "mine-episode-comment-related?SkipCount=0&MaxResultCount=10"},
                     {kNotifications + "mine-episode-comment-related?SkipCount=0&MaxResultCount=100"},
                     {kNotifications + "mine-customer-support-comment-related?SkipCount=0&MaxResultCount=100",
                      kNotifications + "mine-episode-comment-related?SkipCount=0&MaxResultCount=100"}},
    });

    entries.push_back({
        .name = "feedback_history",
        .location = "/mine/feedbackHistory",
        .signedIn = true,
        .firstData = {firstRowOf(&FeedbackHistoryPage::list)},
        .requests = {{kManagement +
                      "comments/flutter/mine-top-level-podcast-or-app-comments?SkipCount=0&MaxResultCount=10"}},
    });

    // The account forms ask the server nothing before they show: they are ready when the form is painted, with
    // what they read from the route or the store in it.
    entries.push_back({
        .name = "password_recovery",
        .location = "/login/finderFirst",
        .firstData = {{"account field",
                       [](QWidget *page) -> QWidget * { return static_cast<FinderFirstPage *>(page)->accountField(); }},
                      {"next button",
                       [](QWidget *page) -> QWidget * { return static_cast<FinderFirstPage *>(page)->nextButton(); }}},
    });
    entries.push_back({
        .name = "password_reset",
        .location = "/login/findPwd",
        .arguments = QVariantMap{{QStringLiteral("displayId"), QString::fromLatin1(kSampleAccountName)}},
        .firstData = {{"account name",
                       [](QWidget *page) -> QWidget * {
                           auto *reset = static_cast<FindPwdPage *>(page);
                           return reset->viewModel()->account.isEmpty() ? nullptr : reset->accountRow();
                       }},
                      {"confirm button",
                       [](QWidget *page) -> QWidget * { return static_cast<FindPwdPage *>(page)->confirmButton(); }}},
    });
    entries.push_back({
        .name = "password_change",
        .location = "/login/editPwd",
        .signedIn = true,
        .firstData = {{"stored e-mail",
                       [](QWidget *page) -> QWidget * {
                           QLabel *email = static_cast<EditPwdPage *>(page)->emailLabel();
                           return email->text().isEmpty() ? nullptr : email;
                       }},
                      {"confirm button",
                       [](QWidget *page) -> QWidget * { return static_cast<EditPwdPage *>(page)->confirmButton(); }}},
    });
    entries.push_back({
        .name = "email_change",
        .location = "/mine/editEmail",
        .signedIn = true,
        .firstData = {{"e-mail field",
                       [](QWidget *page) -> QWidget * { return static_cast<EditEmailPage *>(page)->emailField(); }},
                      {"next button",
                       [](QWidget *page) -> QWidget * { return static_cast<EditEmailPage *>(page)->nextButton(); }}},
    });
    return entries;
}
