#pragma once

#include "bean/play_history_bean.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class AudioPlayerService;
class ChapterListViewModel;
class EpisodeItemWidget;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The play list sheet: the engine's queue ("本章列表") and the ten most recent play-history entries ("最近播放").
// A queue row switches playback to its item and leaves the sheet open; a history row replays its entry (audio)
// behind a blocking overlay, or closes the sheet and opens the episode (video, article, image, other). It takes no
// arguments and closes with no result.
class ChapterListDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 48;
    static constexpr int kTopSpace = 25;
    static constexpr int kCornerRadius = 10;
    static constexpr int kRowExtent = 100; // the scroll step per row when seeking the playing episode
    static constexpr int kPlaceholderHeight = 200;
    static constexpr std::chrono::milliseconds kScrollDuration{1000};
    static constexpr std::chrono::milliseconds kReplayGuard{3000};

    // The sheet takes the view model over; without one it makes its own.
    explicit ChapterListDialog(ChapterListViewModel *viewModel = nullptr, QWidget *parent = nullptr);
    ~ChapterListDialog() override;

    // Shows the sheet over the context's window, not full-height; completes when it closes.
    static QCoro::Task<QVariant> open(QWidget *context, ChapterListViewModel *viewModel = nullptr);

    ChapterListViewModel *viewModel() const { return _viewModel; }
    QScrollArea *list() const { return _list; }
    QAbstractButton *queueTab() const { return _queueTab; }
    QAbstractButton *historyTab() const { return _historyTab; }
    QAbstractButton *closeButton() const { return _close; }
    // The rows of the open tab (none while a placeholder shows), and the placeholder, if one shows.
    QList<EpisodeItemWidget *> rows() const;
    QWidget *placeholder() const { return _placeholder; }
    // Where the last scroll to the playing episode was headed; none before the first.
    std::optional<int> scrollTarget() const { return _scrollTarget; }
    int scrollOffset() const;

    // Scrolls, after the next frame, to the playing episode of the open tab.
    void scrollerToTarget();
    // What a tap on a history row does.
    QCoro::Task<> onHistoryTap(PlayHistoryBean entry);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void refreshTabs();
    void markPlaying();
    void animateScrollTo(int offset);
    QWidget *placeholderWith(QWidget *top, const QString &text, QWidget *action = nullptr);
    std::optional<QString> playingEpisodeId() const;

    ChapterListViewModel *_viewModel;
    QPointer<AudioPlayerService> _engine;
    QAbstractButton *_queueTab;
    QAbstractButton *_historyTab;
    QAbstractButton *_close;
    QScrollArea *_list;
    QWidget *_content;
    QVBoxLayout *_rowsLayout;
    QList<QPointer<EpisodeItemWidget>> _rows;
    QPointer<QWidget> _placeholder;
    std::optional<int> _scrollTarget;
    QTimer _scrollFrames;
    qint64 _scrollStartMs = 0;
    int _scrollFrom = 0;
};
