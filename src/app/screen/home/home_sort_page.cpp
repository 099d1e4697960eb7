/*
 * Lays out a category page whose rail picks what a paged grid of podcasts shows. The view model's
 * changed signal drives it: _render() redraws the rail and, when the selected index differs from
 * the last one drawn, resets the paging controller, which then asks _fetchPage() for pages. The
 * generation counter and the current category key, shared by those two methods, decide whether an
 * answer still counts once it arrives. Cells keep only an index, which tapPodcast() looks up in
 * the controller's items at the time of the tap. Width changes run through _applyWidth(), which
 * sets the measures of both rail and grid.
 */
#include "screen/home/home_sort_page.h"

#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/router.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "utils/screen_metrics.h"
#include "vm/home/home_sort_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"
#include "widget/enter_clicks.h"
#include "widget/paged_grid_view.h"
#include "widget/paged_state_views.h"
#include "widget/rounded_picture.h"
#include "widget/text_lines.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace {
const QColor kSortAccent(0x40, 0x6A, 0xE1);
const QColor kSortRailBackground(0xF8, 0xFA, 0xFF);
const QColor kSortSearchGrey(0xF2, 0xF3, 0xF5);
const QColor kSortHintGrey(0x9E, 0x9E, 0x9E);
const QColor kSortPlaceholder(0xEE, 0xEE, 0xEE);
const QString kRecommendKey = QStringLiteral("recommend");
constexpr int kSortSearchHeight = 32;
constexpr int kSortCover = 50;

