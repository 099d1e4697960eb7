// The pages bench_page_ready opens; page_ready.h says how to add one.
#include "page_ready.h"

#include "sample_account.h"
#include "sample_collections.h"
#include "sample_livestreams.h"
#include "sample_route_ids.h"
#include "test_env.h"

#include "repository/account_repository.h"
#include "screen/channel/channel_page.h"
#include "screen/channel/channel_section_page.h"
#include "screen/home/home_banner_box.h"
#include "screen/home/home_me_page.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/home_parent_parts.h"
#include "screen/home/home_recommend_page.h"
#include "screen/home/home_sort_page.h"
#include "screen/home/home_subscription_page.h"
#include "screen/home/home_subscription_parts.h"
#include "screen/home/update_today_page.h"
#include "screen/livestream/livestream_detail_page.h"
#include "screen/livestream/livestream_list_page.h"
#include "screen/livestream/my_favorite_livestreams_page.h"
#include "screen/login/edit_pwd_page.h"
#include "screen/login/favorite_tags_page.h"
#include "screen/login/find_pwd_page.h"
#include "screen/login/finder_first_page.h"
#include "screen/login/rec_sub_program_page.h"
#include "screen/mine/account_deletion_page.h"
#include "screen/mine/edit_email_page.h"
#include "screen/mine/feed_chat_page.h"
#include "screen/mine/feed_chat_parts.h"
#include "screen/mine/feedback_history_page.h"
#include "screen/mine/my_collect_page.h"
#include "screen/mine/my_msg_page.h"
#include "screen/mine/my_subscription_page.h"
#include "screen/mine/recently_play_page.h"
#include "screen/mine/share_app_page.h"
#include "screen/program/collection_rec_page.h"
#include "screen/program/program_details_page.h"
#include "screen/program/rec_col_details_page.h"
#include "screen/program/zip_collection_content_page.h"
#include "screen/search/search_main_page.h"
#include "screen/search/search_program_collection_page.h"
#include "screen/search/search_result_page.h"
#include "vm/home/home_me_view_model.h"
#include "vm/home/home_recommend_view_model.h"
#include "vm/home/home_sort_view_model.h"
#include "vm/home/home_subscription_view_model.h"
#include "vm/login/find_pwd_view_model.h"
#include "vm/login/login_view_model.h"
#include "vm/mine/my_msg_view_model.h"
#include "vm/program/rec_col_details_view_model.h"
#include "widget/channel_tab_bar.h"
#include "widget/delegate_list_view.h"
#include "widget/favorite_livestream_row.h"
#include "widget/gradient_tag_chips.h"
#include "widget/paged_grid_view.h"
#include "widget/paged_list_view.h"
#include "widget/password_field.h"
#include "widget/qr_code_box.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace {
// The first row of a paged list, once it has one.
template <class Page> PageReadyPart firstRowOf(PagedListView *(Page::*list)() const) {
    return {"first row", [list](QWidget *page) -> QWidget * {
                PagedListView *view = (static_cast<Page *>(page)->*list)();
                return view ? view->builtRow(0) : nullptr;
            }};
}

// The first of a list of widgets, once it has one.
template <class Widget> QWidget *firstOf(const QList<Widget *> &widgets) {
    return widgets.isEmpty() ? nullptr : static_cast<QWidget *>(widgets.first());
}

// The category tab of a home shell.
HomeSortPage *sortTabOf(QWidget *shell) {
    return shell->findChild<HomeSortPage *>();
}

const std::string kManagement = "/api/podcast-management/";
const std::string kHome = kManagement + "flutter-home/";
const std::string kChannels = kManagement + "flutter-channel/";
const std::string kLivestreams = kManagement + "flutter-livestream";
const std::string kNotifications = kManagement + "notifications/flutter/";

} // namespace

