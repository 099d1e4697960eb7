/*
 * Shows one podcast: a header with tabs, the rows of the chosen tab and an app bar lying over
 * them. The view model holds the data and emits changed; _render() then copies the state into the
 * header, rows, state row, footer, bar and refresher, in that order, and has the list laid out
 * again where a height changed. Taps go to the view model or to the router. The playback engine
 * arrives later and marks the playing episode. The page's own coroutines hold it weakly and check
 * that it still exists after waiting.
 */
#include "screen/program/program_details_page.h"

#include "cw/web_scroll_refresher.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "route/app_router.h"
#include "route/router.h"
#include "service/audio_player_service.h"
#include "service/share_service.h"
#include "utils/accessibility_features.h"
#include "utils/app_utils.h"
#include "utils/channel_navigation_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/login_check_utils.h"
#include "widget/album_paged_rows.h"
#include "widget/bot_play_widget.h"
#include "widget/circular_progress_indicator.h"
#include "widget/episode_paged_rows.h"
#include "widget/text_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {
const QString kProgramSpinnerLabel = QStringLiteral("正在加载");
const QString kProgramFooterLoading = QStringLiteral("加载中...");
const QString kProgramFooterEnd = QStringLiteral("到底了");
const QString kProgramLoadMore = QStringLiteral("加载更多");
constexpr int kProgramBarHeight = 56;
constexpr int kProgramFooterPadding = 20;
constexpr int kProgramBlockHeight = 200;

// The list's state row: a spinner, a text, or both on one line.
class ProgramStateRow : public QWidget {
public:
    // The modes spinner and empty stand in for missing rows as a tall block; the two footer modes
    // are a low line under existing rows. For none, _renderStateRow() takes the row out of the
    // list.
    enum class Mode { none, spinner, empty, footerLoading, footerEnd };

    explicit ProgramStateRow(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("programStateRow"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addStretch(1);
        spinner = new CircularProgressIndicator(lightPrimary(), 2, this);
        row->addWidget(spinner, 0, Qt::AlignVCenter);
        gap = new QWidget(this);
        gap->setFixedWidth(12);
        row->addWidget(gap);
        label = makePlainLabel(this);
        label->setObjectName(QStringLiteral("stateText"));
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addStretch(1);
        label->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    }

    // The block modes use a 32 px spinner and a height of 200, the footer modes a 20 px spinner
    // and 20 * 2 + 20 = 60. The gap shows just where a spinner and a text stand side by side.
    // Parts that are hidden take no room, so the stretches at both ends centre what is left.
    void setMode(Mode next, const QString &text = {}) {
        mode = next;
        const bool big = next == Mode::spinner || next == Mode::empty;
        spinner->setVisible(next == Mode::spinner || next == Mode::footerLoading);
        spinner->setFixedSize(big ? 32 : 20, big ? 32 : 20);
        gap->setVisible(next == Mode::footerLoading);
        label->setVisible(!text.isEmpty());
        label->setText(text);
        QFont font = lightTheme().font(TextRole::bodyMedium);
        font.setPixelSize(14);
        label->setFont(font);
        // The text is read from its label; only the lone spinner needs a name of its own.
        setAccessibleName(next == Mode::spinner ? kProgramSpinnerLabel : QString());
        setFixedHeight(big ? kProgramBlockHeight : kProgramFooterPadding * 2 + 20);
    }
    // The lone spinner has an empty label, so its accessible name stands for the text here;
    // _renderStateRow() compares with the same name.
    QString text() const { return mode == Mode::spinner ? kProgramSpinnerLabel : label->text(); }

    // The mode set last, which tells _renderStateRow() whether the list needs a new layout.
    Mode mode = Mode::none;
    CircularProgressIndicator *spinner;
    QWidget *gap;
    QLabel *label;
};

// The cast is unchecked and holds for the page's _stateRow, which the constructor fills with this
// type.
ProgramStateRow *stateRowOf(QWidget *row) {
    return static_cast<ProgramStateRow *>(row);
}
} // namespace