// Takes the theme's body font and changes only its size and weight, so the family still follows
// the theme. The rail and the grid cells measure their lines with the same font they draw with,
// which is what keeps eliding and centring right.
QFont sortFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The search box: a light grey pill with the search picture and the hint; one button "搜索".
class SortSearchBox : public EnterClicks<QAbstractButton> {
public:
    explicit SortSearchBox(QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        makeAccessibleLeafButton(this);
        setObjectName(QStringLiteral("sortSearchBox"));
        setFixedHeight(kSortSearchHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("搜索"));
        _icon = new AssetImage(QStringLiteral(":/images/support/ic_search.webp"), QSize(16, 16), this);
        _icon->move(14, (kSortSearchHeight - 16) / 2);
        // The picture is a child widget lying on top of the button, so without this a click on it
        // would not reach the button.
        _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        hideFromAccessibility(_icon);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(hasFocus() ? QPen(lightPrimary(), 1.5) : Qt::NoPen);
        painter.setBrush(isDown() ? kSortSearchGrey.darker(106) : kSortSearchGrey);
        // The inset of 0.75 is half of the 1.5 focus pen, so the whole outline falls inside the
        // widget instead of being clipped at its edge. The brush is inset the same way without
        // focus, and the pill keeps its size.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), height() / 2.0, height() / 2.0);
        painter.setPen(kSortHintGrey);
        painter.setFont(sortFont(14));
        // The hint starts at 38: the picture's left edge at 14, its width of 16 and a gap of 8. A
        // change to the picture's place or size has to be made here too.
        painter.drawText(rect().adjusted(14 + 16 + 8, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         IntlUtils::localizations()->hintRecommendSearch());
    }

private:
    AssetImage *_icon;
};

// A rail entry: the indicator bar and the name, centred, on the rail's tint; white, with the accent bar and the
// name in the accent, while selected.
class SortRailEntry : public EnterClicks<QAbstractButton> {
public:
    SortRailEntry(const QString &name, QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        makeAccessibleLeafButton(this);
        setText(name);
        setFixedHeight(HomeSortPage::kRailEntryHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(name);
        setAccessibleSelected(this, false);
    }
    // The page calls this for each entry on every pass over the rail, not only when the selection
    // moves. The accessible state is set along with the painted one, so the two cannot disagree.
    void setState(bool selected, int textSize, int sideInset) {
        _selected = selected;
        _textSize = textSize;
        _sideInset = sideInset;
        setAccessibleSelected(this, selected);
        update();
    }
    bool isSelectedEntry() const { return _selected; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), _selected ? QColor(Qt::white) : kSortRailBackground);
        if (_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(kSortAccent);
            painter.drawRoundedRect(QRectF(0, (height() - 12) / 2.0, 4, 12), 4, 4);
        }
        if (hasFocus()) {
            painter.setPen(QPen(lightPrimary(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 6, 6);
        }
        const QFont font = sortFont(_textSize, _selected ? QFont::DemiBold : QFont::Normal);
        // The 4 is the strip kept for the indicator bar, reserved whether or not the entry is
        // selected, so the name does not shift sideways on selection. In a rail of 70 with an
        // inset of 6 the name gets 70 - 4 - 12 = 54. The lower bound of 0 covers an entry that has
        // not been laid out to a useful width yet.
        const double width = qMax(0, this->width() - 4 - 2 * _sideInset);
        const QStringList lines = TextLines::elidedLines(text(), font, width, 2);
        const double lineHeight = TextLines::lineHeight(font);
        // One or two lines are centred as a block: at a height of 60, two lines of 18 would start
        // at (60 - 36) / 2 = 12.
        double top = (height() - lineHeight * lines.size()) / 2.0;
        painter.setFont(font);
        painter.setPen(_selected ? kSortAccent : QColor(Qt::black));
        for (const QString &line : lines) {
            painter.drawText(QRectF(4 + _sideInset, top, width, lineHeight), Qt::AlignCenter, line);
            top += lineHeight;
        }
    }

private:
    bool _selected = false;
    int _textSize = 14;
    int _sideInset = 8;
};

// A podcast of the grid: its cover as a circle of 50, and its name under it in two lines at most.
class SortPodcastCell : public EnterClicks<QAbstractButton> {
public:
    explicit SortPodcastCell(QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        makeAccessibleLeafButton(this);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Connected once here and not in bind(), so binding the cell again replaces the callback
        // instead of adding a second one that would also fire.
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (_onTap)
                _onTap();
        });
        // The signal carries the address of the picture that became ready, whichever cell wanted
        // it. Comparing with the cover bound now means that a picture from an earlier binding
        // causes no repaint.
        connect(&ImageUtils::getInstance(), &ImageUtils::pictureReady, this, [this](const QString &url) {
            if (url == _cover)
                update();
        });
    }
    void bind(const PodcastBean &podcast, std::function<void()> onTap) {
        setText(podcast.name.value_or(QString()));
        setAccessibleName(text());
        _cover = podcast.logoFullUrl.value_or(QString());
        _onTap = std::move(onTap);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown() || hasFocus()) {
            painter.setPen(hasFocus() ? QPen(lightPrimary(), 1.5) : Qt::NoPen);
            // Pressed is darker than hovered, 14 against 6 of 255. With keyboard focus alone the
            // fill stays transparent and only the ring shows.
            painter.setBrush(underMouse() || isDown() ? QColor(0, 0, 0, isDown() ? 14 : 6) : Qt::transparent);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        // The cover covers 6 to 56 from the top, so the name starts at 61. In a cell of
        // HomeSortPage::kCellHeight, 105, that leaves 44 for its two lines; a larger cover or font
        // needs a higher cell.
        const QRectF cover((width() - kSortCover) / 2.0, 6, kSortCover, kSortCover);
        RoundedPicture::drawInto(painter, cover, kSortCover / 2.0, _cover, ImageUtils::kNormalBounds,
                                 devicePixelRatioF(), kSortPlaceholder);
        const QFont font = sortFont(12);
        const double textWidth = qMax(0, width() - 8);
        const QStringList lines = TextLines::elidedLines(text(), font, textWidth, 2);
        const double lineHeight = TextLines::lineHeight(font);
        double top = cover.bottom() + 5;
        painter.setFont(font);
        painter.setPen(lightTheme().color(ColorRole::onSurface));
        for (const QString &line : lines) {
            painter.drawText(QRectF(4, top, textWidth, lineHeight), Qt::AlignCenter, line);
            top += lineHeight;
        }
    }

private:
    QString _cover;
    std::function<void()> _onTap;
};
} // namespace

