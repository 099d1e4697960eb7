/*
 * Shows today's updated episodes as a paged list with a picture header, under a floating bar that
 * fades in with scrolling, and a mini player below. The paging controller gets its pages from the
 * view model, and the list turns the loaded items into rows. Scroll offsets go to the view model,
 * whose changed signal brings the date and the bar's alpha back through _render. The playing
 * episode arrives separately and causes the rows to be bound again. _render uses the labels and
 * the bar unchecked, so the header and the bar must be built before it first runs.
 */
#include "screen/home/update_today_page.h"

#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "interfaces/media_item.h"
#include "navigate/navigate_utils.h"
#include "service/base_audio_handler.h"
#include "service/playback_engine.h"
#include "service/share_service.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/screen_metrics.h"
#include "vm/home/update_today_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"
#include "widget/bot_play_widget.h"
#include "widget/episode_paged_rows.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"
#include "widget/round_ink_button.h"
#include "widget/text_label.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const char *const kTodayBackground = ":/images/recommend/bg_update_today.webp";
const char *const kTodayPlayIcon = ":/images/recommend/ic_home_rec_play.webp";
const char *const kTodayShareIcon = ":/images/support/ic_share_b.webp";
constexpr int kTodayInset = 15;

// The fraction is cut off, so 24.6 becomes 24. The header's height and top margin and the bar's
// height and top margin all use this value, which keeps the two aligned.
int todayStatusBarHeight() {
    return int(ScreenStatics::statusBarHeight());
}

