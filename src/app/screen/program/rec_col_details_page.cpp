/*
 * Builds and drives an album page: an episode list whose scrolling top holds the header, play bar
 * and continue card, with a title bar laid over it and a mini player below. The view model holds
 * the data, and its change signal queues one render that pushes the state into the widgets again.
 * Changes of height take a second queued path that places the top and then lays out the list. The
 * playback engine is fetched asynchronously at the end of construction, so every use of it must
 * allow for null until then.
 */
#include "screen/program/rec_col_details_page.h"

#include "cw/web_scroll_refresher.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/app_lifecycle.h"
#include "interfaces/url_launcher.h"
#include "navigate/navigate_utils.h"
#include "plugin_registry.h"
#include "route/router.h"
#include "service/audio_player_service.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/share_service.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/media_seconds.h"
#include "widget/bot_play_widget.h"
#include "widget/collect_star_button.h"
#include "widget/episode_paged_rows.h"
#include "widget/page_title_bar.h"
#include "widget/round_ink_button.h"

#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
constexpr int kRecColBarHeight = 48;
constexpr int kRecColBarGap = 8;

// The scrolling top of the list: the header, the play bar and the card, one under the other, each as tall as it
// needs at the list's width.
class RecColTopColumn : public QWidget {
public:
    // The parts arrive without a parent and become children here, so this column deletes them and
    // the page only borrows its pointers to them.
    RecColTopColumn(RecColDetailsHeader *header, RecColPlayBar *playBar, RecColLatestPlayCard *card)
        : _header(header), _playBar(playBar), _card(card) {
        setObjectName(QStringLiteral("albumTop"));
        for (QWidget *part :
             {static_cast<QWidget *>(header), static_cast<QWidget *>(playBar), static_cast<QWidget *>(card)})
            part->setParent(this);
    }
    // Must add up the same three heights that place() stacks. With a header of 200, a bar of 50
    // and a card of 80 the column is 330 tall, and the card starts at 250.
    int heightFor(int width) const { return _header->heightFor(width) + _playBar->height() + _card->heightFor(width); }
    QSize sizeHint() const override { return {width(), heightFor(width())}; }
    // Called from the page as well as from resizeEvent, because a part can change its height while
    // the column keeps its size, and then no resize event comes.
    void place() {
        const int w = width();
        const int headerHeight = _header->heightFor(w);
        _header->setGeometry(0, 0, w, headerHeight);
        _playBar->setGeometry(0, headerHeight, w, _playBar->height());
        _card->setGeometry(0, headerHeight + _playBar->height(), w, _card->heightFor(w));
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        place();
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppUtils::bgColor(this));
    }

private:
    RecColDetailsHeader *_header;
    RecColPlayBar *_playBar;
    RecColLatestPlayCard *_card;
};

bool recColOpensOwnPage(const AudioBean &episode) {
    return EpisodeNavigationUtils::opensOwnPage(episode);
}
} // namespace