ProgramDetailsPage::ProgramDetailsPage(QVariantMap arguments, QWidget *parent)
    : QWidget(parent), _arguments(std::move(arguments)), _viewModel(new ProgramDetailsViewModel(this)) {
    setObjectName(QStringLiteral("ProgramDetailsPage"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _content = new QWidget(this);
    // The list and the app bar share one cell of this grid, which is how the bar comes to lie over
    // the top of the list. The mini player is outside the grid, below both.
    auto *stack = new QGridLayout(_content);
    stack->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_content, 1);
    _botPlay = new BotPlayWidget(this);
    column->addWidget(_botPlay);

    _list = new ProgramDetailsListView(_content);
    stack->addWidget(_list, 0, 0);
    _header = new ProgramDetailsHeader;
    _list->setHeader(_header, false);
    // The row lives in the viewport from the start, but the list is told of it only when
    // _renderStateRow() has something to show.
    _stateRow = new ProgramStateRow(_list->viewport());
    _footer = new QWidget;
    _footer->setObjectName(QStringLiteral("programFooter"));
    auto *footerColumn = new QVBoxLayout(_footer);
    footerColumn->setContentsMargins(15, 0, 15, 20);
    footerColumn->setSpacing(0);
    _loadMoreButton = new QPushButton(kProgramLoadMore, _footer);
    _loadMoreButton->setObjectName(QStringLiteral("loadMoreButton"));
    _loadMoreButton->setCursor(Qt::PointingHandCursor);
    _loadMoreButton->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 18px; padding: "
                                                  "8px 24px; color: %1; background: white; }"
                                                  "QPushButton:disabled { border-color: #BDBDBD; color: #9E9E9E; }"
                                                  "QPushButton:focus { border-width: 2px; }")
                                       .arg(lightPrimary().name()));
    footerColumn->addWidget(_loadMoreButton, 0, Qt::AlignHCenter);
    _list->setFooter(_footer);

    _appBar = new QWidget(_content);
    _appBar->setObjectName(QStringLiteral("programAppBar"));
    _appBar->setAutoFillBackground(true);
    _appBar->setFixedHeight(kProgramBarHeight);
    auto *bar = new QHBoxLayout(_appBar);
    bar->setContentsMargins(15, 4, 15, 4);
    bar->setSpacing(0);
    _backButton = new ProgramBarButton(ProgramBarButton::Glyph::back, QStringLiteral("返回"),
                                       QStringLiteral("backButton"), _appBar);
    _shareButton = new ProgramBarButton(ProgramBarButton::Glyph::share, QStringLiteral("分享节目"),
                                        QStringLiteral("shareButton"), _appBar);
    _feedbackButton = new ProgramBarButton(ProgramBarButton::Glyph::comment, QStringLiteral("节目反馈"),
                                           QStringLiteral("feedbackButton"), _appBar);
    bar->addWidget(_backButton);
    bar->addStretch(1);
    bar->addWidget(_shareButton);
    bar->addSpacing(8);
    bar->addWidget(_feedbackButton);
    stack->addWidget(_appBar, 0, 0, Qt::AlignTop);
    _appBar->raise();

    // It stays hidden and shows no indicator of its own; _renderRefresher() gives it the scroll
    // bar to follow and the conditions for loading the next page.
    _refresher = new WebScrollRefresher(this);
    _refresher->hide();

    connect(_backButton, &QAbstractButton::clicked, this, &ProgramDetailsPage::_back);
    connect(_shareButton, &QAbstractButton::clicked, this, &ProgramDetailsPage::onShareTap);
    connect(_feedbackButton, &QAbstractButton::clicked, this, &ProgramDetailsPage::onFeedbackTap);
    connect(_loadMoreButton, &QAbstractButton::clicked, this, [this] { startDetached(_loadMoreFromButton()); });
    connect(_header, &ProgramDetailsHeader::subscribeClicked, this, &ProgramDetailsPage::onSubTap);
    connect(_header, &ProgramDetailsHeader::searchClicked, this, &ProgramDetailsPage::onSearchTap);
    // The page keeps the expanded flag and the header only reports the tap. The flag reaches the
    // header through _render(), and the list is then laid out again because the intro's height has
    // changed.
    connect(_header, &ProgramDetailsHeader::introToggled, this, [this] {
        _isIntroExpanded = !_isIntroExpanded;
        _render();
        _list->relayout();
    });
    // The header's tab numbers are 0 for episodes, 1 for albums and 2 for livestreams. A tap on
    // the tab already shown matches no branch, so it does not start its load again.
    connect(_header, &ProgramDetailsHeader::tabClicked, this, [this](int tab) {
        const PodcastDetailTab current = _viewModel->currentTab;
        if (tab == 0 && current != PodcastDetailTab::episodes)
            startDetached(_viewModel->changeIsProgramValue());
        else if (tab == 1 && current != PodcastDetailTab::albums)
            startDetached(_viewModel->switchTab(PodcastDetailTab::albums));
        else if (tab == 2 && current != PodcastDetailTab::livestreams)
            startDetached(_viewModel->switchTab(PodcastDetailTab::livestreams));
    });
    // Connected before the loads below, because a coroutine runs at once up to its first wait and
    // may already change the state there.
    connect(_viewModel, &ProgramDetailsViewModel::changed, this, &ProgramDetailsPage::_render);

    // Start, in this order: who is asking and for which podcast, then the four loads, none awaited.
    _viewModel->userId = UserData::instance().getStringValue(PrefKeys::id);
    _viewModel->podcastId = _arguments.value(QStringLiteral("CategoryId")).toString();
    startDetached(_viewModel->queryPodcastDetailsData(this));
    startDetached(_viewModel->queryAllEpisodeByPodcast());
    startDetached(_viewModel->queryPodcastSubscribedState());
    startDetached(_viewModel->queryLivestreamsByPodcast());
    // The view model turns the offset into barAlpha, which _renderAppBar() reads.
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int offset) { _viewModel->changeBarBackground(offset); });
    // The bar lies over the list: its buttons keep clear of the list's scroll bar.
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ProgramDetailsPage::_placeAppBarButtons);
    // After a sign-in or sign-out the user id is read again first, so that the follow state is
    // asked for under the new one.
    _loginSubscription = EventBus::instance().on<LoginStateChangedEvent>(this, [this](const LoginStateChangedEvent &) {
        _viewModel->userId = UserData::instance().getStringValue(PrefKeys::id);
        startDetached(_viewModel->queryPodcastSubscribedState());
    });

    // The header needs its size classes before the first draw, since its height is measured in
    // _render().
    _applyClasses();
    _render();
    // This comes last because the engine's task may already be finished, in which case
    // _followEngine() draws the page from within this call.
    startDetached(_bindEngine());
}