HomeSortPage::HomeSortPage(HomeSortViewModel *viewModel, QWidget *parent)
    : QWidget(parent), _viewModel(viewModel), _pagingController(new PagingController<PodcastBean>(this)) {
    setObjectName(QStringLiteral("HomeSortPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildSearchBox());

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("sortContent"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _rail = new QScrollArea(content);
    _rail->setObjectName(QStringLiteral("categoryRail"));
    _rail->setFrameShape(QFrame::NoFrame);
    _rail->setWidgetResizable(true);
    _rail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _railContent = new QWidget(_rail);
    _railContent->setAutoFillBackground(true);
    QPalette railPalette = _railContent->palette();
    railPalette.setColor(QPalette::Window, kSortRailBackground);
    _railContent->setPalette(railPalette);
    _railColumn = new QVBoxLayout(_railContent);
    _railColumn->setContentsMargins(0, 0, 0, 0);
    _railColumn->setSpacing(0);
    // The stretch stays the last item of the column and takes up the spare height, which keeps the
    // entries together at the top.
    _railColumn->addStretch(1);
    _rail->setWidget(_railContent);
    row->addWidget(_rail);

    _grid = new PagedGridView(content);
    _grid->setObjectName(QStringLiteral("category_0"));
    _grid->setController(_pagingController, PagedCellDelegate<PodcastBean>{
                                                [](QWidget *parent) { return new SortPodcastCell(parent); },
                                                [this](QWidget *cell, const PodcastBean &podcast, int index) {
                                                    // The callback lives in the cell, so it holds a
                                                    // guarded pointer rather than a bare one and does
                                                    // nothing once the page is gone.
                                                    const QPointer<HomeSortPage> self(this);
                                                    static_cast<SortPodcastCell *>(cell)->bind(podcast, [self, index] {
                                                        if (self)
                                                            self->tapPodcast(index);
                                                    });
                                                }});
    _grid->setStateView(PagedListView::StateView::firstPageProgress,
                        PagedStateViews::loading(QStringLiteral("正在加载数据..."), 300));
    _grid->setStateView(
        PagedListView::StateView::firstPageError,
        PagedStateViews::failed(QStringLiteral("加载失败，请重试"), 200, [this] { _pagingController->refresh(); }));
    _grid->setStateView(PagedListView::StateView::noItems,
                        PagedStateViews::empty(std::nullopt, QStringLiteral("暂无数据"), 200));
    PullToRefresh::reloading(_grid, this, [this] { _pagingController->refresh(); });
    row->addWidget(_grid, 1);
    column->addWidget(content, 1);

    // Must be in place before the _render() call below: if the view model already stands on an
    // index other than 0, that call resets the paging and asks for the first page at once.
    _pagingController->setPageRequestListener(
        [this](PageRequest<PodcastBean> request) { return _fetchPage(std::move(request)); });
    connect(_viewModel, &HomeSortViewModel::changed, this, &HomeSortPage::_render);
    // _appliedWidth starts at -1, so this first call takes effect at any width and gives the grid
    // its metrics.
    _applyWidth();
    _render();
    // The first page of "推荐节目" needs no rail: it loads while the rail is still empty.
    startDetached(_viewModel->queryAllCategoryList());
}

// The controller is a child of the page and was created before the content that holds the grid.
// Left to QObject, which deletes children in the order they were added, it would be destroyed
// first, with the grid still attached to it.
HomeSortPage::~HomeSortPage() {
    // The grid goes first, while the controller it shows is still there.
    delete _grid;
    _grid = nullptr;
}

QWidget *HomeSortPage::_buildSearchBox() {
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("sortSearchBar"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(15, 15 + int(ScreenStatics::statusBarHeight()), 15, 15);
    _searchBox = new SortSearchBox(box);
    connect(_searchBox, &QAbstractButton::clicked, this, [this] {
        // Without a router above this page, the push goes through the application-wide navigator
        // instead; tapPodcast() makes the same choice.
        Router *router = Router::of(this);
        if (router)
            startDetached(router->push(QStringLiteral("/search/type")));
        else
            startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/search/type")));
    });
    row->addWidget(_searchBox);
    return box;
}

// Only the range from 400 up to 600 scales with the page: 500 gives 100 and 599 gives 119, since
// the fraction is cut off. At 600 the rail steps back to 110, so its width does not grow steadily
// with the page.
int HomeSortPage::railWidthFor(int width) {
    if (width < 400)
        return 70;
    if (width < 600)
        return int(0.2 * width);
    if (width < 800)
        return 110;
    return 120;
}

int HomeSortPage::columnsFor(int width) {
    return width >= 600 ? 3 : 2;
}

// Runs on every resize but returns unless the width changed, so a change of height alone costs
// nothing here. The limit of 600 for spacing and insets is the one columnsFor() uses for the third
// column; keep them equal.
void HomeSortPage::_applyWidth() {
    const int w = width();
    if (w == _appliedWidth)
        return;
    _appliedWidth = w;
    _rail->setFixedWidth(railWidthFor(w));
    const bool wide = w >= 600;
    PagedGridMetrics metrics;
    metrics.columns = columnsFor(w);
    metrics.cellHeight = kCellHeight;
    metrics.spacing = wide ? 10 : 8;
    metrics.sideInset = wide ? 8 : 4;
    metrics.topInset = 8;
    _grid->setMetrics(metrics);
    // The entries' text size and inset depend on the page's width as well, so they are set again.
    _renderRail();
}

void HomeSortPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _applyWidth();
}

// Index 0 is answered before the list is looked at, so the first entry has a key even while no
// categories have arrived. An index outside the list gives the same empty key as a category
// without an id.
QString HomeSortPage::categoryKey() const {
    const int index = _viewModel->selectedIndex;
    if (index == 0)
        return kRecommendKey;
    if (index < 0 || index >= _viewModel->categoryList.size())
        return QString();
    return _viewModel->categoryList[index].id.value_or(QString());
}

bool HomeSortPage::hasShownData() const {
    return _grid && !_grid->builtCells().isEmpty();
}

void HomeSortPage::_render() {
    _renderRail();
    if (_viewModel->selectedIndex == _lastSortIndex)
        return;
    // Another entry: the answers on their way belong to the old one, and a fresh grid asks for page 0 of the new
    // one at once (before the list could ask again for the old request it drops).
    _lastSortIndex = _viewModel->selectedIndex;
    _currentCategoryKey.reset();
    // The key alone could not tell an old answer apart after a move to another entry and back,
    // because the key would match again. The number differs in that case.
    ++_fetchGeneration;
    _grid->setObjectName(QStringLiteral("category_%1").arg(_lastSortIndex));
    _grid->verticalScrollBar()->setValue(0);
    _pagingController->reset();
    _pagingController->requestFirstPageIfWaiting();
}

// The buttons are built again only when the names differ. A change of ids alone needs no rebuild,
// because an entry passes on just its index and categoryKey() reads the id from the view model
// when it is needed.
void HomeSortPage::_renderRail() {
    const QList<CategoryBean> &categories = _viewModel->categoryList;
    QList<QString> names;
    for (const CategoryBean &category : categories)
        names << category.name.value_or(QString());
    if (names != _railNames) {
        _railNames = names;
        // A click on an entry may lead back here through the view model, so the old buttons are
        // hidden at once but deleted only when control returns to the event loop. Deleting them
        // directly could destroy the sender of the running signal.
        for (QAbstractButton *entry : std::as_const(_railEntries)) {
            _railColumn->removeWidget(entry);
            entry->hide();
            entry->deleteLater();
        }
        _railEntries.clear();
        for (qsizetype i = 0; i < names.size(); ++i) {
            auto *entry = new SortRailEntry(names[i], _railContent);
            entry->setObjectName(QStringLiteral("railEntry%1").arg(i));
            const int index = int(i);
            connect(entry, &QAbstractButton::clicked, this, [this, index] { _viewModel->changeSortIndexValue(index); });
            _railColumn->insertWidget(int(i), entry);
            _railEntries << entry;
        }
    }
    const bool wide = width() >= 400;
    for (qsizetype i = 0; i < _railEntries.size(); ++i)
        static_cast<SortRailEntry *>(_railEntries[i])
            ->setState(i == _viewModel->selectedIndex, wide ? 14 : 13, wide ? 8 : 6);
}

// Reads the selection before the wait and checks it again afterwards. The request is taken by
// value because a coroutine keeps its own copy of such parameters across the wait, whereas a
// reference could dangle. Each call takes a new generation number, so a later page of the same
// category also overtakes an earlier call that is still waiting.
QCoro::Task<> HomeSortPage::_fetchPage(PageRequest<PodcastBean> request) {
    const quint64 generation = ++_fetchGeneration;
    const QString key = categoryKey();
    _currentCategoryKey = key;
    const bool recommend = _viewModel->selectedIndex == 0;
    qy::ordered_json query = qy::ordered_json::object();
    // The request's key is the page number, turned here into an offset: page 0 skips nothing and
    // page 2 skips 40.
    query["SkipCount"] = request.key * kPageSize;
    query["MaxResultCount"] = kPageSize;
    if (!recommend)
        query["CategoryId"] = key.toStdString();
    QList<PodcastBean> podcasts;
    // The error is only stored in the catch block and reported after the checks below, so a
    // failure of an overtaken request never reaches the grid or the log.
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<PodcastBean>> asking = recommend ? _viewModel->fetchRecommendPodcastList(std::move(query))
                                                           : _viewModel->fetchContentListByCategory(std::move(query));
        podcasts = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page is gone, or the grid started again: nothing of this request may be touched.
    if (!request.isCurrent())
        co_return;
    // Another request or another selection came after this one: its answer and its error drop without a trace.
    if (_currentCategoryKey != categoryKey() || _fetchGeneration != generation) {
        request.abandon();
        co_return;
    }
    if (failure) {
        LogUtils::log(QStringLiteral("HomeSortPage page %1: %2").arg(request.key).arg(LogUtils::errorText(failure)));
        request.setError(LogUtils::errorText(failure));
        co_return;
    }
    request.appendIndexedPage(std::move(podcasts), kPageSize);
}

// The index was fixed when the cell was bound and the list may have been reset or shortened since,
// so an index out of range is ignored.
void HomeSortPage::tapPodcast(int index) {
    const QList<PodcastBean> &podcasts = _pagingController->items();
    if (index < 0 || index >= podcasts.size())
        return;
    const std::optional<QString> &id = podcasts.at(index).id;
    // A podcast without an id opens the page with a null "CategoryId".
    const QVariantMap arguments{{QStringLiteral("CategoryId"), id ? QVariant(*id) : QVariant()}};
    Router *router = Router::of(this);
    if (router)
        startDetached(router->push(QStringLiteral("/program/details"), arguments));
    else
        startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/program/details"), arguments));
}