// The widgets are made first, then wired, then the loads start, and the first render comes near
// the end. The render touches nearly all of the widgets, so it cannot move above their creation.
RecColDetailsPage::RecColDetailsPage(QVariantMap arguments, QWidget *parent)
    : QWidget(parent), _arguments(std::move(arguments)), _viewModel(new RecColDetailsViewModel(this)) {
    setObjectName(QStringLiteral("RecColDetailsPage"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(background);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The list and the title bar share the single grid cell of this widget, so they overlap. The
    // mini player sits outside it in the column and takes its height away from both.
    _content = new QWidget(this);
    auto *stack = new QGridLayout(_content);
    stack->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_content, 1);
    _botPlay = new BotPlayWidget(this);
    column->addWidget(_botPlay);

    _list = new DelegateListView(_content);
    _list->setObjectName(QStringLiteral("albumList"));
    stack->addWidget(_list, 0, 0);
    _header = new RecColDetailsHeader;
    _playBar = new RecColPlayBar;
    _card = new RecColLatestPlayCard;
    _top = new RecColTopColumn(_header, _playBar, _card);
    _list->setHeader(_top, false);
    // Lives on the viewport but stays hidden until _renderStateRow hands it to the list as the
    // state row.
    _listState = new RecColListState(_list->viewport());
    _listState->hide();
    _refresher = new WebScrollRefresher;
    _footer = new RecColListFooter(_refresher);
    _list->setFooter(_footer);

    _appBar = new PageTitleBar(QString(), nullptr, _content);
    _appBar->setObjectName(QStringLiteral("albumAppBar"));
    _appBar->setFixedHeight(kRecColBarHeight);
    _appBar->setAutoFillBackground(true);
    _attachmentButton = new RecColAttachmentButton(_appBar);
    _appBar->addAction(_attachmentButton);
    // The gap is a widget of its own so that it can be hidden together with the attachment button;
    // otherwise an album without attachments would keep an empty space in the bar.
    _attachmentGap = new QWidget(_appBar);
    _attachmentGap->setFixedWidth(kRecColBarGap);
    _appBar->addAction(_attachmentGap);
    _favoriteButton = new CollectStarButton({.collectedColor = std::nullopt, .busySide = 40, .toggled = true}, _appBar);
    _appBar->addAction(_favoriteButton);
    auto *shareGap = new QWidget(_appBar);
    shareGap->setFixedWidth(kRecColBarGap);
    _appBar->addAction(shareGap);
    _shareButton = RoundInkButton::create(QStringLiteral("分享合集"), QStringLiteral("shareButton"), _appBar);
    // The theme is told from the background alone: exactly black picks the first icon, and every
    // other colour picks the second.
    const bool dark = AppUtils::bgColor(this) == QColor(Qt::black);
    _shareButton->setIcon(QIcon(dark ? QStringLiteral(":/images/support/ic_share_w.webp")
                                     : QStringLiteral(":/images/support/ic_share_b.webp")));
    _appBar->addAction(_shareButton);
    // Aligned to the top of the list's own cell, so that rows scroll beneath the bar; the raise
    // keeps it above the list.
    stack->addWidget(_appBar, 0, 0, Qt::AlignTop);
    _appBar->raise();

    // The list is given a pointer to the view model's episodes, not a set of rows built here.
    // After that container changes, _renderRows has to tell the list which rows are affected.
    _list->setRows<AudioBean>(&_viewModel->episodes, [this] {
        PagedRowDelegate<AudioBean> delegate;
        delegate.createRow = [](QWidget *parent) { return new RecColEpisodeRow(parent); };
        // The cast relies on createRow above making nothing but RecColEpisodeRow.
        delegate.bindRow = [this](QWidget *row, const AudioBean &episode, const PagedRowPlace &place) {
            auto *episodeRow = static_cast<RecColEpisodeRow *>(row);
            episodeRow->bind(_rowData(episode, place));
            episodeRow->setDivider(!place.isLast());
        };
        // Measures from the same _rowData that bindRow shows. A field that affects the height must
        // be set there, or the measured height and the drawn row drift apart.
        delegate.rowHeight = [this](const AudioBean &episode, const PagedRowPlace &place) {
            return EpisodeItemWidget::rowHeight(_rowData(episode, place), place.width, place.landscape);
        };
        return delegate;
    }());

    connect(_header, &RecColDetailsHeader::descriptionToggleRequested, this, &RecColDetailsPage::onDescriptionToggle);
    connect(_header, &RecColDetailsHeader::heightChanged, this, &RecColDetailsPage::_relayoutTop);
    connect(_playBar, &RecColPlayBar::playAllClicked, this, &RecColDetailsPage::onPlayAllTap);
    connect(_playBar, &RecColPlayBar::orderClicked, _viewModel, &RecColDetailsViewModel::flashbackList);
    connect(_card, &RecColLatestPlayCard::tapped, this, &RecColDetailsPage::onLatestHistoryTap);
    // The index is checked against the list the button holds now, since a render may have replaced
    // the attachments. The chosen one is then passed by value, so the coroutine keeps its own copy
    // while it waits.
    connect(_attachmentButton, &RecColAttachmentButton::attachmentChosen, this, [this](int index) {
        const QList<AttachmentsBean> &attachments = _attachmentButton->attachments();
        if (index >= 0 && index < attachments.size())
            startDetached(_openAttachment(attachments[index]));
    });
    connect(_favoriteButton, &QAbstractButton::clicked, this,
            [this] { startDetached(_viewModel->collectionProgram()); });
    connect(_shareButton, &QToolButton::clicked, this, &RecColDetailsPage::onShareTap);
    connect(_refresher, &WebScrollRefresher::indicatorChanged, this, &RecColDetailsPage::_relayoutTop);
    connect(_viewModel, &RecColDetailsViewModel::changed, this, &RecColDetailsPage::_queueRender);

    // Coming back to the application re-reads the card's entry, half a second later, while the page lives.
    if (PluginRegistry::hasGlobal()) {
        // The lifecycle plugin is optional: without it the page works the same but does not
        // refresh the card on return.
        if (auto *lifecycle = PluginRegistry::global().find<IAppLifecycle>()) {
            connect(lifecycle, &IAppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
                if (state != AppLifecycleState::resumed)
                    return;
                AppClock::instance().singleShot(kResumeDelay, this,
                                                [this] { startDetached(_viewModel->queryLatestAlbumPlayHistory()); });
            });
        }
    }
    // Start, in this order: who is asking and for which album, then the four loads, none awaited.
    _viewModel->userId = UserData::instance().getStringValue(PrefKeys::id);
    // Without a usable albumId none of the four loads is started, and the page is still built and
    // rendered.
    const QVariant albumId = _arguments.value(QStringLiteral("albumId"));
    if (!_arguments.isEmpty() && albumId.isValid() && !albumId.isNull()) {
        _viewModel->albumId = albumId.toString();
        startDetached(_viewModel->queryAlbumInfo());
        startDetached(_viewModel->queryAllAudioListByAlbum(this));
        startDetached(_viewModel->queryAlbumFavoriteState());
        startDetached(_viewModel->queryLatestAlbumPlayHistory());
    }
    // The album unfavourited or favourited elsewhere (the favourites page over this one, a menu) shows here too:
    // the state asked for at start would otherwise stay on the star until the page is opened again.
    EventBus::instance().on<AlbumFavoriteChangedEvent>(this, [this](const AlbumFavoriteChangedEvent &event) {
        _viewModel->applyFavoriteChange(event.albumId, event.isFavorite);
    });
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int offset) { _viewModel->changeBarBackground(offset); });
    // The bar lies over the list: its buttons keep clear of the list's scroll bar.
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        const QScrollBar *bar = _list->verticalScrollBar();
        // A maximum of 0 means that everything fits and nothing scrolls, so no room is kept. The
        // comparison below avoids laying out the bar's actions again on each range change that
        // leaves the margin as it was.
        const int right = bar->maximum() > 0 ? bar->sizeHint().width() : 0;
        if (_appBar->contentsMargins().right() == right)
            return;
        _appBar->setContentsMargins(0, 0, right, 0);
        _appBar->updateActions();
    });

    // The size classes go to the header and play bar before the first render fills them. That
    // render is called directly, so the widgets have a state before the event loop runs. The
    // engine comes last, because following it rebinds the list's rows.
    _applyClasses();
    _render();
    startDetached(_bindEngine());
}