// Ended first, so that no sign-in event reaches a page that is being taken down.
ProgramDetailsPage::~ProgramDetailsPage() {
    QObject::disconnect(_loginSubscription);
}

// Tells whether the tab has rows that more could be added to. Livestreams give false even when
// some are shown, which keeps both the footer button and the refresher from loading more on that
// tab.
bool ProgramDetailsPage::hasContent() const {
    switch (_viewModel->currentTab) {
    case PodcastDetailTab::episodes:
        return !_viewModel->episodes.isEmpty();
    case PodcastDetailTab::albums:
        return !_viewModel->albums.isEmpty();
    case PodcastDetailTab::livestreams:
        break;
    }
    return false;
}

QString ProgramDetailsPage::stateRowText() const {
    // A row taken out of the list may still hold its last text, so the list is asked first.
    return _list->stateRow() ? stateRowOf(_stateRow)->text() : QString();
}

// Runs after each change of the view model, so the steps that could cost a new layout first
// compare with what is already shown.
void ProgramDetailsPage::_render() {
    ProgramHeaderState header;
    header.podcast = _viewModel->podcast;
    header.introExpanded = _isIntroExpanded;
    header.showLivestreamTab = !_viewModel->livestreams.isEmpty();
    // The enum's number serves as the header's tab index, so its values have to keep to the order
    // the header reports in tabClicked.
    header.currentTab = int(_viewModel->currentTab);
    header.checkingSubscription = _viewModel->isCheckingSubscription;
    header.subscribed = _viewModel->isSubscribed;
    header.subscribing = _viewModel->isSubscribing;
    // Measured before setState(), so that the rows are moved only if the new state, such as a
    // podcast that has just arrived, changed the header's height.
    const int headerHeight = _header->preferredHeight();
    _header->setState(header);
    _renderRows();
    _renderStateRow();
    _renderFooter();
    if (_header->preferredHeight() != headerHeight)
        _list->relayout();
    _renderAppBar();
    _renderRefresher();
}