QLabel *todayWhiteText(const QString &text, const QFont &font, QWidget *parent) {
    auto *label = makePlainLabel(text, parent);
    label->setFont(font);
    // A style sheet, not the palette: the app's style sheet would paint the page's text colour over a palette.
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

// The header's picture as its file gives it, and scaled to cover the last header size asked for: drawing the
// picture takes a few milliseconds, scaling it one or two, and every page opened shows the same. Kept for the
// process, so opening the page again only copies it.
const QImage &todayBackgroundFor(QSize pixels, qreal ratio) {
    static const QImage picture(QString::fromLatin1(kTodayBackground));
    static QImage scaled;
    // Both size and ratio must match: the same pixel count at another ratio would be drawn at a
    // different logical size. A picture that failed to load is returned null, and the caller
    // paints a plain colour instead. The returned reference is to the one cached image, which the
    // next call with other measures overwrites.
    if (picture.isNull() || (scaled.size() == pixels && scaled.devicePixelRatio() == ratio))
        return picture.isNull() ? picture : scaled;
    scaled = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before the picture is blended onto it.
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Covering scales by the larger factor and centres the overflow. A 400 by 200 picture for a
    // 300 by 300 header becomes 600 by 300 and is drawn from x = -150, which cuts 150 pixels off
    // each side.
    const QSizeF cover = QSizeF(picture.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF((pixels.width() - cover.width()) / 2, (pixels.height() - cover.height()) / 2,
                             cover.width(), cover.height()),
                      picture);
    painter.end();
    // Set after painting: a painter on an image with a ratio scales its coordinates, while the
    // ones above are already in device pixels.
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

// The header's picture, scaled to cover the header and cut to it.
class TodayHeader : public QWidget {
public:
    explicit TodayHeader(QWidget *parent = nullptr) : QWidget(parent) {
        setFixedHeight(todayStatusBarHeight() + UpdateTodayPage::kHeaderHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const qreal ratio = devicePixelRatioF();
        // Asks for device pixels, so a 400-wide header at ratio 2 gets an 800-wide image. Its
        // ratio brings it back to 400 when drawn, without another scaling.
        const QImage &picture = todayBackgroundFor((QSizeF(size()) * ratio).toSize(), ratio);
        if (picture.isNull())
            painter.fillRect(rect(), lightPrimary());
        else
            painter.drawImage(QPointF(0, 0), picture);
    }
};

// The play-all row: the play picture at 21 by 21, a gap of 3 and the text, white, as one button.
class TodayPlayAllButton : public QAbstractButton {
public:
    TodayPlayAllButton(const QString &text, QWidget *parent) : QAbstractButton(parent) {
        setText(text);
        setObjectName(QStringLiteral("playAllButton"));
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFont(lightTheme().font(TextRole::bodyLarge));
        // Made once at ratio 2, so 42 device pixels wide for the 21 logical ones that paintEvent
        // draws it into.
        _icon = AssetImage::sharedIcon(QString::fromLatin1(kTodayPlayIcon)).pixmap(QSize(21, 21), 2.0);
        makeAccessibleLeafButton(this);
    }
    // Picture, gap, text and 4 spare pixels: a text 60 wide gives 88 by 32. The 24 in paintEvent
    // is the same 21 + 3, so the two have to change together.
    QSize sizeHint() const override { return {21 + 3 + fontMetrics().horizontalAdvance(text()) + 4, 32}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int top = (height() - 21) / 2;
        painter.drawPixmap(QRect(0, top, 21, 21), _icon);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(QRect(24, 0, width() - 24, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
            painter.drawRoundedRect(QRectF(rect()).adjusted(-1, 1, -1, -1), 6, 6);
        }
    }

private:
    QPixmap _icon;
};

// The bar over the list: white at the view model's alpha.
class TodayBar : public QWidget {
public:
    using QWidget::QWidget;
    // From 0, where the header shows through completely, to 255. Setting it does not repaint, so
    // whoever writes it must call update().
    int alpha = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QColor background = AppUtils::bgColor(this);
        background.setAlpha(alpha);
        painter.fillRect(rect(), background);
    }
};
} // namespace

UpdateTodayPage::UpdateTodayPage(QWidget *parent)
    : QWidget(parent), _viewModel(new UpdateTodayViewModel(this)),
      _pagingController(new PagingController<AudioBean>(this)) {
    setObjectName(QStringLiteral("UpdateTodayPage"));
    // Qt fills the background with the palette's Window colour, which is why that role is set
    // next.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The list under the floating bar: both in one cell, the bar on top.
    auto *content = new QWidget(this);
    auto *stack = new QGridLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    _list = new PagedListView(content);
    _list->setObjectName(QStringLiteral("updateTodayList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHeader(_buildHeader(), false);
    _list->setEndRowHeight(kEndRowHeight);
    stack->addWidget(_list, 0, 0);
    stack->addWidget(_buildBar(), 0, 0, Qt::AlignTop);
    _bar->raise();
    // A row the keyboard reaches scrolls out from under the bar.
    _list->setCoveredTop(_bar->minimumHeight());
    column->addWidget(content, 1);
    // The content above has the stretch, so the mini player keeps its own height and the list ends
    // above it instead of running underneath.
    _miniPlayer = new BotPlayWidget(this);
    column->addWidget(_miniPlayer);

    PagedRowDelegate<AudioBean> rows =
        episodeRowDelegate<AudioBean>([this](const AudioBean &episode, const PagedRowPlace &place) {
            EpisodeItemData data;
            data.episode = episode;
            data.style = EpisodeItemStyle::compact;
            data.showMoreMenu = true;
            // Both ids must be present, so an episode without an id is not marked, nor is any row
            // while nothing is playing.
            data.isPlaying = _playingEpisodeId && episode.id && *episode.id == *_playingEpisodeId;
            data.isLast = place.isLast();
            data.showPodcastIcon = true;
            data.showPodcastName = true;
            data.showDivider = true;
            const int index = place.index;
            // The row can hold this callback longer than the page lives, hence the guarded
            // pointer. It carries the index, not the episode, because tapRow passes on the whole
            // list with a position in it.
            QPointer<UpdateTodayPage> self(this);
            data.onTap = [self, index] {
                if (self)
                    self->tapRow(index);
            };
            return data;
        });
    _list->setController(_pagingController, std::move(rows));
    PagedStateViews::install(_list, {.loading = QStringLiteral("正在加载今日更新..."), .boxHeight = kStateBoxHeight},
                             [this] { _pagingController->refresh(); });

    _refresher = PullToRefresh::reloading(_list, this, [this] { _pagingController->refresh(); });

    // This runs before changed is connected, so what it sets reaches the labels through the
    // _render() call that ends the constructor.
    _viewModel->readToday();
    _pagingController->setPageRequestListener(
        [vm = QPointer<UpdateTodayViewModel>(_viewModel)](PageRequest<AudioBean> request) -> QCoro::Task<> {
            // The view model may be gone when a page is asked for; the request then gets a task
            // that finishes at once without loading anything. The listener itself is no coroutine:
            // it hands back the view model's task, so its own captures are not needed once that
            // task is suspended.
            if (!vm)
                return []() -> QCoro::Task<> { co_return; }();
            return vm->fetchPage(std::move(request));
        });
    // Closes the loop for the bar: the offset goes in here and _render reads barAlpha back on
    // changed.
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int offset) { _viewModel->changeBarBackground(offset); });
    connect(_viewModel, &UpdateTodayViewModel::changed, this, &UpdateTodayPage::_render);
    _followPlayer();
    _render();
}

UpdateTodayPage::~UpdateTodayPage() {
    // The list goes first: letting go of a controller that dies before it would lay the list out again and move
    // its scroll bar, whose listener reaches the view model, which is gone by then.
    if (_player)
        disconnect(_player, nullptr, this, nullptr);
    // Deleting a child also takes it out of the page's child list, so QWidget's destructor does
    // not delete it again. The pointer is cleared because the player callback tests it.
    delete _list;
    _list = nullptr;
}

// Returns the header without a parent, for the list to take. The month and day labels start empty
// and are filled by _render.
QWidget *UpdateTodayPage::_buildHeader() {
    auto *header = new TodayHeader;
    header->setObjectName(QStringLiteral("updateTodayHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(kTodayInset, todayStatusBarHeight(), kTodayInset, 0);
    column->setSpacing(0);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    // Three children spaced around: an empty box, the date, the play-all row.
    auto *date = new QWidget(header);
    auto *dateColumn = new QVBoxLayout(date);
    dateColumn->setContentsMargins(0, 0, 0, 0);
    dateColumn->setSpacing(2);
    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(0);
    QFont monthFont = lightTheme().font(TextRole::titleLarge);
    monthFont.setPixelSize(44);
    monthFont.setWeight(QFont::Bold);
    _month = todayWhiteText(QString(), monthFont, date);
    _month->setObjectName(QStringLiteral("todayMonth"));
    _day = todayWhiteText(QString(), lightTheme().font(TextRole::bodyMedium), date);
    _day->setObjectName(QStringLiteral("todayDay"));
    // Bottom alignment lets the small day text stand at the foot of the 44-pixel month.
    dateRow->addWidget(_month, 0, Qt::AlignBottom);
    dateRow->addWidget(_day, 0, Qt::AlignBottom);
    dateRow->addStretch(1);
    dateColumn->addLayout(dateRow);
    QLabel *tips = todayWhiteText(texts->updateTodayTipsStr(), lightTheme().font(TextRole::titleMedium), date);
    tips->setObjectName(QStringLiteral("todayTips"));
    dateColumn->addWidget(tips);

    auto *playAll = new TodayPlayAllButton(texts->playAllStr(), header);
    connect(playAll, &QAbstractButton::clicked, this, &UpdateTodayPage::playAll);
    _playAll = playAll;

    // The stretches 1, 2, 2, 1 give the edges half the gap found between the children. With 60
    // pixels free they are 10, 20, 20 and 10, and as the empty box has no height, the date starts
    // 30 pixels down.
    column->addStretch(1);
    column->addSpacing(0); // the empty box
    column->addStretch(2);
    column->addWidget(date);
    column->addStretch(2);
    column->addWidget(playAll, 0, Qt::AlignLeft);
    column->addStretch(1);
    return header;
}

QWidget *UpdateTodayPage::_buildBar() {
    auto *bar = new TodayBar(this);
    bar->setObjectName(QStringLiteral("updateTodayBar"));
    // A fixed height also sets the minimum height, which the constructor passes to the list as its
    // covered top before any layout has run.
    bar->setFixedHeight(todayStatusBarHeight() + kBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, todayStatusBarHeight(), 4, 0);
    row->setSpacing(0);
    _back = RoundInkButton::createBack(bar);
    connect(_back, &QToolButton::clicked, this, [] { NavigatorProxy::instance().back(); });
    _share = RoundInkButton::create(QStringLiteral("分享"), QStringLiteral("shareButton"), bar);
    _share->setIcon(AssetImage::sharedIcon(QString::fromLatin1(kTodayShareIcon)));
    connect(_share, &QToolButton::clicked, this, &UpdateTodayPage::_shareToday);
    row->addWidget(_back);
    row->addStretch(1);
    row->addWidget(_share);
    _bar = bar;
    return bar;
}

// The signal does not say what changed, so both labels are written each time, while the bar is
// repainted just when its alpha differs. A month of "7" and a day of "21" read as 7/21.
void UpdateTodayPage::_render() {
    _month->setText(_viewModel->todayMonth);
    _day->setText(QStringLiteral("/") + _viewModel->todayDay);
    // The cast holds because _buildBar is where _bar is set, and it creates a TodayBar.
    auto *bar = static_cast<TodayBar *>(_bar);
    if (bar->alpha != _viewModel->barAlpha) {
        bar->alpha = _viewModel->barAlpha;
        bar->update();
    }
}

// Keeps the returned player so that the destructor can cut its connections to this page. The
// callback stores the id before refreshing, since the row delegate reads _playingEpisodeId while
// binding.
void UpdateTodayPage::_followPlayer() {
    _player = AppUtils::instance().followPlayingEpisode(this, [this](const std::optional<QString> &id) {
        _playingEpisodeId = id;
        // The rows are bound again from the loaded list: nothing is asked of the server.
        if (_list)
            _list->refreshRows();
    });
}

// The index dates from when the row was bound, and a reload may have shortened the list since: a
// tap on row 12 when 10 episodes are loaded is ignored.
void UpdateTodayPage::tapRow(int index) {
    const QList<AudioBean> &episodes = _pagingController->items();
    if (index < 0 || index >= episodes.size())
        return;
    EpisodeNavigationUtils::navigateToEpisodeList(this, episodes, index);
}

// Starts at the first episode with the pages loaded so far; it requests no further ones, and an
// empty list is passed on unchecked.
void UpdateTodayPage::playAll() {
    AppUtils::instance().startNewPlayback(_pagingController->items(), 0);
}

// The button's rectangle, where there is one, tells the share service where to anchor. The task
// runs detached, so the page neither waits for it nor learns its result.
void UpdateTodayPage::_shareToday() {
    const std::optional<QRect> anchor = ShareService::getShareButtonRect(QPointer<QWidget>(_share));
    startDetached(ShareService::instance().shareTodayUpdate(anchor));
}