RecColDetailsPage::~RecColDetailsPage() = default;

QToolButton *RecColDetailsPage::backButton() const {
    return _appBar->backButton();
}

// A loaded album is not enough: the header must have left its spinner and the first row must exist
// as a widget, so this reports what is on screen and not merely what has arrived.
bool RecColDetailsPage::firstDataShown() const {
    return _viewModel->album && !_header->showsSpinner() && _list->builtRowWidget(0) != nullptr;
}

// ---- rendering ----

void RecColDetailsPage::_queueRender() {
    // Folds a burst of change signals into one render: five signals in one turn of the event loop
    // queue a single call. The render clears the flag before it reads anything, so a change
    // signalled while it runs queues another.
    if (_renderQueued)
        return;
    _renderQueued = true;
    QMetaObject::invokeMethod(this, &RecColDetailsPage::_render, Qt::QueuedConnection);
}

void RecColDetailsPage::_render() {
    _renderQueued = false;
    RecColHeaderState header;
    header.album = _viewModel->album;
    header.albumLoading = _viewModel->albumLoading;
    header.descExpanded = _descExpanded;
    _header->setState(header);
    _playBar->setFlashback(_viewModel->isFlashback);
    const RecColLatestPlayState card = _latestPlayState();
    // The card's text includes how long ago the episode was played, so it can differ between two
    // renders with no new data. The list is laid out again only when the state really differs,
    // since the card's height may have changed with it.
    if (!(card == _card->state())) {
        _card->setState(card);
        _relayoutTop();
    }
    _attachmentButton->setAttachments(_viewModel->album ? _viewModel->album->attachments : QList<AttachmentsBean>{});
    const bool attachments = !_attachmentButton->attachments().isEmpty();
    // Asks for visibility relative to the bar. On the first render the page is not yet on screen,
    // and a plain isVisible would report false for every button.
    if (_attachmentButton->isVisibleTo(_appBar) != attachments) {
        _attachmentButton->setVisible(attachments);
        _attachmentGap->setVisible(attachments);
        _appBar->updateActions();
    }
    // The busy state can give the star another size. The size is taken before the new state is
    // set, so that the bar's actions are laid out again only when it has changed.
    const QSize starSize = _favoriteButton->size();
    _favoriteButton->setState(_viewModel->isCollected, _viewModel->collectBusy);
    if (_favoriteButton->size() != starSize)
        _appBar->updateActions();
    _renderRows();
    _renderStateRow();
    _renderAppBar();
    _renderRefresher();
}

