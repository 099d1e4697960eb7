#include "screen/channel/channel_page.h"

#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "repository/channel_repository.h"
#include "utils/accessibility_features.h"
#include "utils/app_utils.h"
#include "utils/channel_navigation_utils.h"
#include "utils/guarded_context.h"
#include "widget/channel_item_cards.h"
#include "widget/channel_state_views.h"
#include "widget/page_title_bar.h"
#include "widget/paged_state_views.h"
#include "widget/text_lines.h"

#include <QPointer>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr double kTilePadH = 16;
constexpr double kTilePadV = 8;
constexpr double kTileGap = 12;
constexpr double kTileLineGap = 4;
const QColor kTileSubtitleGrey(0x75, 0x75, 0x75);

QFont tileTitleFont() {
    return lightTheme().font(TextRole::titleMedium, AccessibilityFeatures::textScale());
}
QFont tileSubtitleFont() {
    return lightTheme().font(TextRole::bodySmall, AccessibilityFeatures::textScale());
}

// The text column's height: the title's line and, with a subtitle, room for its two lines. Known from the fonts
// alone, so a long list is measured without laying out any text.
double tileTextHeight(const ChannelItemBean &item) {
    double height = TextLines::lineHeight(tileTitleFont());
    if (item.subtitle && !item.subtitle->isEmpty())
        height += kTileLineGap + 2 * TextLines::lineHeight(tileSubtitleFont());
    return height;
}

// One item of the channel's list: a 72 px cover, the title on one line and the subtitle on at most two. Assistive
// technology reads the kind and the title (not the subtitle), and the kind's hint.
class ChannelItemTile : public ChannelCardWidget {
public:
    explicit ChannelItemTile(QWidget *parent) : ChannelCardWidget({}, parent) {
        setObjectName(QStringLiteral("channelItemTile"));
    }
    QString accessibleLabel() const override {
        return channelItemKindName(item().type) + QStringLiteral("，") + item().title;
    }

protected:
    ChannelCardLayout computeLayout(int width) const override {
        using Kind = ChannelCardPiece::Kind;
        const ChannelItemBean &it = item();
        ChannelCardLayout layout;
        layout.height = ChannelPage::tileHeight(it, width);
        const double cover = ChannelPage::kTileCover;
        layout.pieces << ChannelCardPiece{Kind::cover,
                                          QRectF(kTilePadH, (layout.height - cover) / 2, cover, cover),
                                          it.coverUrl.value_or(QString()),
                                          {},
                                          {},
                                          {},
                                          8};
        const double left = kTilePadH + cover + kTileGap;
        const double textWidth = qMax(1.0, width - left - kTilePadH);
        const QFont titleFont = tileTitleFont();
        ChannelCardPiece title{Kind::title, {}, it.title, {}, lightTheme().textStyle(TextRole::titleMedium).color,
                               titleFont,   0};
        title.lines = TextLines::elidedLines(it.title, titleFont, textWidth, 1);
        double textHeight = TextLines::lineHeight(titleFont);
        std::optional<ChannelCardPiece> subtitle;
        if (it.subtitle && !it.subtitle->isEmpty()) {
            const QFont font = tileSubtitleFont();
            subtitle = ChannelCardPiece{Kind::subtitle, {}, *it.subtitle, {}, kTileSubtitleGrey, font, 0};
            subtitle->lines = TextLines::elidedLines(*it.subtitle, font, textWidth, 2);
            textHeight += kTileLineGap + double(subtitle->lines.size()) * TextLines::lineHeight(font);
        }
        double y = (layout.height - textHeight) / 2;
        title.rect = QRectF(left, y, textWidth, TextLines::lineHeight(titleFont));
        layout.pieces << title;
        if (subtitle) {
            y = title.rect.bottom() + kTileLineGap;
            subtitle->rect =
                QRectF(left, y, textWidth, double(subtitle->lines.size()) * TextLines::lineHeight(subtitle->font));
            layout.pieces << *subtitle;
        }
        return layout;
    }
};
} // namespace

const QString ChannelPage::defaultTitle = QStringLiteral("频道");
const QString ChannelPage::loadFailed = QStringLiteral("加载失败");

int ChannelPage::tileHeight(const ChannelItemBean &item, int) {
    return int(std::ceil(std::max<double>(kTileCover, tileTextHeight(item)) + 2 * kTilePadV));
}

