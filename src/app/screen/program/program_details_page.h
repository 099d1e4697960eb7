#pragma once

#include "screen/program/program_details_parts.h"
#include "vm/program/program_details_view_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AudioPlayerService;
class BotPlayWidget;
class QPushButton;
class WebScrollRefresher;
class ProgramBarButton;

// The podcast page ("/program/details", "/podcast/:podcastId"): a blurred banner with the info card, the tab
// row, and the list of the current tab (episodes, albums, livestreams) in one scroll view whose offset drives the
// top bar's opacity; the mini player bar under it all. Its view model holds the data, paging and follow logic;
// the page rebuilds on its changes. Lists load their next page when scrolled to the end, or, while assistive
// navigation is on, from a "加载更多" button.
class ProgramDetailsPage : public QWidget {
    Q_OBJECT
public:
    explicit ProgramDetailsPage(QVariantMap arguments, QWidget *parent = nullptr);
    ~ProgramDetailsPage() override;

    const QVariantMap &arguments() const { return _arguments; }
    ProgramDetailsViewModel *viewModel() const { return _viewModel; }
    ProgramDetailsListView *list() const { return _list; }
    ProgramDetailsHeader *header() const { return _header; }
    WebScrollRefresher *refresher() const { return _refresher; }
    QWidget *appBar() const { return _appBar; }
    ProgramBarButton *backButton() const { return _backButton; }
    ProgramBarButton *shareButton() const { return _shareButton; }
    ProgramBarButton *feedbackButton() const { return _feedbackButton; }
    QPushButton *loadMoreButton() const { return _loadMoreButton; }
    BotPlayWidget *botPlayWidget() const { return _botPlay; }
    // The list's state row: the spinner, the empty text or the footer.
    QWidget *stateRow() const { return _stateRow; }
    QString stateRowText() const;
    bool isIntroExpanded() const { return _isIntroExpanded; }
    bool isLoadingMoreFromButton() const { return _isLoadingMoreFromButton; }
    // The page has rows on a list tab.
    bool hasContent() const;

    void onShareTap();
    void onFeedbackTap();
    void onSubTap();
    void onSearchTap();
    void onEpisodeTap(int index);
    void onLivestreamTap(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _render();
    void _renderRows();
    void _renderStateRow();
    void _renderFooter();
    void _renderAppBar();
    void _renderRefresher();
    void _placeAppBarButtons();
    void _applyClasses();
    void _followEngine(AudioPlayerService *engine);
    void _onMediaItem();
    QCoro::Task<> _bindEngine();
    QCoro::Task<> _subscribeAfterSignIn();
    QCoro::Task<> _loadMoreFromButton();
    void _back();

    QVariantMap _arguments;
    ProgramDetailsViewModel *_viewModel;
    bool _isIntroExpanded = false;
    bool _isLoadingMoreFromButton = false;
    QMetaObject::Connection _loginSubscription;

    QWidget *_content = nullptr;
    ProgramDetailsListView *_list = nullptr;
    ProgramDetailsHeader *_header = nullptr;
    QWidget *_stateRow = nullptr;
    QWidget *_footer = nullptr;
    QPushButton *_loadMoreButton = nullptr;
    WebScrollRefresher *_refresher = nullptr;
    QWidget *_appBar = nullptr;
    ProgramBarButton *_backButton = nullptr;
    ProgramBarButton *_shareButton = nullptr;
    ProgramBarButton *_feedbackButton = nullptr;
    BotPlayWidget *_botPlay = nullptr;

    QPointer<AudioPlayerService> _engine;
    std::optional<QString> _playingEpisodeId;
    std::optional<PodcastDetailTab> _shownTab;
    int _shownRows = -1;
    quint64 _contentToken = 0;
};