void RecColDetailsPage::_renderRows() {
    const int rows = _list->rowCount();
    const bool flashback = _viewModel->isFlashback;
    // A change of order is handled before a change of count. The count is stored here too, so the
    // next render does not report the same rows a second time.
    if (flashback != _shownFlashback) {
        _shownFlashback = flashback;
        _shownRows = rows;
        // The rows built show their new episodes in place; nothing is asked for.
        _list->setReversed(flashback);
        return;
    }
    if (rows == _shownRows)
        return;
    // Shown last-first, new episodes come in at the top; otherwise the former last row gains its divider.
    _list->itemsChanged(flashback ? 0 : qMax(0, qMin(rows, _shownRows) - 1));
    _shownRows = rows;
}

void RecColDetailsPage::_renderStateRow() {
    const RecColDetailsViewModel &vm = *_viewModel;
    using Mode = RecColListState::Mode;
    // An empty list counts as empty only once the album is there as well. If the episodes come
    // back empty before the album does, the spinner stays, so the empty message does not flash up
    // early.
    Mode mode = Mode::none;
    if (vm.listLoading || (vm.episodes.isEmpty() && !vm.album))
        mode = Mode::spinner;
    else if (vm.episodes.isEmpty())
        mode = Mode::empty;
    // Has to be read before setMode overwrites the old mode.
    const bool changed = mode != _listState->mode();
    _listState->setMode(mode);
    if (mode == Mode::none) {
        if (_list->stateRow()) {
            _list->setStateRow(nullptr);
            _listState->hide();
        }
    } else if (_list->stateRow() != _listState) {
        _list->setStateRow(_listState);
    } else if (changed) {
        // The same widget stays in place as the state row but now shows another mode, which may
        // need another height, so the list must measure it again.
        _list->relayout();
    }
}

void RecColDetailsPage::_renderAppBar() {
    QColor color = AppUtils::bgColor(this);
    color.setAlpha(_viewModel->barAlpha);
    QPalette palette = _appBar->palette();
    // Rendering happens far more often than the bar's colour changes, so an unchanged colour
    // leaves the palette alone.
    if (palette.color(QPalette::Window) == color)
        return;
    palette.setColor(QPalette::Window, color);
    _appBar->setPalette(palette);
}