// Sets a new row delegate only when the tab has changed. Within a tab the list keeps its delegate,
// and a changed number of rows is all that is looked for.
void ProgramDetailsPage::_renderRows() {
    const PodcastDetailTab tab = _viewModel->currentTab;
    if (_shownTab != tab) {
        _shownTab = tab;
        switch (tab) {
        case PodcastDetailTab::episodes:
            // The list is given the address of the view model's container, so that container has
            // to remain the same object while the tab is shown.
            _list->setRows<AudioBean>(
                &_viewModel->episodes,
                episodeRowDelegate<AudioBean>([this](const AudioBean &episode, const PagedRowPlace &place) {
                    EpisodeItemData row;
                    row.episode = episode;
                    row.style = EpisodeItemStyle::compact;
                    row.showMoreMenu = true;
                    // Both ids have to be present: two empty optionals compare equal, so without
                    // the checks an episode lacking an id would be marked while nothing plays.
                    row.isPlaying = _playingEpisodeId && episode.id && *episode.id == *_playingEpisodeId;
                    row.isLast = place.isLast();
                    row.showDivider = !place.isLast();
                    const int index = place.index;
                    // The tap carries the row's index and not the episode; onEpisodeTap() looks it
                    // up in the list as it is then.
                    row.onTap = [this, index] { onEpisodeTap(index); };
                    return row;
                }));
            break;
        case PodcastDetailTab::albums:
            _list->setRows<AlbumBean>(&_viewModel->albums, albumRowDelegate<AlbumBean>(
                                                               [](const AlbumBean &album, const PagedRowPlace &place) {
                                                                   AlbumItemData row;
                                                                   row.album = album;
                                                                   row.style = AlbumItemStyle::list;
                                                                   row.showMoreMenu = true;
                                                                   row.isLast = place.isLast();
                                                                   return row;
                                                               }));
            break;
        case PodcastDetailTab::livestreams: {
            PagedRowDelegate<LivestreamBean> delegate;
            delegate.createRow = [](QWidget *parent) { return new LivestreamRowWidget(parent); };
            delegate.bindRow = [this](QWidget *row, const LivestreamBean &livestream, const PagedRowPlace &place) {
                const int index = place.index;
                static_cast<LivestreamRowWidget *>(row)->bind(livestream, [this, index] { onLivestreamTap(index); });
            };
            delegate.rowHeight = [](const LivestreamBean &, const PagedRowPlace &) {
                return LivestreamRowWidget::kRowHeight;
            };
            _list->setRows<LivestreamBean>(&_viewModel->livestreams, std::move(delegate));
            break;
        }
        }
        // The new delegate covers all rows, so the count is only noted for the next comparison.
        _shownRows = _list->rowCount();
        return;
    }
    const int rows = _list->rowCount();
    // Growing from 10 rows to 20 starts at min(20, 10) - 1 = 9, the row that was last before.
    // Starting from no rows gives -1, which is raised to 0.
    if (rows != _shownRows) {
        // The former last row gains its divider.
        _list->itemsChanged(qMax(0, qMin(rows, _shownRows) - 1));
        _shownRows = rows;
    }
}

// Picks one state for the current tab. An empty list shows a spinner or a text saying so; a list
// with rows ends in a loading line while canMore() holds and in an end line after that.
void ProgramDetailsPage::_renderStateRow() {
    auto *row = stateRowOf(_stateRow);
    const ProgramDetailsViewModel &vm = *_viewModel;
    using Mode = ProgramStateRow::Mode;
    Mode mode = Mode::none;
    QString text;
    switch (vm.currentTab) {
    case PodcastDetailTab::episodes:
    case PodcastDetailTab::albums: {
        const bool episodesTab = vm.currentTab == PodcastDetailTab::episodes;
        const bool empty = episodesTab ? vm.episodes.isEmpty() : vm.albums.isEmpty();
        const bool loading = episodesTab ? vm.isLoadingEpisodes : vm.isLoadingAlbums;
        // Until the podcast itself has arrived an empty list still counts as loading, so the text
        // for no data does not flash up before the first answer.
        if (empty && (loading || !vm.podcast)) {
            mode = Mode::spinner;
        } else if (empty) {
            mode = Mode::empty;
            text = episodesTab ? QStringLiteral("暂无单集数据") : QStringLiteral("暂无合集数据");
        } else if (vm.canMore()) {
            mode = Mode::footerLoading;
            text = kProgramFooterLoading;
        } else {
            mode = Mode::footerEnd;
            text = kProgramFooterEnd;
        }
        break;
    }
    case PodcastDetailTab::livestreams:
        // Livestreams have no line at the end: with rows present the mode stays none and the state
        // row is removed.
        if (vm.livestreams.isEmpty()) {
            mode = vm.isLoadingLivestreams ? Mode::spinner : Mode::empty;
            if (mode == Mode::empty)
                text = QStringLiteral("暂无直播频道");
        }
        break;
    }
    if (mode == Mode::none) {
        _list->setStateRow(nullptr);
        _stateRow->hide();
        return;
    }
    // Compared before setMode() overwrites the old mode and text, so that drawing the same state
    // again costs no new layout.
    const bool changed = row->mode != mode || row->text() != (mode == Mode::spinner ? kProgramSpinnerLabel : text);
    row->setMode(mode, text);
    if (_list->stateRow() != _stateRow)
        _list->setStateRow(_stateRow);
    else if (changed)
        _list->relayout();
}

