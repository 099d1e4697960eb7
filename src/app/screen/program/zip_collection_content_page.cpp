/*
 * Puts a title bar with favourite and share buttons above a paged list of episodes. The view model
 * supplies the title, the favourite state and the pages, while the paging controller holds the
 * loaded rows and asks for more through a listener set in the constructor. The player's current
 * episode id is kept in the page, and the row delegate compares against it to mark the playing
 * row. A tap on a row comes back by index and is resolved against the controller's items at that
 * moment.
 */
#include "screen/program/zip_collection_content_page.h"

#include "bean/album_bean.h"
#include "cw/pull_to_refresh.h"
#include "interfaces/media_item.h"
#include "service/audio_player_service.h"
#include "service/base_audio_handler.h"
#include "service/share_service.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/guarded_context.h"
#include "vm/program/zip_collection_content_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"
#include "widget/circular_progress_indicator.h"
#include "widget/episode_paged_rows.h"
#include "widget/page_title_bar.h"
#include "widget/paged_state_views.h"
#include "widget/round_ink_button.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
const char *const kBundleShareIcon = ":/images/support/ic_share_b.webp";
} // namespace

ZipCollectionContentPage::ZipCollectionContentPage(QVariantMap arguments, QWidget *parent)
    : QWidget(parent), _arguments(std::move(arguments)), _viewModel(new ZipCollectionContentViewModel(this)),
      _pagingController(new PagingController<AudioBean>(this)) {
    setObjectName(QStringLiteral("ZipCollectionContentPage"));
    // A child widget does not paint its palette's Window colour by itself, so without this the
    // colour set below would not show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _bar = new PageTitleBar(QString(), nullptr, this);
    _favorite = new CollectStarButton(_bar);
    connect(_favorite, &QAbstractButton::clicked, this, [this] { startDetached(_viewModel->collectionProgram()); });
    _bar->addAction(_favorite);
    _share = RoundInkButton::create(QStringLiteral("分享"), QStringLiteral("shareButton"), _bar);
    _share->setIcon(AssetImage::sharedIcon(QString::fromLatin1(kBundleShareIcon)));
    connect(_share, &QToolButton::clicked, this, [this] { startDetached(_shareAlbum()); });
    _bar->addAction(_share);
    column->addWidget(_bar);
    _list = new PagedListView(this);
    _list->setObjectName(QStringLiteral("zipCollectionList"));
    _list->setFrameShape(QFrame::NoFrame);
    column->addWidget(_list, 1);

    _list->setController(_pagingController,
                         episodeRowDelegate<AudioBean>([this](const AudioBean &episode, const PagedRowPlace &place) {
                             EpisodeItemData data;
                             data.episode = episode;
                             data.style = EpisodeItemStyle::list;
                             data.showMoreMenu = true;
                             data.showDivider = true;
                             // Both ids must be present: with nothing playing, or for an episode
                             // without an id, the row stays unmarked instead of two missing values
                             // counting as equal.
                             data.isPlaying = _playingEpisodeId && episode.id && *episode.id == *_playingEpisodeId;
                             const int index = place.index;
                             // The tap handler is stored in the row's data, so it holds a guarded
                             // pointer and does nothing once the page is gone.
                             QPointer<ZipCollectionContentPage> self(this);
                             data.onTap = [self, index] {
                                 if (self)
                                     self->tapRow(index);
                             };
                             return data;
                         }));
    PagedStateViews::install(_list,
                             {.loading = QStringLiteral("正在加载内容..."), .emptyIcon = LineIcons::Shape::folderOpen},
                             [this] { _pagingController->refresh(); });

    _refresher = PullToRefresh::reloading(_list, this, [this] { _pagingController->refresh(); });

    connect(_viewModel, &ZipCollectionContentViewModel::changed, this, &ZipCollectionContentPage::_render);
    // The changed signal is connected before this and the page listener is set after it, so no
    // page is requested through the listener until the arguments have been read.
    _viewModel->readArguments(_arguments);
    _pagingController->setPageRequestListener(
        [vm = QPointer<ZipCollectionContentViewModel>(_viewModel),
         context = QPointer<QWidget>(this)](PageRequest<AudioBean> request) -> QCoro::Task<> {
            if (!vm)
                return []() -> QCoro::Task<> { co_return; }();
            return vm->fetchPage(context, std::move(request));
        });
    _followPlayer();
    // The bar was created with an empty title, so the first state is shown here without waiting
    // for a change signal.
    _render();
}

ZipCollectionContentPage::~ZipCollectionContentPage() {
    // The list goes first, while the controller and the view model it reaches are still there.
    delete _list;
    // The player callback tests this pointer before it refreshes the rows.
    _list = nullptr;
}

void ZipCollectionContentPage::_render() {
    _bar->setTitle(_viewModel->zipTitle);
    _favorite->setState(_viewModel->isCollected, _viewModel->collectBusy);
}

void ZipCollectionContentPage::_followPlayer() {
    // The delegate compares ids when it builds a row's data, so a new id shows only after the rows
    // are refreshed, both on the row that stops playing and on the one that starts.
    AppUtils::instance().followPlayingEpisode(this, [this](const std::optional<QString> &id) {
        _playingEpisodeId = id;
        if (_list)
            _list->refreshRows();
    });
}

// Tries three outcomes in order: an episode with its own page opens it, one already in the
// player's queue is jumped to, and any other starts a new playback from the loaded episodes at the
// tapped index.
void ZipCollectionContentPage::tapRow(int index) {
    const QList<AudioBean> &episodes = _pagingController->items();
    // The index dates from when the row was built, and a refresh may have shortened the list
    // since: with 20 items only 0 to 19 pass.
    if (index < 0 || index >= episodes.size())
        return;
    const AudioBean &episode = episodes.at(index);
    if (EpisodeNavigationUtils::opensOwnPage(episode)) {
        EpisodeNavigationUtils::navigateToEpisode(this, episode);
        return;
    }
    // The cast gives null when there is no player service or it is of another type; the queue
    // check is then skipped and a new playback starts.
    const auto *engine = dynamic_cast<const AudioPlayerService *>(AppUtils::instance().playerService);
    if (engine && engine->findPlayTagInQueue(episode.id.value_or(QString())) != -1) {
        AppUtils::instance().jumpAndPlayAudio(episode);
        return;
    }
    AppUtils::instance().startNewPlayback(episodes, index);
}

QCoro::Task<> ZipCollectionContentPage::_shareAlbum() {
    // An empty id means there is no album to name in the share yet, so the user gets a toast and
    // nothing is sent.
    if (_viewModel->albumId.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("专辑信息加载中，请稍后重试"));
        co_return;
    }
    AlbumBean album;
    album.id = _viewModel->albumId;
    album.name = _viewModel->zipTitle;
    // The button's rectangle is taken before the wait, and no member is read after it, because the
    // page may be closed while sharing is still going on.
    const std::optional<QRect> anchor = ShareService::getShareButtonRect(QPointer<QWidget>(_share));
    QCoro::Task<> sharing = ShareService::instance().shareAlbum(std::move(album), anchor);
    co_await std::move(sharing);
}