void RecColDetailsPage::_renderRefresher() {
    WebScrollRefresher::Fields fields;
    // The refresher keeps this callback beyond the render, so it holds a guarded pointer and does
    // nothing once the page is gone.
    fields.onLoadMore = [self = QPointer<RecColDetailsPage>(this)] {
        if (self)
            self->_viewModel->loadMoreDoSomething(self);
    };
    // Both flags come from canMore, so loading is enabled exactly while the view model says there
    // is more to load.
    fields.enableLoadMore = _viewModel->canMore;
    fields.hasMore = _viewModel->canMore;
    fields.noMoreText = QStringLiteral("到底了");
    fields.emptyText = QStringLiteral("暂无数据");
    fields.scrollController = _list->verticalScrollBar();
    fields.showIndicator = true;
    fields.rowSections = {int(_viewModel->episodes.size())};
    // Raised on every render, so no two renders hand over the same token, even when the row count
    // is unchanged.
    fields.contentToken = ++_contentToken;
    // Rows that do not fill a tall view load the next page by themselves.
    fields.fillViewport = true;
    _refresher->setFields(std::move(fields));
}

void RecColDetailsPage::_relayoutTop() {
    // Requests made before the queued pass runs are folded into it, so a header and a card that
    // change together cost one layout.
    if (_relayoutQueued)
        return;
    _relayoutQueued = true;
    // After the change that asked for it is through: heights are read once, when every part has its new state.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that a height change caused by this very pass can queue another.
            // The parts are placed before the list is laid out, because the list needs the top in
            // its final arrangement.
            _relayoutQueued = false;
            static_cast<RecColTopColumn *>(_top)->place();
            _footer->updateGeometry();
            _list->relayout();
        },
        Qt::QueuedConnection);
}

void RecColDetailsPage::_applyClasses() {
    _classes = RecColDetailsClasses::forSize(size());
    _header->setClasses(_classes);
    _playBar->setClasses(_classes);
    _relayoutTop();
}

void RecColDetailsPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The mini player bar lays itself out while the page is still being built.
    if (!_header || !_refresher)
        return;
    const RecColDetailsClasses next = RecColDetailsClasses::forSize(size());
    // Crossing a class boundary changes how the header and play bar are arranged. Within one class
    // the width may still have changed, and wrapped text with it, so the top is measured again
    // either way.
    if (next.landscape != _classes.landscape || next.wide != _classes.wide || next.shortHeight != _classes.shortHeight)
        _applyClasses();
    else
        _relayoutTop();
}

void RecColDetailsPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        _back();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Escape closes the page through the nearest router while that has something to pop, and otherwise
// goes through the application's navigator.
void RecColDetailsPage::_back() {
    Router *router = Router::of(this);
    if (router && router->canPop())
        router->pop();
    else
        NavigatorProxy::instance().back();
}

EpisodeItemData RecColDetailsPage::_rowData(const AudioBean &episode, const PagedRowPlace &place) {
    EpisodeItemData row;
    row.episode = episode;
    row.style = EpisodeItemStyle::list;
    row.showMoreMenu = true;
    // Both ids must be present. Comparing the optionals directly would mark an episode without an
    // id as playing whenever nothing plays.
    row.isPlaying = _playingEpisodeId && episode.id && *episode.id == *_playingEpisodeId;
    row.padding = QMargins(15, 8, 8, 8);
    // Left off here because bindRow sets the divider on the row widget itself.
    row.showDivider = false;
    row.isLast = place.isLast();
    // The tap carries the position on screen, not an index into the episodes. onEpisodeTap
    // translates it at the moment of the tap, when the order in force is known.
    const int displayRow = place.index;
    row.onTap = [self = QPointer<RecColDetailsPage>(this), displayRow] {
        if (self)
            self->onEpisodeTap(displayRow);
    };
    return row;
}

// ---- the card ----

QString RecColDetailsPage::_formatDuration(qint64 seconds) {
    if (seconds < 1)
        return QStringLiteral("00:00");
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds, shown as 01:02:05; 65 seconds
    // have no hour part and show as 01:05. Hours are not wrapped at 24.
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 rest = seconds % 60;
    if (hours < 1)
        return two(minutes) + QLatin1Char(':') + two(rest);
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(rest);
}