ChannelPage::ChannelPage(QString channelId, QString name, QWidget *parent)
    : QWidget(parent), _channelId(std::move(channelId)), _name(std::move(name)),
      _controller(new PagingController<ChannelItemBean>(this)) {
    setObjectName(QStringLiteral("ChannelPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _bar = new PageTitleBar(QString(), nullptr, this);
    _bar->setTitle(_name.isEmpty() ? defaultTitle : _name);
    column->addWidget(_bar);
    _list = new PagedListView(this);
    _list->setObjectName(QStringLiteral("channelItemList"));
    column->addWidget(_list, 1);

    PagedRowDelegate<ChannelItemBean> rows;
    rows.createRow = [](QWidget *parent) -> QWidget * { return new ChannelItemTile(parent); };
    rows.bindRow = [channelId = _channelId](QWidget *row, const ChannelItemBean &item, const PagedRowPlace &) {
        auto *tile = static_cast<ChannelItemTile *>(row);
        tile->setItem(item);
        QPointer<QWidget> context(tile);
        tile->onTap = [context, item, channelId] {
            startDetached(ChannelNavigationUtils::navigateToItem(context, item, channelId));
        };
    };
    rows.rowHeight = [](const ChannelItemBean &item, const PagedRowPlace &place) {
        return tileHeight(item, place.width);
    };
    _list->setController(_controller, std::move(rows));
    _list->setStateView(PagedListView::StateView::firstPageProgress, new ChannelLoadingView);
    _list->setStateView(PagedListView::StateView::firstPageError,
                        PagedStateViews::failed(QStringLiteral("加载失败，请重试"), 0, [this] { _refresh(); }));
    _list->setStateView(PagedListView::StateView::noItems,
                        PagedStateViews::empty(std::nullopt, QStringLiteral("暂无内容"), 0));
    _refresher = PullToRefresh::reloading(_list, this, [this] { _refresh(); });

    _controller->setPageRequestListener([self = QPointer<ChannelPage>(this)](PageRequest<ChannelItemBean> request) {
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        return self->_fetchPage(std::move(request));
    });
}

ChannelPage::~ChannelPage() {
    // The list goes first, while the controller its rows read is still there.
    delete _list;
    _list = nullptr;
}

bool ChannelPage::firstRowsShown() const {
    QWidget *row = _list ? _list->builtRow(0) : nullptr;
    return row && row->isVisible() && _controller->itemCount() > 0;
}

void ChannelPage::_refresh() {
    ++_generation;
    // The request running now belongs to the old generation: the list asks for its first page at once, and that
    // request's answer is dropped when it comes.
    _serving.abandon();
    _controller->refresh();
}

QCoro::Task<> ChannelPage::_fetchPage(PageRequest<ChannelItemBean> request) {
    const int key = request.key;
    const std::pair<int, int> marker(_generation, key);
    if (_inFlight == marker) {
        // That page is being fetched already: its answer goes to this request.
        _serving = std::move(request);
        co_return;
    }
    _inFlight = marker;
    _serving = std::move(request);
    const int generation = _generation;
    const QString channelId = _channelId;
    QPointer<ChannelPage> self(this);
    // On every way out, an escaping exception included, the marker is let go if it is still this request's.
    const auto release = qScopeGuard([self, marker] {
        if (self && self->_inFlight == marker)
            self->_inFlight.reset();
    });

    QList<ChannelItemBean> result;
    int offset = key;
    bool isLast = false;
    for (int sent = 0; sent < kMaxRequests; ++sent) {
        std::optional<ChannelItemsPage> page = co_await ChannelRepository().queryItems(channelId, offset);
        if (!self)
            co_return;
        if (self->_generation != generation) {
            // A refresh came in between. The list that was reset asks for its first page again unless it already
            // does; asking while that request runs does nothing.
            self->_controller->requestFirstPageIfWaiting();
            co_return;
        }
        if (!page) {
            self->_serving.setError(loadFailed);
            co_return;
        }
        result.append(std::move(page->items));
        offset += int(page->rawCount);
        if (page->rawCount == 0)
            isLast = true;
        else if (page->totalCount < 0)
            isLast = page->rawCount < ChannelRepository::pageSize;
        else
            isLast = offset >= page->totalCount;
        // Only entries the app drops came back: the page asks for the next offset at once.
        if (isLast || !result.isEmpty())
            break;
    }
    if (!isLast && !result.isEmpty())
        self->_serving.appendPage(std::move(result), offset);
    else
        self->_serving.appendLastPage(std::move(result));
}