// Offers a button for loading more under accessible navigation. _renderRefresher() tests the
// opposite of the same setting, so a page is loaded either by the button or by scrolling. The
// button counts as busy for its own load as well as for one the view model started.
void ProgramDetailsPage::_renderFooter() {
    const bool shown = AccessibilityFeatures::accessibleNavigation() && _viewModel->canMore() && hasContent();
    const bool busy = _isLoadingMoreFromButton || _viewModel->isLoadingMore;
    _loadMoreButton->setVisible(shown);
    _loadMoreButton->setEnabled(!busy);
    _loadMoreButton->setText(busy ? kProgramSpinnerLabel : kProgramLoadMore);
    _loadMoreButton->setAccessibleName(_loadMoreButton->text());
    // With a button 36 px high the footer is 56, the button plus the 20 px margin under it;
    // without the button the margin alone remains.
    const int height = shown ? _loadMoreButton->sizeHint().height() + 20 : 20;
    // setFixedHeight() sets the height and the minimum together, so both are checked, and an
    // unchanged footer does not cause a layout on each draw.
    if (_footer->height() != height || _footer->minimumHeight() != height) {
        _footer->setFixedHeight(height);
        _list->relayout();
    }
}

void ProgramDetailsPage::_renderAppBar() {
    const int alpha = _viewModel->barAlpha;
    QPalette palette = _appBar->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255, alpha));
    _appBar->setPalette(palette);
    // The buttons switch halfway through the range of 0 to 255: at 127 they are not dark yet, at
    // 128 they are.
    const bool dark = alpha > 127;
    for (ProgramBarButton *button : {_backButton, _shareButton, _feedbackButton})
        button->setDark(dark);
}

// The scroll bar's width is added only while there is something to scroll: one of 14 px gives a
// right margin of 15 + 14 = 29, and with a maximum of 0 it returns to 15.
void ProgramDetailsPage::_placeAppBarButtons() {
    const QScrollBar *bar = _list->verticalScrollBar();
    const int scrollBar = bar->maximum() > 0 ? bar->sizeHint().width() : 0;
    _appBar->layout()->setContentsMargins(15, 4, 15 + scrollBar, 4);
}

void ProgramDetailsPage::_renderRefresher() {
    WebScrollRefresher::Fields fields;
    // The callback is stored in the refresher, so it holds the page weakly and does nothing once
    // the page is gone.
    fields.onLoadMore = [self = QPointer<ProgramDetailsPage>(this)] {
        if (self)
            startDetached(self->_viewModel->loadMoreSomething());
    };
    // Loading by scrolling is off while a page is on its way, when there are no rows to add to,
    // and where the footer button takes its place.
    fields.enableLoadMore = !AccessibilityFeatures::accessibleNavigation() && _viewModel->canMore() && hasContent() &&
                            !_viewModel->isLoadingMore;
    fields.hasMore = _viewModel->canMore();
    fields.scrollController = _list->verticalScrollBar();
    fields.showIndicator = false;
    fields.rowSections = {_list->rowCount()};
    // The token is new on each draw, even if the number of rows stayed the same.
    fields.contentToken = ++_contentToken;
    // Rows that do not fill a tall view load the next page by themselves.
    fields.fillViewport = true;
    _refresher->setFields(std::move(fields));
}

