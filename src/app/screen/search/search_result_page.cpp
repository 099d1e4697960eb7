#include "screen/search/search_result_page.h"

#include "cw/pull_to_refresh.h"
#include "navigate/navigate_utils.h"
#include "repository/home_repository.h"
#include "route/router.h"
#include "screen/search/search_bar.h"
#include "screen/search/search_episode_tap.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "vm/search/search_result_view_model.h"
#include "widget/episode_paged_rows.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"
#include "widget/text_editing_controller.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

SearchResultPage::SearchResultPage(QVariantMap arguments, QWidget *parent)
    : QWidget(parent), _arguments(std::move(arguments)), _viewModel(new SearchResultViewModel(this)),
      _episodePagingController(new PagingController<AudioBean>(this)) {
    setObjectName(QStringLiteral("SearchResultPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);

    // The tag, when the arguments carry one whose text is not empty.
    if (!_arguments.isEmpty()) {
        const QVariant tag = _arguments.value(QStringLiteral("hotTagId"));
        if (tag.isValid() && !tag.isNull() && !tag.toString().isEmpty())
            _viewModel->hotTagId = tag.toString();
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    SearchBarOptions options;
    options.fieldLabel = QStringLiteral("搜索");
    options.cancelLabel = QStringLiteral("取消搜索");
    _searchBar = new SearchBar(_viewModel->keywordController, options, this);
    column->addWidget(_searchBar);
    connect(_searchBar, &SearchBar::submitted, this, &SearchResultPage::_resetList);
    connect(_searchBar, &SearchBar::clearClicked, _viewModel, &SearchResultViewModel::cleanInputKeyword);
    connect(_searchBar, &SearchBar::cancelClicked, this, &SearchResultPage::_close);

    _list = new PagedListView(this);
    _list->setObjectName(QStringLiteral("tagEpisodes"));
    column->addWidget(_list, 1);
    _list->setController(_episodePagingController,
                         episodeRowDelegate<AudioBean>([this](const AudioBean &episode, const PagedRowPlace &place) {
                             EpisodeItemData data;
                             data.episode = episode;
                             data.style = EpisodeItemStyle::search;
                             data.isPlaying = _playingEpisodeId && episode.id && *episode.id == *_playingEpisodeId;
                             data.showMoreMenu = true;
                             data.showDeleteOption = false;
                             data.showPodcastIcon = true;
                             data.showPodcastName = true;
                             data.showDivider = true;
                             data.isLast = place.isLast();
                             const QPointer<SearchResultPage> self(this);
                             const int index = place.index;
                             data.onTap = [self, index] {
                                 if (self)
                                     self->tapRow(index);
                             };
                             return data;
                         }));
    PagedStateViews::install(_list,
                             {.loading = QStringLiteral("正在搜索..."),
                              .failed = QStringLiteral("搜索失败，请重试"),
                              .emptyIcon = LineIcons::Shape::searchOff,
                              .empty = QStringLiteral("暂无搜索结果")},
                             [this] { _resetList(); });
    PullToRefresh::reloading(_list, this, [this] { _resetList(); });
    _episodePagingController->setPageRequestListener(
        [this](PageRequest<AudioBean> request) { return _fetchPage(std::move(request)); });
    _followPlayer();
}

SearchResultPage::~SearchResultPage() {
    delete _list;
    _list = nullptr;
    _viewModel->keywordController->bind(nullptr);
}

bool SearchResultPage::hasShownData() const {
    return _list && !_list->builtRows().isEmpty();
}

void SearchResultPage::_followPlayer() {
    AppUtils::instance().followPlayingEpisode(this, [this](const std::optional<QString> &id) {
        _playingEpisodeId = id;
        if (_list)
            _list->refreshRows();
    });
}

void SearchResultPage::_resetList() {
    // An answer still on its way belongs to the list before the reset: the controller drops it.
    _episodePagingController->reset();
}

QCoro::Task<> SearchResultPage::_fetchPage(PageRequest<AudioBean> request) {
    if (request.key != PagingControllerBase::firstKey) {
        request.appendLastPage({});
        co_return;
    }
    // The tag alone: no paging keys, the whole answer is the list.
    qy::ordered_json query = qy::ordered_json::object();
    query["TagId"] = _viewModel->hotTagId.toStdString();
    QList<AudioBean> episodes;
    std::exception_ptr failure;
    try {
        HomeRepository repository;
        QCoro::Task<QList<AudioBean>> asking = repository.queryAudioListWithTag(std::move(query));
        episodes = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!request.isCurrent())
        co_return;
    if (failure) {
        LogUtils::log(QStringLiteral("SearchResult page: ") + LogUtils::errorText(failure));
        request.setError(LogUtils::errorText(failure));
        co_return;
    }
    request.appendLastPage(std::move(episodes));
}

void SearchResultPage::tapRow(int index) {
    // A copy: the tap may start what changes the list.
    const QList<AudioBean> episodes = _episodePagingController->items();
    openSearchEpisode(this, episodes, index);
}

void SearchResultPage::_close() {
    Router *router = Router::of(this);
    if (router && router->canPop())
        router->pop();
    else
        NavigatorProxy::instance().back();
}

void SearchResultPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        _close();
        return;
    }
    QWidget::keyPressEvent(event);
}