std::vector<PageReadyEntry> pageReadyEntries(const SampleCatalogue &catalogue) {
    const std::string podcastId = sampleIdOf(catalogue.podcasts.at(0));
    const qy::ordered_json livestreams = sampleLivestreams("");
    const std::string sourcelessLivestreamId = sampleIdOf(livestreams.at(livestreams.size() - 1));
    const std::string categoryId = "ca7e0000-0000-4000-8000-000000000001";
    const std::string bundleId = SampleCollections::bundleAlbumId();
    // The first of the sample hot tags, whose episodes the recommend tab reads.
    const std::string hotTagId = "7a700000-0000-4000-8000-000000000001";
    // The third hot tag, whose episodes the search results of a tag list.
    const std::string resultTagId = "7a700000-0000-4000-8000-000000000003";
    // The morning channel, whose list runs over three pages, and its first section.
    const std::string channelId = "c4a70000-0000-4000-8000-000000000001";
    const std::string sectionId = "5ec70000-0000-4000-8000-000000000001";
    // The long album: 61 episodes, documents, and a continue-listening entry of the sample account.
    const std::string longAlbumId = "a1b00000-0000-4000-8000-000000000340";
    // The second entry of the category rail, the first category of the sample server.
    const std::string railCategoryId = "ca7f0000-0000-4000-8000-000000000001";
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

    // An editorial channel's item list, as a guest.
    entries.push_back({
        .name = "channel",
        .location = QString::fromStdString("/channel/" + channelId),
        .arguments = QVariantMap{{QStringLiteral("name"), QStringLiteral("晨间频道")}},
        .firstData = {firstRowOf(&ChannelPage::list)},
        .requests = {{kChannels + channelId + "/items?SkipCount=0&MaxResultCount=20"}},
    });

    // A section of the channel: its count line and its first albums.
    entries.push_back({
        .name = "channel_section",
        .location = QString::fromStdString("/channel/" + channelId + "/section/" + sectionId),
        .firstData = {{"count line",
                       [](QWidget *page) -> QWidget * {
                           auto *section = static_cast<ChannelSectionPage *>(page);
                           return section->status() == ChannelSectionPage::Status::loaded ? section->countLabel()
                                                                                          : nullptr;
                       }},
                      {"first row",
                       [](QWidget *page) -> QWidget * {
                           return static_cast<ChannelSectionPage *>(page)->list()->builtRowWidget(0);
                       }}},
        .requests = {{kChannels + channelId + "/sections/" + sectionId + "/albums?SkipCount=0&MaxResultCount=20"}},
    });

    // The long album: its header, its first episodes and the continue-listening card, all four asked at once.
    entries.push_back({
        .name = "album",
        .location = QStringLiteral("/collect/recDetails"),
        .arguments = QVariantMap{{QStringLiteral("albumId"), QString::fromStdString(longAlbumId)}},
        .signedIn = true,
        .firstData = {{"header",
                       [](QWidget *page) -> QWidget * {
                           auto *album = static_cast<RecColDetailsPage *>(page);
                           return album->viewModel()->album && !album->header()->showsSpinner() ? album->header()
                                                                                                : nullptr;
                       }},
                      {"first episode",
                       [](QWidget *page) -> QWidget * {
                           return static_cast<RecColDetailsPage *>(page)->list()->builtRowWidget(0);
                       }},
                      {"continue-listening card",
                       [](QWidget *page) -> QWidget * {
                           auto *album = static_cast<RecColDetailsPage *>(page);
                           return album->viewModel()->latestHistory ? album->latestPlayCard() : nullptr;
                       }}},
        .requests = {{kManagement + "album/flutter/" + longAlbumId},
                     {kManagement + "album-episode/flutter?albumId=" + longAlbumId + "&SkipCount=0&MaxResultCount=30"},
                     {kManagement + "album/" + longAlbumId + "/is-favorited"},
                     {kManagement + "play-history/album/latest?albumId=" + longAlbumId +
                      "&deviceId=" + kSampleAccountId}},
    });

    // The search home: the hot tags and the listener's history, both asked at once.
    entries.push_back({
        .name = "search",
        .location = QStringLiteral("/search/main"),
        .signedIn = true,
        .firstData = {{"hot tags",
                       [](QWidget *page) -> QWidget * {
                           return firstOf(static_cast<SearchMainPage *>(page)->hotTagChips());
                       }},
                      {"history",
                       [](QWidget *page) -> QWidget * {
                           return firstOf(static_cast<SearchMainPage *>(page)->historyButtons());
                       }}},
        .requests = {{kManagement + "search-history/mine?SkipCount=0&MaxResultCount=10"},
                     {kHome + "get-hot-tags?SkipCount=0&MaxResultCount=10"}},
    });

    // The episode search for a keyword; the next page follows once the first is drawn.
    entries.push_back({
        .name = "search_keyword",
        .location = QStringLiteral("/search/programCollection"),
        .arguments = QVariantMap{{QStringLiteral("Filter"), QStringLiteral("星河")}},
        .firstData = {firstRowOf(&SearchProgramCollectionPage::episodeList)},
        .requests = {{kManagement + "episode/flutter?Filter=%E6%98%9F%E6%B2%B3&MaxResultCount=10&SkipCount=0"}},
    });

    // The episodes of a hot tag.
    entries.push_back({
        .name = "search_tag",
        .location = QString::fromStdString("/search/result?q=" + resultTagId),
        .firstData = {firstRowOf(&SearchResultPage::list)},
        .requests = {{kHome + "get-home-tag-episodes?TagId=" + resultTagId}},
    });

    // The category tab of the home shell, from a click on the rail's second entry (the first category) to its
    // podcasts drawn.
    entries.push_back({
        .name = "category_switch",
        .location = QStringLiteral("/"),
        .firstData = {{"first podcast",
                       [](QWidget *page) -> QWidget * {
                           HomeSortPage *sort = sortTabOf(page);
                           if (!sort || sort->viewModel()->selectedIndex != 1 ||
                               sort->pagingController()->items().isEmpty())
                               return nullptr;
                           return firstOf(sort->grid()->builtCells());
                       }}},
        .requests = {{kManagement +
                      "podcast/flutter/by-category-id?SkipCount=0&MaxResultCount=20&CategoryId=" + railCategoryId}},
        .change = PageReadyChange{
            .prepare =
                [](QWidget *page) {
                    static_cast<HomeParentPage *>(page)->bottomTab(HomeParentPage::kSortTab)->click();
                },
            .settled =
                [](QWidget *page) {
                    HomeSortPage *sort = sortTabOf(page);
                    return sort && sort->isVisible() && sort->hasShownData() && sort->railEntries().size() > 1;
                },
            .act = [](QWidget *page) { sortTabOf(page)->railEntries().at(1)->click(); },
        },
    });

    // The first onboarding page: the hot tags to choose from.
    entries.push_back({
        .name = "favorite_tags",
        .location = QStringLiteral("/login/favoriteTags"),
        .signedIn = true,
        .firstData = {{"tags",
                       [](QWidget *page) -> QWidget * {
                           auto *tags = static_cast<FavoriteTagsPage *>(page);
                           return tags->showsTags() ? static_cast<QWidget *>(tags->tagChips()) : nullptr;
                       }}},
        .requests = {{kHome + "get-hot-tags?SkipCount=0&MaxResultCount=100"}},
    });

    // The second onboarding page: the top podcasts as cards.
    entries.push_back({
        .name = "recommended_podcasts",
        .location = QStringLiteral("/login/recSubProgram"),
        .signedIn = true,
        .firstData = {{"cards",
                       [](QWidget *page) -> QWidget * {
                           const QList<QAbstractButton *> toggles =
                               static_cast<RecSubProgramPage *>(page)->subscribeToggles();
                           return toggles.isEmpty() ? nullptr : toggles.first()->parentWidget();
                       }}},
        .requests = {{kManagement + "podcast/flutter/tops"}},
    });

    // The listener's subscriptions; the next page follows a full first one.
    entries.push_back({
        .name = "my_subscriptions",
        .location = QStringLiteral("/mine/subscription"),
        .signedIn = true,
        .firstData = {{"first row",
                       [](QWidget *page) -> QWidget * {
                           return static_cast<MySubscriptionPage *>(page)->state()->list()->builtRow(0);
                       }}},
        .requests = {{"/api/subscription/flutter/mine?MaxResultCount=10&SkipCount=0"}},
    });

    // The favourites, on their episode tab.
    entries.push_back({
        .name = "my_favorites",
        .location = QStringLiteral("/mine/collect"),
        .signedIn = true,
        .firstData = {{"episode tab",
                       [](QWidget *page) -> QWidget * {
                           auto *favorites = static_cast<MyCollectPage *>(page);
                           return favorites->firstDataDrawn() ? favorites->state()->shownList() : nullptr;
                       }}},
        .requests = {{kManagement + "episode/flutter/favorite?MaxResultCount=10&SkipCount=0"}},
    });

    // The play history; the next page follows a full first one.
    entries.push_back({
        .name = "recently_played",
        .location = QStringLiteral("/mine/recently"),
        .signedIn = true,
        .firstData = {firstRowOf(&RecentlyPlayPage::list)},
        .requests = {{kManagement + "play-history/flutter?MaxResultCount=10&SkipCount=0"}},
    });

    // A feedback's support chat: the feedback, then the replies to it.
    entries.push_back({
        .name = "feedback_chat",
        .location = QStringLiteral("/mine/feedChat"),
        .arguments = QVariantMap{{QStringLiteral("data"), QStringLiteral("sample-feedback-chat")}},
        .signedIn = true,
        .firstData = {{"thread",
                       [](QWidget *page) -> QWidget * {
                           auto *chat = static_cast<FeedChatPage *>(page);
                           return chat->threadDrawn() ? firstOf(chat->list()->builtRowWidgets()) : nullptr;
                       }}},
        .requests = {{kManagement + "comments/sample-feedback-chat"},
                     {kManagement + "comments/flutter/get-comment-replies?RepliedCommentId=sample-feedback-chat",
                      kManagement + "comments/sample-feedback-chat"}},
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

    // The account deletion: no request on the sample account, so the preview follows the status and the form shows
    // with its warnings.
    entries.push_back({
        .name = "account_deletion",
        .location = QStringLiteral("/mine/account-deletion"),
        .signedIn = true,
        .firstData = {{"warnings",
                       [](QWidget *page) -> QWidget * {
                           auto *deletion = static_cast<AccountDeletionPage *>(page);
                           return deletion->formView()->isVisible() && !deletion->warningLines().isEmpty()
                                      ? deletion->warningBox()
                                      : nullptr;
                       }},
                      {"form",
                       [](QWidget *page) -> QWidget * {
                           auto *deletion = static_cast<AccountDeletionPage *>(page);
                           return deletion->formView()->isVisible() ? deletion->deleteButton() : nullptr;
                       }}},
        .requests = {{kManagement + "account-deletion/status"},
                     {kManagement + "account-deletion/preview", kManagement + "account-deletion/status"}},
    });
    // The me tab ("/?tab=me") alone with a view model of its own, as the home shell hands it one: the signed-in
    // profile. The settings refresh and the version check start beside the profile and are not waited for.
    entries.push_back({
        .name = "me",
        .build =
            [] {
                auto *model = new HomeMeViewModel;
                auto *page = new HomeMePage(model);
                QObject::connect(page, &QObject::destroyed, model, &QObject::deleteLater);
                return static_cast<QWidget *>(page);
            },
        .signedIn = true,
        .firstData = {{"profile",
                       [](QWidget *page) -> QWidget * {
                           auto *me = static_cast<HomeMePage *>(page);
                           // The id is known from the store at once; the name only comes with the answer.
                           return me->viewModel()->userName.isEmpty() ? nullptr : me->header();
                       }}},
        .requests = {{kManagement + "account/get-mine-info"},
                     {kManagement + "flutter-setting/get"},
                     {kHome + "get-latest-version?platformType=0"}},
    });
    // The share page shows the stored or built-in link's code in its first frame; its settings refresh follows in
    // the background. Each of the memory figure's opens draws the code anew.
    entries.push_back({
        .name = "share_app",
        .location = "/mine/shareApp",
        .firstData = {{"QR code",
                       [](QWidget *page) -> QWidget * {
                           QrCodeBox *box = static_cast<ShareAppPage *>(page)->qrCodeBox();
                           return box->hasCode() ? box : nullptr;
                       }}},
    });
    return entries;
}

// The sample account signs in as the sign-in page signs a listener in: the request, then the session stored.
void signSampleAccountIn(QWidget *context) {
    qy::ordered_json body = qy::ordered_json::object();
    body["name"] = kSampleAccountName;
    body["password"] = kSampleAccountPassword;
    AccountRepository accounts;
    const UserBean answer = awaitTask(accounts.loginApp(context, std::move(body)));
    if (!answer.podcastUser)
        throw std::runtime_error("the sample account could not sign in");
    awaitTask(LoginViewModel::storeSession(answer));
}

void settleDeletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void runLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    settleDeletions();
}
