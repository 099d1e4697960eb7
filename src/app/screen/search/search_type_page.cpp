#include "screen/search/search_type_page.h"

#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "repository/podcast_repository.h"
#include "route/router.h"
#include "screen/search/search_bar.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "utils/log_utils.h"
#include "utils/screen_metrics.h"
#include "vm/search/search_type_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/enter_clicks.h"
#include "widget/line_icons.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"
#include "widget/rounded_picture.h"
#include "widget/text_editing_controller.h"
#include "widget/text_lines.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace {
const QColor kTypeGrey(0x8A, 0x8A, 0x8A);
const QColor kTypePlaceholder(0xF6, 0xF6, 0xF6);
const QColor kTypeDivider(0xF0, 0xF0, 0xF0);
constexpr int kTypeSide = 15;
constexpr int kTypeGap = 12;

QFont typeFont(int pixelSize, QFont::Weight weight) {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// A podcast of the results: its logo, the bold name over two lines of description, and a forward arrow. The
// whole row is one button.
class SearchPodcastRow : public EnterClicks<QAbstractButton> {
public:
    explicit SearchPodcastRow(QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
        makeAccessibleLeafButton(this);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (_onTap)
                _onTap();
        });
        connect(&ImageUtils::getInstance(), &ImageUtils::pictureReady, this, [this](const QString &url) {
            if (url == _logo)
                update();
        });
    }

    void bind(const PodcastBean &podcast, int textWidth, std::function<void()> onTap) {
        _name = podcast.name.value_or(QString());
        _description = podcast.description.value_or(QString());
        _logo = podcast.logoFullUrl.value_or(QString());
        _textWidth = textWidth;
        _onTap = std::move(onTap);
        _nameFont = typeFont(16, QFont::Bold);
        _descriptionFont = typeFont(13, QFont::Normal);
        _descriptionLines = TextLines::elidedLines(_description, _descriptionFont, _textWidth, 2);
        QStringList label{_name};
        if (!_description.isEmpty())
            label << _description;
        setAccessibleName(label.join(QStringLiteral("，")));
        update();
    }
    const QString &name() const { return _name; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown())
            painter.fillRect(rect(), QColor(0, 0, 0, isDown() ? 14 : 6));
        if (hasFocus()) {
            painter.setPen(QPen(lightPrimary(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
        }
        const int side = SearchTypePage::kLogoSide;
        const QRectF logo(kTypeSide, (height() - side) / 2.0, side, side);
        RoundedPicture::drawInto(painter, logo, 8, _logo, ImageUtils::kNormalBounds, devicePixelRatioF(),
                                 kTypePlaceholder);
        const double left = logo.right() + kTypeGap;
        const double nameHeight = TextLines::lineHeight(_nameFont);
        const double descriptionHeight = TextLines::lineHeight(_descriptionFont) * _descriptionLines.size();
        double top = (height() - nameHeight - (descriptionHeight > 0 ? 6 + descriptionHeight : 0)) / 2.0;
        const QString name = QFontMetricsF(_nameFont).elidedText(_name, Qt::ElideRight, _textWidth);
        TextLines::drawLines(painter, QRectF(left, top, _textWidth, nameHeight), {name}, _nameFont,
                             lightTheme().color(ColorRole::onSurface));
        top += nameHeight + 6;
        TextLines::drawLines(painter, QRectF(left, top, _textWidth, descriptionHeight), _descriptionLines,
                             _descriptionFont, kTypeGrey);
        painter.drawPixmap(width() - kTypeSide - 16, (height() - 16) / 2,
                           LineIcons::pixmap(LineIcons::Shape::chevronRight, 16, kTypeGrey, devicePixelRatioF()));
        painter.setPen(QPen(kTypeDivider, 1));
        painter.drawLine(QPointF(left, height() - 0.5), QPointF(width(), height() - 0.5));
    }

private:
    QString _name;
    QString _description;
    QString _logo;
    QStringList _descriptionLines;
    QFont _nameFont;
    QFont _descriptionFont;
    int _textWidth = 0;
    std::function<void()> _onTap;
};

// The empty list: the search-off picture over a text the page sets when the view shows.
QWidget *typeEmptyView(QLabel **label) {
    QWidget *view = PagedStateViews::empty(LineIcons::Shape::searchOff, QStringLiteral("输入关键词开始搜索"), 0);
    *label = nullptr;
    for (QLabel *candidate : view->findChildren<QLabel *>()) {
        if (!candidate->text().isEmpty())
            *label = candidate;
    }
    return view;
}
} // namespace