QString RecColDetailsPage::_formatPlayedTime(const std::optional<QString> &text) {
    // An empty result means that no time can be told; the card then leaves its played text unset.
    // Missing, empty and unparsable input all end that way.
    if (!text || text->isEmpty())
        return {};
    QDateTime played = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!played.isValid())
        played = QDateTime::fromString(*text, Qt::ISODate);
    if (!played.isValid())
        return {};
    const qint64 seconds = played.secsTo(AppClock::instance().now());
    // A time slightly in the future, as from a server clock running ahead, gives negative seconds
    // and also lands here.
    if (seconds < 60)
        return QStringLiteral("刚刚");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("分钟前");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return hours == 1 ? QStringLiteral("1小时前") : QString::number(hours) + QStringLiteral("小时前");
    // Each unit is rounded down and counts elapsed time, not calendar dates. Both 25 and 47 hours
    // give 1 day and read as yesterday, whatever the date was.
    const qint64 days = hours / 24;
    if (days == 1)
        return QStringLiteral("昨天");
    if (days == 2)
        return QStringLiteral("前天");
    if (days < 7)
        return QString::number(days) + QStringLiteral("天前");
    if (days < 30) {
        // Covers 7 to 29 days: 13 days are 1 week and 29 days are 4.
        const qint64 weeks = days / 7;
        return weeks == 1 ? QStringLiteral("1周前") : QString::number(weeks) + QStringLiteral("周前");
    }
    if (days < 365) {
        // Months are counted as 30 days, so 30 to 59 days make 1 month and 364 days make 12.
        const qint64 months = days / 30;
        return months == 1 ? QStringLiteral("1个月前") : QString::number(months) + QStringLiteral("个月前");
    }
    return QStringLiteral("很久以前");
}

RecColLatestPlayState RecColDetailsPage::_latestPlayState() const {
    RecColLatestPlayState state;
    const RecColDetailsViewModel &vm = *_viewModel;
    // The untouched state is the hidden card, so it stays away while the history loads and when
    // the entry has no episode.
    if (vm.historyLoading || !vm.latestHistory || !vm.latestHistory->episode)
        return state;
    const PlayHistoryBean &entry = *vm.latestHistory;
    const AudioBean &episode = *entry.episode;
    // Served seconds beyond the media bound count as none.
    const qint64 current = MediaSeconds::plausible(entry.currentDuration).value_or(0);
    const qint64 entryTotal = MediaSeconds::plausible(entry.totalDuration).value_or(0);
    const qint64 episodeDuration = MediaSeconds::plausible(episode.duration).value_or(0);
    // The total falls back from the entry to the episode and then to the position itself. With
    // only a position of 90 known, the card reads 01:30 / 01:30 at 100 percent.
    qint64 total = 0;
    if (entryTotal >= 1)
        total = entryTotal;
    else if (episodeDuration > 0)
        total = episodeDuration;
    else if (current > 0)
        total = current;
    double progress = 0;
    // A position past the end, such as 130 of 120 seconds, is held at 1.0. Below one second on
    // either side the progress stays 0, which also rules out dividing by zero.
    if (total >= 1 && current >= 1)
        progress = std::clamp(double(current) / double(total), 0.0, 1.0);
    state.shown = true;
    state.name = episode.name.value_or(QString());
    state.timeText = _formatDuration(current) + QStringLiteral(" / ") + _formatDuration(total);
    const QString played = _formatPlayedTime(entry.lastPlayedTime);
    if (!played.isEmpty())
        state.playedText =
            played == QStringLiteral("刚刚") ? QStringLiteral("刚刚播放") : played + QStringLiteral("播放");
    state.progress = progress;
    // Rounded to the nearest whole percent: 45 of 120 seconds is 0.375, shown as 38.
    state.percentage = int(std::lround(progress * 100));
    return state;
}