void ProgramDetailsPage::_applyClasses() {
    const ProgramDetailsClasses classes = ProgramDetailsClasses::forSize(size());
    // This is a reference into the header, so it is read only before setClasses() replaces what it
    // refers to.
    const ProgramDetailsClasses &old = _header->classes();
    // The width is compared along with the classes, since a header narrower or wider than the
    // viewport needs a layout even when its classes stay the same.
    if (classes.landscape == old.landscape && classes.shortHeight == old.shortHeight && classes.wide == old.wide &&
        _header->width() == _list->viewport()->width())
        return;
    _header->setClasses(classes);
    _list->relayout();
}

void ProgramDetailsPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The mini player bar lays itself out while the page is still being built.
    if (!_header || !_refresher)
        return;
    // Nothing is compared here: a resize changes the room for the rows even if the classes stay
    // the same.
    _header->setClasses(ProgramDetailsClasses::forSize(size()));
    _list->relayout();
}

void ProgramDetailsPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Accepting the key stops it from travelling on to a parent, which could act on it as
        // well.
        event->accept();
        _back();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The page's own router goes first. The general back action takes over when there is no router or
// it has nothing to pop.
void ProgramDetailsPage::_back() {
    Router *router = Router::of(this);
    if (router && router->canPop())
        router->pop();
    else
        NavigatorProxy::instance().back();
}

// A failure to get the engine is logged and leaves the pointer null; _followEngine() then marks no
// episode, and the rest of the page works without it.
QCoro::Task<> ProgramDetailsPage::_bindEngine() {
    const QPointer<ProgramDetailsPage> self(this);
    AudioPlayerService *engine = nullptr;
    try {
        QCoro::Task<AudioPlayerService *> creating = AudioPlayerService::getInstance();
        engine = co_await std::move(creating);
    } catch (...) {
        debugPrint(QStringLiteral("ProgramDetailsPage: no playback engine: ") +
                   LogUtils::errorText(std::current_exception()));
    }
    if (self)
        self->_followEngine(engine);
}

void ProgramDetailsPage::_followEngine(AudioPlayerService *engine) {
    // Cuts all connections from the former engine to this page, so that binding again does not
    // leave two engines reporting.
    if (_engine)
        disconnect(_engine, nullptr, this, nullptr);
    _engine = engine;
    if (engine)
        connect(engine, &BaseAudioHandler::mediaItemChanged, this, &ProgramDetailsPage::_onMediaItem);
    // Called by hand because an item that was already playing sent its signal before the
    // connection was made.
    _onMediaItem();
    _render();
}

void ProgramDetailsPage::_onMediaItem() {
    const std::optional<QString> playing = _engine ? AppUtils::playingEpisodeIdOf(_engine->mediaItem()) : std::nullopt;
    // The engine may report the same episode again, and then no row has to be bound anew.
    if (playing == _playingEpisodeId)
        return;
    // Stored before the rows are bound again, because the row delegate reads the mark from here.
    _playingEpisodeId = playing;
    // The marks change in place: the rows built are bound again, none is made anew.
    if (_viewModel->currentTab == PodcastDetailTab::episodes)
        _list->rebindBuiltRows();
}

void ProgramDetailsPage::onShareTap() {
    if (!_viewModel->podcast) {
        AppUtils::instance().showToast(QStringLiteral("播客信息加载中，请稍后重试"));
        return;
    }
    // The podcast may be dereferenced here thanks to the check above. The button's rectangle goes
    // along as the place the share belongs to.
    startDetached(
        ShareService::instance().sharePodcast(*_viewModel->podcast, ShareService::getShareButtonRect(_shareButton)));
}

void ProgramDetailsPage::onFeedbackTap() {
    if (!_viewModel->podcast) {
        AppUtils::instance().showToast(QStringLiteral("播客信息未加载，请稍后重试"));
        return;
    }
    // The form opens only when the sign-in check answers true.
    if (!LoginCheckUtils::instance().checkLoginForFeedback(this))
        return;
    // The whole podcast travels under the key EpisodeId, from which the feedback form takes its
    // subject.
    if (Router *router = Router::of(this))
        startDetached(
            router->push(QStringLiteral("/podcast/feedback"),
                         QVariantMap{{QStringLiteral("EpisodeId"), QVariant::fromValue(*_viewModel->podcast)}}));
}