SearchTypePage::SearchTypePage(QWidget *parent)
    : QWidget(parent), _viewModel(new SearchTypeViewModel(this)),
      _podcastPagingController(new PagingController<PodcastBean>(this)) {
    setObjectName(QStringLiteral("SearchTypePage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, int(ScreenStatics::bottomInsetHeight()));
    column->setSpacing(0);
    _searchBar = new SearchBar(_viewModel->keywordController, SearchBarOptions{}, this);
    column->addWidget(_searchBar);
    connect(_searchBar, &SearchBar::submitted, this, &SearchTypePage::_resetList);
    connect(_searchBar, &SearchBar::clearClicked, _viewModel, &SearchTypeViewModel::cleanInputKeyword);
    connect(_searchBar, &SearchBar::cancelClicked, this, &SearchTypePage::_close);

    _list = new PagedListView(this);
    _list->setObjectName(QStringLiteral("podcastResults"));
    column->addWidget(_list, 1);
    PagedRowDelegate<PodcastBean> rows;
    rows.createRow = [](QWidget *parent) { return new SearchPodcastRow(parent); };
    rows.bindRow = [this](QWidget *row, const PodcastBean &podcast, const PagedRowPlace &place) {
        const QPointer<SearchTypePage> self(this);
        const int index = place.index;
        static_cast<SearchPodcastRow *>(row)->bind(podcast, textWidth(), [self, index] {
            if (self)
                self->tapRow(index);
        });
    };
    rows.rowHeight = [](const PodcastBean &, const PagedRowPlace &) { return kRowHeight; };
    _list->setController(_podcastPagingController, std::move(rows));
    PagedStateViews::install(_list,
                             {.loading = QStringLiteral("正在搜索..."), .failed = QStringLiteral("搜索失败，请重试")},
                             [this] { _resetList(); });
    _list->setStateView(PagedListView::StateView::noItems, typeEmptyView(&_noItemsLabel));
    PullToRefresh::reloading(_list, this, [this] { _resetList(); });
    connect(_podcastPagingController, &PagingControllerBase::changed, this, &SearchTypePage::_renderNoItemsText);
    // Clearing or typing changes what the empty list says even though the list itself stays as it was.
    connect(_searchBar->field(), &QLineEdit::textChanged, this, &SearchTypePage::_renderNoItemsText);

    _podcastPagingController->setPageRequestListener(
        [this](PageRequest<PodcastBean> request) { return _fetchPage(std::move(request)); });
}

SearchTypePage::~SearchTypePage() {
    delete _list;
    _list = nullptr;
    _viewModel->keywordController->bind(nullptr);
}

QString SearchTypePage::noItemsText() const {
    return _noItemsLabel ? _noItemsLabel->text() : QString();
}

bool SearchTypePage::hasShownData() const {
    return _list && !_list->builtRows().isEmpty();
}

void SearchTypePage::_renderNoItemsText() {
    // The empty list's text follows the field as it is while the text shows, not the keyword searched.
    if (_noItemsLabel)
        _noItemsLabel->setText(_viewModel->keywordController->text().isEmpty() ? QStringLiteral("输入关键词开始搜索")
                                                                               : QStringLiteral("暂无搜索结果"));
}

void SearchTypePage::_resetList() {
    _submittedKeyword = _viewModel->keywordController->text();
    _podcastPagingController->reset();
}

QCoro::Task<> SearchTypePage::_fetchPage(PageRequest<PodcastBean> request) {
    // Every page of this search asks for the keyword submitted, whatever the field holds now.
    const QString keyword = _submittedKeyword;
    if (keyword.isEmpty()) {
        request.appendLastPage({});
        co_return;
    }
    qy::ordered_json query = qy::ordered_json::object();
    query["Filter"] = keyword.toStdString();
    query["MaxResultCount"] = kPageSize;
    query["SkipCount"] = request.key * kPageSize;
    QList<PodcastBean> podcasts;
    std::exception_ptr failure;
    try {
        PodcastRepository repository;
        QCoro::Task<QList<PodcastBean>> asking = repository.searchPodcastListByInput(std::move(query));
        podcasts = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page closed, or a reset replaced this request: its answer is dropped.
    if (!request.isCurrent())
        co_return;
    if (failure) {
        LogUtils::log(QStringLiteral("SearchType page %1: %2").arg(request.key).arg(LogUtils::errorText(failure)));
        request.setError(LogUtils::errorText(failure));
        co_return;
    }
    request.appendIndexedPage(std::move(podcasts), kPageSize);
}

void SearchTypePage::tapRow(int index) {
    const QList<PodcastBean> &podcasts = _podcastPagingController->items();
    if (index < 0 || index >= podcasts.size())
        return;
    const QVariantMap arguments{{QStringLiteral("CategoryId"), podcasts.at(index).id.value_or(QString())}};
    Router *router = Router::of(this);
    if (router)
        startDetached(router->push(QStringLiteral("/program/details"), arguments));
    else
        startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/program/details"), arguments));
}

void SearchTypePage::_close() {
    Router *router = Router::of(this);
    if (router && router->canPop())
        router->pop();
    else
        NavigatorProxy::instance().back();
}

void SearchTypePage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        _close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchTypePage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The rows' text boxes follow the page's width.
    if (_list)
        _list->refreshRows();
}