// Continues the episode on the card in one of three ways: it resumes the episode if the engine
// already has it, opens the episode's own page if it has one, or starts new playback and seeks to
// the saved position later.
void RecColDetailsPage::onLatestHistoryTap() {
    const std::optional<PlayHistoryBean> &entry = _viewModel->latestHistory;
    if (!entry || !entry->episode)
        return;
    const AudioBean episode = *entry->episode;
    const QString episodeId = episode.id.value_or(QString());
    const qint64 saved = MediaSeconds::plausible(entry->currentDuration).value_or(0);
    // Only these two types open the audio player page below; an episode of another type that is
    // already current is resumed without leaving this page.
    const bool playsHere =
        episode.episodeType == EpisodeTypeEnum::audio || episode.episodeType == EpisodeTypeEnum::unknown;
    AudioPlayerService *engine = _engine;
    if (engine && AppUtils::playingEpisodeIdOf(engine->mediaItem()) == episode.id) {
        if (!engine->isPlaying())
            startDetached(engine->play());
        // The engine reports milliseconds and the saved position is in seconds, hence the
        // division. The seek is skipped when the two are within the tolerance, so playback already
        // near the right place does not jump.
        const qint64 position = engine->currentPosition().count() / 1000;
        if (saved > 0 && std::abs(saved - position) > kSeekTolerance)
            startDetached(engine->seek(std::chrono::seconds(saved)));
        if (playsHere)
            startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/play/audio")));
        return;
    }
    if (recColOpensOwnPage(episode)) {
        EpisodeNavigationUtils::navigateToEpisode(this, episode);
        return;
    }
    // The episode may belong to a page of the list that has not been loaded. It is then played as
    // a queue of one; otherwise the loaded episodes become the queue, starting at its index.
    qsizetype index = -1;
    for (qsizetype i = 0; i < _viewModel->episodes.size(); ++i) {
        if (_viewModel->episodes[i].id == episode.id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        AppUtils::instance().startNewPlayback({episode}, 0);
    else
        AppUtils::instance().startNewPlayback(_viewModel->episodes, index);
    if (saved <= 0 || !engine)
        return;
    // The seek moves only this episode: when it was dropped from the queue (it cannot play), or the listener
    // started another one meanwhile, nothing moves.
    AppClock::instance().singleShot(kContinueSeekDelay, engine, [engine, episodeId, saved] {
        const std::optional<MediaItem> current = engine->mediaItem();
        if (!current || AppUtils::playingEpisodeIdOf(current) != episodeId) {
            debugPrint(QStringLiteral("RecColDetailsPage: the continued episode is no longer current; no seek"));
            return;
        }
        // Passes the current item's id along, so that the request names the item it was meant for.
        startDetached(engine->seek(std::chrono::seconds(saved), current->id));
    });
}

// ---- controls ----

void RecColDetailsPage::onEpisodeTap(int row) {
    const int index = _viewModel->episodeIndexOfRow(row);
    // Catches a row that no longer matches an episode, for instance when the list changed between
    // drawing and the tap.
    if (index < 0 || index >= _viewModel->episodes.size())
        return;
    const AudioBean episode = _viewModel->episodes[index];
    if (recColOpensOwnPage(episode)) {
        EpisodeNavigationUtils::navigateToEpisode(this, episode);
        return;
    }
    // An episode already in the queue is jumped to, which keeps the queue the listener has;
    // otherwise the loaded episodes replace it. Without an engine the queue cannot be asked, so
    // new playback starts.
    if (_engine && _engine->findPlayTagInQueue(episode.id.value_or(QString())) != -1) {
        AppUtils::instance().jumpAndPlayAudio(episode);
        return;
    }
    AppUtils::instance().startNewPlayback(_viewModel->episodes, index);
}

void RecColDetailsPage::onPlayAllTap() {
    if (_viewModel->episodes.isEmpty())
        return;
    AppUtils::instance().startNewPlayback(_viewModel->episodes, 0);
}

void RecColDetailsPage::onDescriptionToggle() {
    _descExpanded = !_descExpanded;
    // Renders at once instead of queueing, so the header answers the tap directly. Any change of
    // height then comes back through its heightChanged signal.
    _render();
}

void RecColDetailsPage::onShareTap() {
    if (!_viewModel->album) {
        AppUtils::instance().showToast(QStringLiteral("专辑信息加载中，请稍后重试"));
        return;
    }
    startDetached(_shareAlbum());
}

// Needs a loaded album, which onShareTap has checked. The coroutine runs straight away up to its
// first wait, so the album is still there when it is read.
QCoro::Task<> RecColDetailsPage::_shareAlbum() {
    const std::optional<QRect> anchor = ShareService::getShareButtonRect(QPointer<QWidget>(_shareButton));
    QCoro::Task<> sharing = ShareService::instance().shareAlbum(*_viewModel->album, anchor);
    co_await std::move(sharing);
}

LineIcons::Shape RecColDetailsPage::_getAttachmentIcon(const QString &name) {
    return RecColAttachmentButton::iconFor(name);
}

QCoro::Task<> RecColDetailsPage::_openAttachment(AttachmentsBean attachment) {
    const QPointer<RecColDetailsPage> self(this);
    // The resolver's answer is preferred, then the attachment's plain address; when neither yields
    // text, the user is told and nothing is launched.
    const QString url = CdnBaseUrlResolver::instance()
                            .resolve(attachment.fullUrl, attachment.baseUrlType, attachment.url)
                            .value_or(attachment.url.value_or(QString()));
    if (url.isEmpty()) {
        AppUtils::instance().showToast(QStringLiteral("链接地址为空"));
        co_return;
    }
    bool opened = false;
    bool failed = false;
    try {
        // Strict parsing makes a malformed address invalid instead of repairing it. The throw
        // below sends it down the same path as a failure in the launcher.
        const QUrl uri(url, QUrl::StrictMode);
        if (!uri.isValid())
            throw std::invalid_argument(("invalid URI: " + uri.errorString()).toStdString());
        IUrlLauncher &launcher = PluginRegistry::global().get<IUrlLauncher>();
        QCoro::Task<bool> asking = launcher.canLaunch(uri);
        const bool launchable = co_await std::move(asking);
        // The page may have been closed while the launcher was asked; nothing is opened for it
        // then.
        if (!self)
            co_return;
        if (launchable) {
            QCoro::Task<bool> launching = launcher.launch(uri, LaunchMode::externalApplication);
            co_await std::move(launching);
            opened = true;
        }
    } catch (...) {
        debugPrint(QStringLiteral("RecColDetailsPage: opening an attachment failed: ") +
                   LogUtils::errorText(std::current_exception()));
        failed = true;
    }
    if (!self)
        co_return;
    // An exception gives the failure message, an address the launcher cannot handle gives the
    // other one, and a completed launch stays silent.
    if (failed)
        AppUtils::instance().showToast(QStringLiteral("打开链接失败"));
    else if (!opened)
        AppUtils::instance().showToast(QStringLiteral("无法打开链接"));
}

// ---- the engine ----

QCoro::Task<> RecColDetailsPage::_bindEngine() {
    const QPointer<RecColDetailsPage> self(this);
    AudioPlayerService *engine = nullptr;
    try {
        QCoro::Task<AudioPlayerService *> creating = AudioPlayerService::getInstance();
        engine = co_await std::move(creating);
    } catch (...) {
        // A failed start is only logged. The engine stays null, and the page goes on without a
        // playing mark.
        debugPrint(QStringLiteral("RecColDetailsPage: no playback engine: ") +
                   LogUtils::errorText(std::current_exception()));
    }
    if (self)
        self->_followEngine(engine);
}

void RecColDetailsPage::_followEngine(AudioPlayerService *engine) {
    // The old connection goes first, so that following the same engine twice does not deliver each
    // change twice.
    if (_engine)
        disconnect(_engine, nullptr, this, nullptr);
    _engine = engine;
    if (engine)
        connect(engine, &BaseAudioHandler::mediaItemChanged, this, &RecColDetailsPage::_onMediaItem);
    // Called by hand because an episode may already be playing, and no change signal would come
    // for it.
    _onMediaItem();
}

void RecColDetailsPage::_onMediaItem() {
    const std::optional<QString> playing = _engine ? AppUtils::playingEpisodeIdOf(_engine->mediaItem()) : std::nullopt;
    // The media item can change while the episode stays the same, and rebinding the rows would
    // then gain nothing. Without an engine the id is empty, which clears a former mark.
    if (playing == _playingEpisodeId)
        return;
    _playingEpisodeId = playing;
    // The marks change in place: the rows built are bound again, none is made anew.
    _list->rebindBuiltRows();
}
