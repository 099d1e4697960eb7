#pragma once

#include "bean/attachments_bean.h"
#include "screen/program/rec_col_details_parts.h"
#include "screen/program/rec_col_latest_play_card.h"
#include "vm/program/rec_col_details_view_model.h"
#include "widget/delegate_list_view.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AudioPlayerService;
class BotPlayWidget;
class CollectStarButton;
class PageTitleBar;
class QToolButton;
class WebScrollRefresher;

// The album page ("/collect/recDetails" with {albumId}, "/album/:albumId"): the album's header, its play bar,
// the continue-listening card and its episodes in one scroll view, with a top bar laid over it whose background
// turns opaque as the view scrolls, and the mini player bar under it all. Episodes load 30 at a time as the list
// reaches its end, and by themselves while they do not fill the view; the order switch shows them last-first
// without asking for anything. Coming back to the application re-reads the card's entry 500 ms later.
class RecColDetailsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kResumeDelay{500};
    static constexpr std::chrono::milliseconds kContinueSeekDelay{800};
    // A resumed episode this close to its saved position plays on without a seek.
    static constexpr qint64 kSeekTolerance = 5;

    explicit RecColDetailsPage(QVariantMap arguments, QWidget *parent = nullptr);
    ~RecColDetailsPage() override;

    const QVariantMap &arguments() const { return _arguments; }
    RecColDetailsViewModel *viewModel() const { return _viewModel; }
    DelegateListView *list() const { return _list; }
    RecColDetailsHeader *header() const { return _header; }
    RecColPlayBar *playBar() const { return _playBar; }
    RecColLatestPlayCard *latestPlayCard() const { return _card; }
    RecColListState *listState() const { return _listState; }
    WebScrollRefresher *refresher() const { return _refresher; }
    PageTitleBar *appBar() const { return _appBar; }
    QToolButton *backButton() const;
    RecColAttachmentButton *attachmentButton() const { return _attachmentButton; }
    CollectStarButton *favoriteButton() const { return _favoriteButton; }
    QToolButton *shareButton() const { return _shareButton; }
    BotPlayWidget *botPlayWidget() const { return _botPlay; }
    const RecColDetailsClasses &classes() const { return _classes; }
    bool descExpanded() const { return _descExpanded; }
    // The album's own answers are on screen: its header shows the record and the first episode rows are built.
    bool firstDataShown() const;

    // The card's formatters: a duration in seconds as "mm:ss" ("hh:mm:ss" from an hour on), and how long ago an
    // ISO time was, from the application clock's now ("" for no time or one that does not parse).
    static QString _formatDuration(qint64 seconds);
    static QString _formatPlayedTime(const std::optional<QString> &text);
    // The icon of an attachment's name.
    static LineIcons::Shape _getAttachmentIcon(const QString &name);

    // What the page's controls do.
    void onEpisodeTap(int row);
    void onPlayAllTap();
    void onShareTap();
    void onDescriptionToggle();
    void onLatestHistoryTap();
    QCoro::Task<> _openAttachment(AttachmentsBean attachment);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _render();
    // A render on the next turn of the loop, before the paint: the changes of one answer (its loading flag, then
    // its data) and the answers that come in together render once.
    void _queueRender();
    void _renderRows();
    void _renderStateRow();
    void _renderAppBar();
    void _renderRefresher();
    void _relayoutTop();
    void _applyClasses();
    RecColLatestPlayState _latestPlayState() const;
    EpisodeItemData _rowData(const AudioBean &episode, const PagedRowPlace &place);
    void _followEngine(AudioPlayerService *engine);
    void _onMediaItem();
    QCoro::Task<> _bindEngine();
    QCoro::Task<> _shareAlbum();
    void _back();

    QVariantMap _arguments;
    RecColDetailsViewModel *_viewModel;
    RecColDetailsClasses _classes;
    bool _descExpanded = false;

    QWidget *_content = nullptr;
    DelegateListView *_list = nullptr;
    QWidget *_top = nullptr;
    RecColDetailsHeader *_header = nullptr;
    RecColPlayBar *_playBar = nullptr;
    RecColLatestPlayCard *_card = nullptr;
    RecColListState *_listState = nullptr;
    QWidget *_footer = nullptr;
    WebScrollRefresher *_refresher = nullptr;
    PageTitleBar *_appBar = nullptr;
    RecColAttachmentButton *_attachmentButton = nullptr;
    QWidget *_attachmentGap = nullptr;
    CollectStarButton *_favoriteButton = nullptr;
    QToolButton *_shareButton = nullptr;
    BotPlayWidget *_botPlay = nullptr;

    QPointer<AudioPlayerService> _engine;
    std::optional<QString> _playingEpisodeId;
    int _shownRows = 0;
    bool _shownFlashback = false;
    bool _relayoutQueued = false;
    bool _renderQueued = false;
    quint64 _contentToken = 0;
};
