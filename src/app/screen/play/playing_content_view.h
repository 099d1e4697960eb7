#pragma once

#include <QScrollArea>

class CommentThread;
class EpisodeCommentsPanel;
class PullToRefresh;
class QVBoxLayout;

// The scrollable content of a player page: the page's sections in order, then the episode's comments. It
// always scrolls and never refreshes by pulling down.
//
// On the audio page, while the thread may have more comments, pulling up past the end asks for the next comment
// page, with the load footer under the content: the wheel pushed on past the end and let rest, or End, Page Down,
// or Down at the very end, also when the content is shorter than the view. The read is started without waiting
// for it and the pull is finished at once, so the footer shows its outcome briefly and each further pull asks
// again; the thread joins a request while the previous one runs. The video page reads no further pages.
class PlayingContentView : public QScrollArea {
    Q_OBJECT
public:
    explicit PlayingContentView(CommentThread *thread, QWidget *parent = nullptr);

    // Adds one of the page's sections above the comments, after those added before.
    void addSection(QWidget *section);
    EpisodeCommentsPanel *commentsPanel() const { return _panel; }
    PullToRefresh *pullToRefresh() const { return _pull; }

    // Whether pulling up asks for further comments now.
    bool pullUpEnabled() const;

private:
    void pullUp();

    CommentThread *_thread;
    EpisodeCommentsPanel *_panel;
    QVBoxLayout *_sections;
    PullToRefresh *_pull;
};