void ProgramDetailsPage::onSubTap() {
    // Taps are dropped while the follow state is being read or changed, so that two changes cannot
    // overlap.
    if (_viewModel->isCheckingSubscription || _viewModel->isSubscribing)
        return;
    if (LoginCheckUtils::instance().isUserLoggedIn()) {
        startDetached(_viewModel->addOrCancelSubscribedThisPodcast());
        return;
    }
    startDetached(_subscribeAfterSignIn());
}

// A guest signs in first. Signing in only re-reads the follow state: it does not follow the podcast.
QCoro::Task<> ProgramDetailsPage::_subscribeAfterSignIn() {
    const QPointer<ProgramDetailsPage> self(this);
    Router *router = Router::of(this);
    if (!router)
        co_return;
    QCoro::Task<QVariant> signIn = router->push(QStringLiteral("/login/main"));
    const QVariant result = co_await std::move(signIn);
    // The page may have closed during the sign-in, so it is checked before use. Only a result that
    // is a bool and true goes on; leaving the sign-in page without one ends here.
    if (!self || result.typeId() != QMetaType::Bool || !result.toBool())
        co_return;
    self->_viewModel->userId = UserData::instance().getStringValue(PrefKeys::id);
    startDetached(self->_viewModel->queryPodcastSubscribedState());
}

void ProgramDetailsPage::onSearchTap() {
    Router *router = Router::of(this);
    if (!router)
        return;
    startDetached(
        router->push(QStringLiteral("/search/programCollection"),
                     QVariantMap{{QStringLiteral("isAlbumTab"), _viewModel->currentTab == PodcastDetailTab::episodes},
                                 {QStringLiteral("PodcastId"), _viewModel->podcastId}}));
}

void ProgramDetailsPage::onEpisodeTap(int index) {
    // The index dates from when the row was bound, and the list may have become shorter since.
    if (index < 0 || index >= _viewModel->episodes.size())
        return;
    // A copy, so that the episode stays valid if opening it changes the view model's list.
    const AudioBean episode = _viewModel->episodes[index];
    if (EpisodeNavigationUtils::opensOwnPage(episode)) {
        EpisodeNavigationUtils::navigateToEpisode(this, episode);
        return;
    }
    // The answer -1 means the episode is not in the play queue; it is then opened together with
    // the loaded episodes, starting at its index. One already queued is opened alone, and so is
    // any episode while there is no engine. A missing id is looked up as an empty string.
    if (_engine && _engine->findPlayTagInQueue(episode.id.value_or(QString())) == -1)
        EpisodeNavigationUtils::navigateToEpisodeList(this, _viewModel->episodes, index);
    else
        EpisodeNavigationUtils::navigateToEpisode(this, episode);
}

void ProgramDetailsPage::onLivestreamTap(int index) {
    if (index < 0 || index >= _viewModel->livestreams.size())
        return;
    const std::optional<QString> id = _viewModel->livestreams[index].id;
    // Without an id there is no page to open, so the tap is ignored.
    if (!id)
        return;
    // The id is one encoded path segment: a "/" or "?" in it must not open another page.
    if (Router *router = Router::of(this))
        startDetached(router->push(QStringLiteral("/livestream/") + ChannelNavigationUtils::encodeComponent(*id)));
}

QCoro::Task<> ProgramDetailsPage::_loadMoreFromButton() {
    // A second press ends here while the first load is still running.
    if (_isLoadingMoreFromButton)
        co_return;
    _isLoadingMoreFromButton = true;
    // Draws the button as busy before the wait begins.
    _render();
    const QPointer<ProgramDetailsPage> self(this);
    try {
        // A failure is caught and logged, so the lines below still run and the button can be
        // pressed again.
        co_await _viewModel->loadMoreSomething();
    } catch (...) {
        debugPrint(QStringLiteral("ProgramDetailsPage: load more failed: ") +
                   LogUtils::errorText(std::current_exception()));
    }
    // The page may have closed while the load ran; its fields may not be touched then.
    if (!self)
        co_return;
    _isLoadingMoreFromButton = false;
    _render();
}
